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
// A channel layout the encoder does not list becomes a listed one: the same
// number of channels, else the most channels up to the requested number (a
// surround source mixed down to stereo), else the first listed.
void FitChannelLayout(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder);
// For an encoder that lists no layouts: more than two channels that it will
// not open with at any usual bit rate are mixed down to stereo.
void FitUnlistedChannels(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder);
// An audio bit rate the encoder refuses (tried by opening it on a scratch
// context) becomes the nearest of the usual rates that it accepts; the
// encoders do not list their rates. 0 (the encoder's default) stays.
void FitAudioBitRate(const void* Sender, AVCodecContext* Codec, const AVCodec* Encoder);
// An unsupported pixel format becomes the encoder's first one; Motion JPEG
// keeps YUV420P and YUV422P when the compliance level allows non-standard output.
void FitPixelFormat(AVCodecContext* Codec, const AVCodec* Encoder);

}  // namespace trevalo
