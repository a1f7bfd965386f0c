/* The frame-hook plug-in contract of Trevalo: a plug-in is a shared library
   that exports the C functions below; option "vhook" loads it and hands it
   every decoded picture of a conversion before the picture is encoded.

   The option's value is the plug-in's path followed by its arguments,
   separated by "|" when the value contains one, else by blanks:
       vhook=/usr/lib/trevalo/hooks/grey.so|strength=50
   Argument 0 is the path itself. A library is loaded once per process and
   stays loaded; every "vhook" option adds one hook with its own context.

   Entry points (looked up by these names, C calling convention):
   - Configure (mandatory when arguments beyond the path are given): makes the
     hook's context and stores it in *Context. Returns 0 on success; any other
     value refuses the hook and with it the option.
   - Process (mandatory): changes the picture in place. It runs on the
     conversion's worker thread, once per decoded picture, in the order the
     hooks were added, and must not keep the picture's pointers.
   - Release (optional): frees the context when the conversion's session is
     freed.

   Pixel formats are the numbers of FFmpeg's enum AVPixelFormat of the libavutil
   the program runs with (libavutil 57: 0 is planar YUV 4:2:0, 3 is packed BGR
   24 bits, ...). The time stamp is in microseconds. */
#ifndef TREVALO_HOOK_H
#define TREVALO_HOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One picture: up to four planes, each with the bytes of one row including
   padding (a line size). Unused planes are null. */
typedef struct TrevaloHookPicture {
  uint8_t* data[4];
  int linesize[4];
} TrevaloHookPicture;

typedef int (*TrevaloHookConfigureFn)(void** Context, int ArgumentCount, char* Arguments[]);
typedef void (*TrevaloHookProcessFn)(void* Context, TrevaloHookPicture* Picture, int PixelFormat, int Width,
                                     int Height, int64_t PtsUs);
typedef void (*TrevaloHookReleaseFn)(void* Context);

#ifdef TREVALO_HOOK_PLUGIN
/* What a plug-in defines (build it with TREVALO_HOOK_PLUGIN defined). */
int Configure(void** Context, int ArgumentCount, char* Arguments[]);
void Process(void* Context, TrevaloHookPicture* Picture, int PixelFormat, int Width, int Height, int64_t PtsUs);
void Release(void* Context);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TREVALO_HOOK_H */
