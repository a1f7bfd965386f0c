/* Prints the duration in seconds that one of GStreamer's own demuxers reports
   for a file, as a player built on GStreamer would show it. The library is
   loaded at run time: the machine has GStreamer but not its headers.
   Usage: gst-duration DEMUXER FILE   (for example mpegpsdemux clip.mpeg) */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void* (*TParseLaunch)(const char*, void**);
typedef int (*TSetState)(void*, int);
typedef int (*TGetState)(void*, int*, int*, uint64_t);
typedef int (*TQueryDuration)(void*, int, int64_t*);
typedef void (*TInit)(int*, char***);
typedef void (*TUnref)(void*);

enum { kStateNull = 1, kStatePaused = 3, kFormatTime = 3, kStateChangeFailure = 0 };
static const uint64_t kTimeout = 20ull * 1000000000ull;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gst-duration DEMUXER FILE\n");
    return 2;
  }
  void* lib = dlopen("libgstreamer-1.0.so.0", RTLD_NOW);
  if (!lib) {
    fprintf(stderr, "GStreamer is not installed: %s\n", dlerror());
    return 2;
  }
  TInit init = (TInit)dlsym(lib, "gst_init");
  TParseLaunch parse = (TParseLaunch)dlsym(lib, "gst_parse_launch");
  TSetState setState = (TSetState)dlsym(lib, "gst_element_set_state");
  TGetState getState = (TGetState)dlsym(lib, "gst_element_get_state");
  TQueryDuration query = (TQueryDuration)dlsym(lib, "gst_element_query_duration");
  TUnref unref = (TUnref)dlsym(lib, "gst_object_unref");
  if (!init || !parse || !setState || !getState || !query || !unref) return 2;
  init(NULL, NULL);
  /* The file name goes in quotes; names with quotes are not supported. */
  if (strchr(argv[2], '"') || strchr(argv[1], '"')) return 2;
  char description[4096];
  snprintf(description, sizeof description,
           "filesrc location=\"%s\" ! %s name=demux demux. ! queue ! fakesink sync=false", argv[2], argv[1]);
  void* error = NULL;
  void* pipeline = parse(description, &error);
  if (!pipeline || error) {
    fprintf(stderr, "cannot build the pipeline: %s\n", description);
    return 1;
  }
  int state = 0, pending = 0;
  if (setState(pipeline, kStatePaused) == kStateChangeFailure ||
      getState(pipeline, &state, &pending, kTimeout) == kStateChangeFailure) {
    fprintf(stderr, "%s refuses %s\n", argv[1], argv[2]);
    setState(pipeline, kStateNull);
    unref(pipeline);
    return 1;
  }
  int64_t duration = -1;
  const int known = query(pipeline, kFormatTime, &duration);
  setState(pipeline, kStateNull);
  unref(pipeline);
  if (!known || duration < 0) {
    fprintf(stderr, "%s reports no duration for %s\n", argv[1], argv[2]);
    return 1;
  }
  printf("%.3f\n", (double)duration / 1e9);
  return 0;
}
