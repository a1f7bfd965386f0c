/* A broken frame-hook plug-in for the tests: it can be configured but has no Process. */
#include <stdint.h>

int Configure(void** Context, int ArgumentCount, char* Arguments[]) {
  (void)ArgumentCount;
  (void)Arguments;
  *Context = 0;
  return 0;
}
