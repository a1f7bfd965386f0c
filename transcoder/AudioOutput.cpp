// Audio output path: keep the output's sample position in step with its sync
// input, convert to the encoder's format, rate and layout, and feed the
// encoder whole frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <type_traits>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// A frame of Samples samples in the encoder's format, rate and layout.
TFramePtr AllocateAudioFrame(const AVCodecContext& Encoder, int64_t Samples) {
  const int64_t bytes = Samples * ff::av_get_bytes_per_sample(Encoder.sample_fmt) * Encoder.ch_layout.nb_channels;
  if (Samples < 0 || bytes > INT32_MAX) throw FFmpegException("Buffer sizes too large in do_audio_out");
  TFramePtr frame(ff::av_frame_alloc());
  if (!frame) throw FFmpegException("Out of memory in do_audio_out");
  frame->format = Encoder.sample_fmt;
  frame->sample_rate = Encoder.sample_rate;
  frame->nb_samples = static_cast<int>(Samples);
  if (ff::av_channel_layout_copy(&frame->ch_layout, &Encoder.ch_layout) < 0 ||
      ff::av_frame_get_buffer(frame.get(), 0) < 0)
    throw FFmpegException("Out of memory in do_audio_out");
  return frame;
}

// Where the next whole encoder frame goes. Once the stream has begun, frames
// follow one another by their sample count: the re-stamped position jitters by
// a few samples (the resampler's delay, containers that store milliseconds),
// and following that jitter leaves steps between frames that are not a frame
// long, which disc authoring refuses as a discontinuity. Only a gap longer
// than a frame moves the stream on, and a position never goes back behind
// frames already sent.
int64_t NextFramePts(const TOutputStreamState& Out, int64_t FrameSize) {
  if (Out.Audio.NextAudioPts == AV_NOPTS_VALUE) return Out.SyncOpts;
  return Out.SyncOpts - Out.Audio.NextAudioPts > FrameSize ? Out.SyncOpts : Out.Audio.NextAudioPts;
}

uint64_t NativeMask(const AVChannelLayout& Layout) {
  return Layout.order == AV_CHANNEL_ORDER_NATIVE ? Layout.u.mask : 0;
}

bool SameLayout(const AVChannelLayout& A, const AVChannelLayout& B) {
  if (A.nb_channels != B.nb_channels) return false;
  if (A.order == AV_CHANNEL_ORDER_NATIVE && B.order == AV_CHANNEL_ORDER_NATIVE) return A.u.mask == B.u.mask;
  return true;
}

// Scales every sample of a block by Volume / 256, clipping integer formats to their range.
template <typename T>
void ScaleSamples(uint8_t* Data, size_t Count, int Volume, double Low, double High) {
  T* samples = reinterpret_cast<T*>(Data);
  for (size_t i = 0; i < Count; ++i) {
    if constexpr (std::is_integral_v<T>) {
      const int64_t scaled = (static_cast<int64_t>(samples[i]) * Volume + 128) >> 8;
      samples[i] = static_cast<T>(std::clamp<int64_t>(scaled, static_cast<int64_t>(Low), static_cast<int64_t>(High)));
    } else {
      samples[i] = static_cast<T>(samples[i] * (Volume / 256.0));
    }
  }
}

// The FIFO that gathers samples into the encoder's frames, made on first need.
void EnsureFifo(TAudioPath& Audio, const AVCodecContext& Encoder) {
  if (Audio.Fifo) return;
  Audio.Fifo.reset(ff::av_audio_fifo_alloc(Encoder.sample_fmt, Encoder.ch_layout.nb_channels, 1024));
  if (!Audio.Fifo) throw FFmpegException(kOutOfMemoryText);
}

// Samples of silence that put a block at its time in a container that plays
// sound unbroken (see TAudioPath::ContinuousSound); 0 where the stream is
// re-stamped instead. StandsAt: the output's position in samples. Steps of
// the times within a frame or 40 ms are the jitter of millisecond clocks and
// resamplers, not pauses. A sound-only file starts with its first sample:
// there is no picture to keep in step with.
int64_t UnbrokenSoundGap(const TOutputStreamState& Out, double SyncTime, int64_t StandsAt) {
  const AVCodecContext& enc = *Out.Encoder;
  if (!Out.Audio.ContinuousSound) return 0;
  const bool started = Out.Audio.NextAudioPts != AV_NOPTS_VALUE || StandsAt > 0;
  if (!started && !Out.Audio.SoundBesidePictures) return 0;
  const int64_t gap = std::llround(SyncTime * enc.sample_rate) - StandsAt;
  const int64_t jitter = std::max<int64_t>(enc.frame_size, enc.sample_rate / 25);
  return gap > jitter ? gap : 0;
}

}  // namespace

void TTranscoder::ApplyVolume(AVFrame& Frame) const {
  const AVSampleFormat format = static_cast<AVSampleFormat>(Frame.format);
  if (ff::av_frame_make_writable(&Frame) < 0) return;
  const bool planar = format >= AV_SAMPLE_FMT_U8P;
  const int planes = planar ? Frame.ch_layout.nb_channels : 1;
  const size_t count = static_cast<size_t>(Frame.nb_samples) * (planar ? 1 : Frame.ch_layout.nb_channels);
  const int volume = FOptions.AudioVolume;
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = Frame.extended_data[p];
    switch (format) {
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P: ScaleSamples<int16_t>(data, count, volume, -32768, 32767); break;
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P: ScaleSamples<int32_t>(data, count, volume, INT32_MIN, INT32_MAX); break;
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP: ScaleSamples<float>(data, count, volume, 0, 0); break;
      case AV_SAMPLE_FMT_DBL:
      case AV_SAMPLE_FMT_DBLP: ScaleSamples<double>(data, count, volume, 0, 0); break;
      default: return;  // 8-bit and 64-bit integer decoders are not met in practice
    }
  }
}

int64_t TTranscoder::SilenceDamagedSamples(AVFrame& Frame) const {
  const AVSampleFormat format = static_cast<AVSampleFormat>(Frame.format);
  const bool isFloat = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP;
  const bool isDouble = format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP;
  if (!isFloat && !isDouble) return 0;
  const bool planar = format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBLP;
  const int planes = planar ? Frame.ch_layout.nb_channels : 1;
  const size_t count = static_cast<size_t>(Frame.nb_samples) * (planar ? 1 : Frame.ch_layout.nb_channels);
  auto damaged = [](double Sample) { return !std::isfinite(Sample) || std::fabs(Sample) > kDamagedSampleLevel; };
  int64_t found = 0;
  for (int p = 0; p < planes; ++p)
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* data = Frame.extended_data[p];
      found += damaged(isFloat ? reinterpret_cast<const float*>(data)[i] : reinterpret_cast<const double*>(data)[i]);
    }
  if (found == 0 || ff::av_frame_make_writable(&Frame) < 0) return found;
  for (int p = 0; p < planes; ++p)
    for (size_t i = 0; i < count; ++i) {
      uint8_t* data = Frame.extended_data[p];
      if (isFloat) {
        float& sample = reinterpret_cast<float*>(data)[i];
        if (damaged(sample)) sample = 0;
      } else {
        double& sample = reinterpret_cast<double*>(data)[i];
        if (damaged(sample)) sample = 0;
      }
    }
  return found;
}

void TTranscoder::DrainResampler(TOutputStreamState& Out) {
  if (!Out.Audio.Resampler) return;
  const AVCodecContext& enc = *Out.Encoder;
  for (;;) {
    const int64_t room = ff::swr_get_delay(Out.Audio.Resampler.get(), enc.sample_rate) + 16;
    TFramePtr tail = AllocateAudioFrame(enc, room);
    const int samples =
        ff::swr_convert(Out.Audio.Resampler.get(), tail->extended_data, static_cast<int>(room), nullptr, 0);
    if (samples <= 0 || FControl.StopRequested()) return;
    tail->nb_samples = samples;
    EncodeAudioBlock(Out, *tail);
  }
}

// The converter is chosen from the frames themselves: a stream may change its
// layout, format or rate at any frame, and a converter made for other frames
// would read planes that are not there or play at the wrong speed.
void TTranscoder::EnsureResampler(TOutputStreamState& Out, const AVFrame& Frame) {
  const AVCodecContext& enc = *Out.Encoder;
  const bool sameKind = Out.Audio.ResamplerChannels == Frame.ch_layout.nb_channels &&
                        Out.Audio.ResamplerOrder == Frame.ch_layout.order &&
                        Out.Audio.ResamplerMask == NativeMask(Frame.ch_layout) &&
                        Out.Audio.ResamplerFormat == Frame.format && Out.Audio.ResamplerRate == Frame.sample_rate;
  if (Out.Audio.Resampler && sameKind) return;
  // What the old converter still holds belongs before the new frames.
  DrainResampler(Out);
  Out.Audio.Resampler.reset();
  const bool needed = !SameLayout(enc.ch_layout, Frame.ch_layout) || enc.sample_fmt != Frame.format ||
                      enc.sample_rate != Frame.sample_rate || FOptions.AudioSyncMethod > 1;
  Out.Audio.AudioResample = needed;
  if (!needed) return;
  AVChannelLayout input{};
  if (Frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&input, Frame.ch_layout.nb_channels);
  else
    ff::av_channel_layout_copy(&input, &Frame.ch_layout);
  SwrContext* raw = nullptr;
  int result = ff::swr_alloc_set_opts2(&raw, &Out.Encoder->ch_layout, enc.sample_fmt, enc.sample_rate, &input,
                                       static_cast<AVSampleFormat>(Frame.format), Frame.sample_rate, 0, nullptr);
  ff::av_channel_layout_uninit(&input);
  TSwrContextPtr resampler(raw);
  if (result >= 0) {
    // A 16-tap filter with 2^10 phases and cutoff 0.8 (linear interpolation off).
    ff::av_opt_set_int(raw, "filter_size", 16, 0);
    ff::av_opt_set_int(raw, "phase_shift", 10, 0);
    ff::av_opt_set_int(raw, "linear_interp", 0, 0);
    ff::av_opt_set(raw, "cutoff", "0.8", 0);
    result = ff::swr_init(raw);
  }
  if (result < 0)
    throw FFmpegException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                 Frame.ch_layout.nb_channels, Frame.sample_rate, enc.ch_layout.nb_channels,
                                 enc.sample_rate));
  Out.Audio.Resampler = std::move(resampler);
  Out.Audio.ResamplerChannels = Frame.ch_layout.nb_channels;
  Out.Audio.ResamplerOrder = Frame.ch_layout.order;
  Out.Audio.ResamplerMask = NativeMask(Frame.ch_layout);
  Out.Audio.ResamplerFormat = Frame.format;
  Out.Audio.ResamplerRate = Frame.sample_rate;
}

void TTranscoder::AudioOutput(TOutputStreamState& Out, TInputStreamState& In, AVFrame& Frame) {
  AVCodecContext& enc = *Out.Encoder;
  EnsureFifo(Out.Audio, *Out.Encoder);
  EnsureResampler(Out, Frame);
  const int64_t buffered = ff::av_audio_fifo_size(Out.Audio.Fifo.get());
  // The output stands after the samples written and those waiting in the FIFO.
  const int64_t written = Out.Audio.NextAudioPts != AV_NOPTS_VALUE ? Out.Audio.NextAudioPts : Out.SyncOpts;
  const double syncTime = FoldedSyncTime(Out, static_cast<double>(written + buffered) / enc.sample_rate);
  int64_t silence = 0;  // samples to put in front of the block
  int64_t discard = 0;  // samples to drop from its start
  if (FOptions.AudioSyncMethod == 0) {
    silence = UnbrokenSoundGap(Out, syncTime, written + buffered);
    // Silence goes on from where the output stands; otherwise the stream is re-stamped.
    Out.SyncOpts = silence > 0 ? written : std::llround(syncTime * enc.sample_rate) - buffered;
  } else {
    const double delta = syncTime * enc.sample_rate - static_cast<double>(Out.SyncOpts) - static_cast<double>(buffered);
    if (std::fabs(delta) > 50) {
      if (In.IsStart || std::fabs(delta) > enc.sample_rate * FOptions.AudioDriftThreshold) {
        In.IsStart = false;
        if (delta < 0) {
          discard = static_cast<int64_t>(-delta);
          if (FOptions.Verbose > 2) TFFLogger::Get().LogFmt(&FSession, llVerbose, "discarding %d audio samples", static_cast<int>(-delta));
        } else {
          silence = static_cast<int64_t>(delta);
          if (FOptions.Verbose > 2)
            TFFLogger::Get().LogFmt(&FSession, llVerbose, "adding %d audio samples of silence", static_cast<int>(delta));
        }
      } else if (FOptions.AudioSyncMethod > 1 && Out.Audio.Resampler) {
        const int comp = static_cast<int>(std::clamp<double>(std::trunc(delta), -FOptions.AudioSyncMethod, FOptions.AudioSyncMethod));
        if (FOptions.Verbose > 2)
          TFFLogger::Get().LogFmt(&FSession, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                                  comp, enc.sample_rate);
        ff::swr_set_compensation(Out.Audio.Resampler.get(), comp, enc.sample_rate);
      }
    }
  }

  // The block in the encoder's format.
  TFramePtr converted;
  AVFrame* block = &Frame;
  if (Out.Audio.Resampler) {
    const int64_t room = ff::swr_get_delay(Out.Audio.Resampler.get(), enc.sample_rate) +
                         ff::av_rescale_rnd(Frame.nb_samples, enc.sample_rate, Frame.sample_rate, AV_ROUND_UP) +
                         std::abs(FOptions.AudioSyncMethod) + 16;
    converted = AllocateAudioFrame(enc, room);
    const int samples = ff::swr_convert(Out.Audio.Resampler.get(), converted->extended_data, static_cast<int>(room),
                                        const_cast<const uint8_t**>(Frame.extended_data), Frame.nb_samples);
    if (samples < 0) {
      const char* failure = "The sound could not be converted into the encoder's sample format";
      if (FOptions.ExitOnError) throw FFmpegException(failure);
      TFFLogger::Get().Log(&FSession, llError, failure);
      return;
    }
    converted->nb_samples = samples;
    block = converted.get();
  }

  if (silence > 0) {
    TFramePtr quiet = AllocateAudioFrame(enc, silence);
    ff::av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples, enc.ch_layout.nb_channels, enc.sample_fmt);
    EncodeAudioBlock(Out, *quiet);
  }
  if (discard > 0) {
    // Dropping from the block's start: skip that many samples of it.
    const int skip = static_cast<int>(std::min<int64_t>(discard, block->nb_samples));
    if (skip == block->nb_samples) return;
    TFramePtr rest = AllocateAudioFrame(enc, block->nb_samples - skip);
    const bool planar = enc.sample_fmt >= AV_SAMPLE_FMT_U8P;
    const int bps = ff::av_get_bytes_per_sample(enc.sample_fmt);
    const int planes = planar ? enc.ch_layout.nb_channels : 1;
    const int stride = planar ? bps : bps * enc.ch_layout.nb_channels;
    for (int p = 0; p < planes; ++p)
      std::memcpy(rest->extended_data[p], block->extended_data[p] + static_cast<size_t>(skip) * stride,
                  static_cast<size_t>(rest->nb_samples) * stride);
    EncodeAudioBlock(Out, *rest);
    return;
  }
  EncodeAudioBlock(Out, *block);
}

void TTranscoder::EncodeAudioBlock(TOutputStreamState& Out, AVFrame& Block) {
  AVCodecContext& enc = *Out.Encoder;
  if (Block.nb_samples <= 0) return;
  if (enc.frame_size > 1) {
    EnsureFifo(Out.Audio, *Out.Encoder);
    if (ff::av_audio_fifo_write(Out.Audio.Fifo.get(), reinterpret_cast<void**>(Block.extended_data), Block.nb_samples) <
        Block.nb_samples)
      throw FFmpegException(kOutOfMemoryText);
    EncodeFifoFrames(Out);
    return;
  }
  // Codecs without a fixed frame size take the block as it is.
  TFramePtr frame(ff::av_frame_clone(&Block));
  if (!frame) throw FFmpegException("Out of memory in do_audio_out");
  frame->pts = std::max(Out.SyncOpts, Out.Audio.NextAudioPts == AV_NOPTS_VALUE ? Out.SyncOpts : Out.Audio.NextAudioPts);
  Out.Audio.NextAudioPts = frame->pts + Block.nb_samples;
  Out.SyncOpts += Block.nb_samples;
  Encode(Out, frame.get());
}

void TTranscoder::EncodeFifoFrames(TOutputStreamState& Out) {
  AVCodecContext& enc = *Out.Encoder;
  // A block may hold minutes of samples (silence put in front of it): a stop
  // is seen between two frames, not after all of them.
  while (ff::av_audio_fifo_size(Out.Audio.Fifo.get()) >= enc.frame_size && !FControl.StopRequested()) {
    TFramePtr frame = AllocateAudioFrame(enc, enc.frame_size);
    ff::av_audio_fifo_read(Out.Audio.Fifo.get(), reinterpret_cast<void**>(frame->extended_data), enc.frame_size);
    frame->pts = NextFramePts(Out, enc.frame_size);
    Out.Audio.NextAudioPts = frame->pts + enc.frame_size;
    Out.SyncOpts += enc.frame_size;
    Encode(Out, frame.get());
  }
}

void TTranscoder::FlushAudioFifo(TOutputStreamState& Out) {
  AVCodecContext& enc = *Out.Encoder;
  // The resampler's filter keeps the last few samples until it is told that no more come.
  DrainResampler(Out);
  Out.Audio.Resampler.reset();
  if (!Out.Audio.Fifo || enc.frame_size <= 1) return;
  // After a stop the FIFO may hold more than a frame: one more frame goes out,
  // the rest is left unencoded.
  const int left = std::min(ff::av_audio_fifo_size(Out.Audio.Fifo.get()), enc.frame_size);
  if (left <= 0) return;
  // The last frame is padded with silence unless the encoder takes a short one.
  const bool small = enc.codec && (enc.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  TFramePtr frame = AllocateAudioFrame(enc, small ? left : enc.frame_size);
  ff::av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, enc.ch_layout.nb_channels, enc.sample_fmt);
  ff::av_audio_fifo_read(Out.Audio.Fifo.get(), reinterpret_cast<void**>(frame->extended_data), left);
  Out.Audio.Fifo.reset();
  frame->pts = NextFramePts(Out, enc.frame_size);
  Out.Audio.NextAudioPts = frame->pts + frame->nb_samples;
  Out.SyncOpts += frame->nb_samples;
  Encode(Out, frame.get());
}

}  // namespace trevalo
