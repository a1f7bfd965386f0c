// Fitting a new output stream's sample format, sample rate and pixel format to
// what its encoder supports.
#pragma once

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {

// An unsupported sample format becomes the encoder's first one.
void FitSampleFormat(AVCodecContext* Codec, const AVCodec* Encoder);
// An unsupported rate becomes the nearest supported one (the earlier on a tie),
// with a warning naming it. Sender is the logging session.
void FitSampleRate(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder);
// An unsupported pixel format becomes the encoder's first one; Motion JPEG
// keeps YUV420P and YUV422P when the compliance level allows non-standard output.
void FitPixelFormat(AVCodecContext* Codec, const AVCodec* Encoder);

}  // namespace trevalo
