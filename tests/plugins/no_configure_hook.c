/* A frame-hook plug-in for the tests with Process alone: it takes no arguments. */
#define TREVALO_HOOK_PLUGIN
#include "plugins/trevalo_hook.h"

void Process(void* Context, TrevaloHookPicture* Picture, int PixelFormat, int Width, int Height, int64_t PtsUs) {
  (void)Context;
  (void)Picture;
  (void)PixelFormat;
  (void)Width;
  (void)Height;
  (void)PtsUs;
}
