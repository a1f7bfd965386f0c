// Brings decoded pictures to an encoder's size and pixel format. Each scaler
// is used by one thread at a time: a run keeps one on its reading thread and,
// where the encoder has a thread of its own, one more there (see
// TEncoderWorker), so that whichever thread has time scales the next picture.
#pragma once

#include <cstdint>
#include <vector>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"

namespace trevalo {

struct TScaleTarget {
  int Width = 0;
  int Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  int64_t Flags = 0;  // "sws_flags"
  int Threads = 1;    // slices of one picture, scaled side by side
};

class TPictureScaler {
 public:
  explicit TPictureScaler(const TScaleTarget& Target) : FTarget(Target) {}

  // Makes the scaler for sources of this size and format, unless it was made
  // for them already; throws with the reason when they cannot be scaled.
  void Prepare(int Width, int Height, int PixelFormat);
  // Source scaled into a picture of the target's size and format: a new
  // reference the caller owns, with the source's time, type, quality and
  // interlacing.
  TFramePtr Scale(const AVFrame& Source);

 private:
  AVFrame& FreePicture();

  TScaleTarget FTarget;
  TSwsContextPtr FContext;
  int FSourceWidth = 0, FSourceHeight = 0, FSourceFormat = -1;
  // Scaled pictures kept for their buffers, written again once the encoder has let go of them.
  std::vector<TFramePtr> FPictures;
};

}  // namespace trevalo
