/* An example frame-hook plug-in: takes the colour out of planar YUV pictures.
   Argument "strength=N" (0 to 100, default 100) says how much of the colour
   goes; any other argument is refused by Configure. */
#define TREVALO_HOOK_PLUGIN
#include "trevalo_hook.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* The planar YUV formats of libavutil 57 and their chroma subsampling shifts. */
typedef struct GreyFormat {
  int PixelFormat;
  int ShiftX;
  int ShiftY;
} GreyFormat;

static const GreyFormat kFormats[] = {
    {0, 1, 1},  /* yuv420p */
    {4, 1, 0},  /* yuv422p */
    {5, 0, 0},  /* yuv444p */
    {12, 1, 1}, /* yuvj420p */
    {13, 1, 0}, /* yuvj422p */
    {14, 0, 0}, /* yuvj444p */
};

typedef struct GreyContext {
  int Strength; /* percent of the colour taken out */
} GreyContext;

static int ParseStrength(const char* Text, int* Strength) {
  char* end = NULL;
  long value = strtol(Text, &end, 10);
  if (end == Text || *end != '\0' || value < 0 || value > 100) return -1;
  *Strength = (int)value;
  return 0;
}

int Configure(void** Context, int ArgumentCount, char* Arguments[]) {
  GreyContext* context = calloc(1, sizeof(GreyContext));
  if (!context) return -1;
  context->Strength = 100;
  for (int i = 1; i < ArgumentCount; ++i) {
    if (strncmp(Arguments[i], "strength=", 9) != 0 || ParseStrength(Arguments[i] + 9, &context->Strength) != 0) {
      free(context);
      return -1;
    }
  }
  *Context = context;
  return 0;
}

void Process(void* Context, TrevaloHookPicture* Picture, int PixelFormat, int Width, int Height, int64_t PtsUs) {
  (void)PtsUs;
  const GreyContext* context = Context;
  const int strength = context ? context->Strength : 100;
  const GreyFormat* format = NULL;
  for (size_t i = 0; i < sizeof kFormats / sizeof kFormats[0]; ++i)
    if (kFormats[i].PixelFormat == PixelFormat) format = &kFormats[i];
  if (!format) return; /* other formats pass unchanged */
  const int width = (Width + (1 << format->ShiftX) - 1) >> format->ShiftX;
  const int height = (Height + (1 << format->ShiftY) - 1) >> format->ShiftY;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = Picture->data[plane] + (ptrdiff_t)y * Picture->linesize[plane];
      for (int x = 0; x < width; ++x) row[x] = (uint8_t)(row[x] + (128 - row[x]) * strength / 100);
    }
  }
}

void Release(void* Context) { free(Context); }
