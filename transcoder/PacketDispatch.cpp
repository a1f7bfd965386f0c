// One packet of an input stream: copy it to the outputs that take packets as
// they are, decode it for the outputs that encode, and write what comes out.
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryNames.h"
#include "transcoder/SubtitleOutput.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// Assembles four bytes, lowest first, into a 32-bit value; WriteEncoded reads the encoder's
// quality figure this way.
uint32_t LittleEndian32(const uint8_t* Bytes) {
  return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

// Microseconds one decoded frame lasts, from the frame or the stream's rate.
int64_t FrameDuration(const AVFrame& Frame, const AVStream& Stream, const AVCodecContext& Decoder) {
  // Audio length comes from the sample count, so 1024 samples at 48000 Hz give 1024 * 1000000 /
  // 48000 = 21333 µs; a frame without a sample rate counts as 0.
  if (Decoder.codec_type == AVMEDIA_TYPE_AUDIO)
    return Frame.sample_rate > 0 ? static_cast<int64_t>(Frame.nb_samples) * kMicroseconds / Frame.sample_rate : 0;
  // A duration the decoder passed on wins over any rate; it is in the stream's time base, so it is
  // rescaled to microseconds.
  if (Frame.pkt_duration > 0) return ff::av_rescale_q(Frame.pkt_duration, Stream.time_base, kMicrosecondBase);
  // Falls back from the decoder's frame rate to the stream's average rate and then to its real
  // base rate; when none is positive, the frame is counted as lasting nothing.
  AVRational rate = Decoder.framerate.num ? Decoder.framerate : Stream.avg_frame_rate;
  if (!rate.num) rate = Stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // A repeated field lasts half a frame more.
  return ff::av_rescale(kMicroseconds * (2 + Frame.repeat_pict), rate.den, 2LL * rate.num);
}

// Microseconds one copied packet lasts.
int64_t PacketDuration(const AVPacket& Packet, const AVStream& Stream) {
  // The same order as for frames: the packet's own duration, then the audio frame size over the
  // sample rate, then one video frame at the average rate, and 0 when nothing is known.
  if (Packet.duration > 0) return ff::av_rescale_q(Packet.duration, Stream.time_base, kMicrosecondBase);
  const AVCodecParameters& par = *Stream.codecpar;
  if (par.codec_type == AVMEDIA_TYPE_AUDIO && par.frame_size > 0 && par.sample_rate > 0)
    return static_cast<int64_t>(par.frame_size) * kMicroseconds / par.sample_rate;
  if (par.codec_type == AVMEDIA_TYPE_VIDEO && Stream.avg_frame_rate.num > 0)
    return ff::av_rescale(kMicroseconds, Stream.avg_frame_rate.den, Stream.avg_frame_rate.num);
  return 0;
}

}  // namespace

// Returns -1 when the decoder refused the packet or failed to give a frame, otherwise 0. A null
// Packet means the input ended: the decoder is drained, the filter chains are flushed and, with
// DrainEncoders, the encoders too.
int TTranscoder::Dispatch(int InputIndex, AVPacket* Packet, bool DrainEncoders) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  // On the first call NextPts starts from Pts; later a packet's dts resets both, so a missing dts
  // leaves the prediction from the last duration in force.
  if (in.NextPts == AV_NOPTS_VALUE) in.NextPts = in.Pts;
  if (Packet && Packet->dts != AV_NOPTS_VALUE)
    in.Pts = in.NextPts = ff::av_rescale_q(Packet->dts, in.Stream->time_base, kMicrosecondBase);

  if (Packet) {
    // Outputs that copy the stream take the packet itself.
    if (!in.DecodingNeeded) {
      in.Pts = in.NextPts;
      in.NextPts += PacketDuration(*Packet, *in.Stream);
      // Copied packets keep the input's pace too when it is asked for.
      if (FOptions.RateEmulation) {
        // How far the stream time runs ahead of the wall clock since the input started: at Pts
        // 5000000 with 4200000 µs elapsed, it sleeps 0.8 s; a lead of 1 ms or less is not waited
        // for.
        const int64_t ahead = in.Pts - (ff::av_gettime() - in.Start);
        if (ahead > 1000) std::this_thread::sleep_for(std::chrono::microseconds(ahead));
      }
    }
    // Copy outputs take nothing until the input reaches StartTime; with StartTime 0 every packet
    // goes through.
    if (FOptions.StartTime == 0 || in.Pts >= FOptions.StartTime)
      for (auto& out : FOutputStreams)
        if (out->SourceIndex == InputIndex && !out->EncodingNeeded) {
          CopyPacket(*out, in, *Packet);
          PreviewKeyPicture(*out, in, *Packet);
        }
  }
  // Copy-only inputs stop here, whether or not a packet came. Subtitles are decoded one packet at
  // a time and have nothing to drain at the end.
  if (!in.DecodingNeeded) return 0;
  if (in.Decoder->codec_type == AVMEDIA_TYPE_SUBTITLE) return Packet ? DecodeSubtitle(InputIndex, *Packet) : 0;

  const int sent = ff::avcodec_send_packet(in.Decoder, Packet);
  // The flag is set once the decoder has been told the stream ended, whatever send_packet
  // returned.
  if (!Packet) in.Flushed = true;
  // A packet refused as invalid is dropped; the decoder goes on with the next one.
  int result = sent < 0 && sent != AVERROR_EOF ? -1 : 0;
  while (result == 0) {
    const int received = ff::avcodec_receive_frame(in.Decoder, FDecodedFrame.get());
    // EAGAIN means the decoder wants the next packet; EOF means it is fully drained after the end.
    // Neither is an error.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    if (received < 0) {
      result = -1;
      break;
    }
    // The shared FDecodedFrame is handled in place and released before the next receive, so it
    // holds no buffer of the decoder between calls.
    HandleDecodedFrame(InputIndex, *FDecodedFrame);
    ff::av_frame_unref(FDecodedFrame.get());
  }
  // At the end, whatever the chains and the encoders still hold comes out too.
  if (!Packet) {
    FlushFilters(InputIndex);
    if (DrainEncoders) FlushEncoders(InputIndex);
  }
  return result;
}

void TTranscoder::HandleDecodedFrame(int InputIndex, AVFrame& Frame) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  // Without a usable timestamp the frame takes the time predicted from the previous frame's end.
  const int64_t timestamp = Frame.best_effort_timestamp;
  in.Pts = timestamp != AV_NOPTS_VALUE ? ff::av_rescale_q(timestamp, in.Stream->time_base, kMicrosecondBase)
                                       : in.NextPts;
  const int64_t duration = FrameDuration(Frame, *in.Stream, *in.Decoder);
  in.NextPts = in.Pts + duration;
  // DecodedUs sums the frame lengths, not the timestamps, so gaps in the input do not count.
  in.DecodedUs += duration;
  in.Quality = static_cast<float>(Frame.quality);
  if (in.Decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Filter chains carry the picture's time in microseconds.
    Frame.pts = in.Pts;
    // With a deinterlacer, each picture the chain gives back is preprocessed; the chain may give
    // none, one or more for each decoded frame.
    if (in.Deinterlacer)
      RunChain(*in.Deinterlacer, in, &Frame, [&](AVFrame& Picture) { PreprocessPicture(InputIndex, Picture); });
    else
      PreprocessPicture(InputIndex, Frame);
    return;
  }
  if (in.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    // Damaged audio is silenced and counted before the volume is applied, so the count covers all
    // the damaged samples that were silenced.
    FDamagedSamples += SilenceDamagedSamples(Frame);
    if (FOptions.AudioVolume != 256) ApplyVolume(Frame);
  }
  DeliverFrame(InputIndex, Frame);
}

// Only, when given, limits delivery to that one output; null sends to every encoding output of
// this input.
void TTranscoder::DeliverFrame(int InputIndex, AVFrame& Frame, TOutputStreamState* Only) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  if (FOptions.RateEmulation) {
    const int64_t ahead = in.Pts - (ff::av_gettime() - in.Start);
    if (ahead > 1000) std::this_thread::sleep_for(std::chrono::microseconds(ahead));
  }
  // Pacing happens before the StartTime check, so skipped frames still keep the input's pace.
  if (FOptions.StartTime != 0 && in.Pts < FOptions.StartTime) return;
  for (auto& out : FOutputStreams) {
    if (out->SourceIndex != InputIndex || !out->EncodingNeeded || (Only && out.get() != Only)) continue;
    switch (out->Encoder->codec_type) {
      case AVMEDIA_TYPE_AUDIO: AudioOutput(*out, in, Frame); break;
      case AVMEDIA_TYPE_VIDEO:
        // The picture's aspect ratio is carried to the encoder only for outputs with filters, and
        // only when the frame states one.
        if (out->Video.Filters && Frame.sample_aspect_ratio.num)
          out->Encoder->sample_aspect_ratio = Frame.sample_aspect_ratio;
        // Statistics are written only for calls that produced encoded bytes and only when a
        // statistics file was named.
        if (const int size = VideoOutput(*out, in, Frame); size > 0 && FOptions.VstatsFileName) WriteVideoStats(*out, size);
        break;
      default: throw FFmpegException("An input stream is of a media type this program does not know");
    }
  }
}

// Returns -1 only when the decoder fails; a packet with no subtitle yet, or one before StartTime,
// is not an error.
int TTranscoder::DecodeSubtitle(int InputIndex, const AVPacket& Packet) {
  TInputStreamState& in = *FInputStreams[InputIndex];
  AVSubtitle subtitle{};
  int got = 0;
  AVPacket* packet = const_cast<AVPacket*>(&Packet);  // the decoder only reads it
  if (ff::avcodec_decode_subtitle2(in.Decoder, &subtitle, &got, packet) < 0) return -1;
  if (!got) return 0;
  // From here on, every return and every exception from the encoding below frees the decoded
  // subtitle exactly once.
  struct TSubtitleFree {
    AVSubtitle& Subtitle;
    ~TSubtitleFree() { ff::avsubtitle_free(&Subtitle); }
  } freeSubtitle{subtitle};
  if (FOptions.StartTime != 0 && in.Pts < FOptions.StartTime) return 0;
  const uint32_t start = subtitle.start_display_time, end = subtitle.end_display_time;
  for (auto& out : FOutputStreams) {
    if (out->SourceIndex != InputIndex || !out->EncodingNeeded) continue;
    // Each output re-times the subtitle from its display times as decoded.
    subtitle.start_display_time = start;
    subtitle.end_display_time = end;
    const TSubtitleTarget target{out->Encoder, in.Stream->time_base, out->Stream->time_base, out->Stream->index,
                                 FOptions.ExitOnError != 0, &FSession};
    EncodeSubtitle(target, Packet.pts, subtitle, FSubtitleBuffer, [&](AVPacket& Encoded) {
      FExtraBytes += Encoded.size;
      WritePacket(*out, &Encoded);
    });
    // FrameNumber counts subtitles here, one for each decoded subtitle, whatever EncodeSubtitle
    // wrote.
    ++out->FrameNumber;
  }
  return 0;
}

void TTranscoder::CopyPacket(TOutputStreamState& Out, TInputStreamState& In, const AVPacket& Packet) {
  // The first packet copied to an output must be a key frame unless CopyInitialNonKeyframes is
  // set; later packets need not be.
  if (Out.FrameNumber == 0 && !(Packet.flags & AV_PKT_FLAG_KEY) && !FOptions.CopyInitialNonKeyframes) return;
  if (Out.FrameNumber >= FOptions.MaxFrames[Out.Stream->codecpar->codec_type & 3]) return;
  TPacketPtr copy(ff::av_packet_clone(&Packet));
  if (!copy) throw FFmpegException(kOutOfMemoryText);
  const AVRational from = In.Stream->time_base;
  const AVRational to = Out.Stream->time_base;
  // The start time, in the output's time base, is subtracted so a cut copy begins near zero: 10 s
  // at 1/90000 is 900000.
  const int64_t startOffset = ff::av_rescale_q(FOptions.StartTime, kMicrosecondBase, to);
  copy->stream_index = Out.Stream->index;
  copy->pts = Packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ff::av_rescale_q(Packet.pts, from, to) - startOffset;
  // A missing dts is replaced by the input's current time, which Dispatch predicted from the
  // previous packet's duration.
  copy->dts = (Packet.dts == AV_NOPTS_VALUE ? ff::av_rescale_q(In.Pts, kMicrosecondBase, to)
                                            : ff::av_rescale_q(Packet.dts, from, to)) -
              startOffset;
  copy->duration = ff::av_rescale_q(Packet.duration, from, to);
  copy->pos = -1;
  // Joined inputs meet at a seam where the next file's first dts may lie behind
  // the last one written; a muxer refuses that and the file would stay unfinished.
  if (copy->dts != AV_NOPTS_VALUE) {
    const auto last = FLastCopiedDts.find(Out.Stream);
    // With 1000 written last and 990 arriving, dts becomes 1001, and a pts of 995 is raised to
    // 1001 too, so pts never falls below dts.
    if (last != FLastCopiedDts.end() && copy->dts <= last->second) copy->dts = last->second + 1;
    if (copy->pts != AV_NOPTS_VALUE && copy->pts < copy->dts) copy->pts = copy->dts;
    FLastCopiedDts[Out.Stream] = copy->dts;
  }
  if (Out.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    FAudioBytes += copy->size;
  else if (Out.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    FVideoBytes += copy->size;
    // SyncOpts counts copied video packets; WriteVideoStats multiplies it by the encoder's time
    // base for its time.
    ++Out.SyncOpts;
  }
  WritePacket(Out, copy.get());
  ++Out.FrameNumber;
}

void TTranscoder::PreviewKeyPicture(TOutputStreamState& Out, const TInputStreamState& In, const AVPacket& Packet) {
  if (!Out.CopyPreview.FittedCopy || Out.CopyPreview.PreviewUnavailable || !(Packet.flags & AV_PKT_FLAG_KEY)) return;
  if (Out.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !PreviewDue(ff::av_gettime())) return;
  // Marks the preview as unavailable, frees the decoder and logs once; the flag makes every later
  // call return at the top.
  const auto unavailable = [&] {
    Out.CopyPreview.PreviewUnavailable = true;
    Out.CopyPreview.PreviewDecoder.reset();
    TFFLogger::Get().Log(&FSession, llInfo, "The video is copied as it is: the preview shows no pictures of it");
  };
  if (!Out.CopyPreview.PreviewDecoder) {
    const AVCodec* decoder = ff::avcodec_find_decoder(In.Stream->codecpar->codec_id);
    Out.CopyPreview.PreviewDecoder.reset(decoder ? ff::avcodec_alloc_context3(decoder) : nullptr);
    if (!Out.CopyPreview.PreviewDecoder ||
        ff::avcodec_parameters_to_context(Out.CopyPreview.PreviewDecoder.get(), In.Stream->codecpar) < 0)
      return unavailable();
    Out.CopyPreview.PreviewDecoder->thread_count = 1;
    TCodecLockGuard lock;
    if (ff::avcodec_open2(Out.CopyPreview.PreviewDecoder.get(), decoder, nullptr) < 0) {
      Out.CopyPreview.PreviewDecoder.reset();
      Out.CopyPreview.PreviewUnavailable = true;
    }
  }
  // Reached only when opening just failed, since a decoder already marked unavailable returned
  // earlier; this logs the message.
  if (Out.CopyPreview.PreviewUnavailable) return unavailable();
  // A key picture decodes on its own: the decoder starts afresh for each.
  AVCodecContext* decoder = Out.CopyPreview.PreviewDecoder.get();
  ff::avcodec_flush_buffers(decoder);
  TFramePtr picture(ff::av_frame_alloc());
  if (!picture || ff::avcodec_send_packet(decoder, &Packet) < 0) return;
  // Sending the end right after the picture makes the decoder give it out at once instead of
  // holding it for reordering.
  ff::avcodec_send_packet(decoder, nullptr);
  if (ff::avcodec_receive_frame(decoder, picture.get()) < 0) return;
  // Flushing again clears the drained state, so the next key picture can be sent to the same
  // decoder.
  ff::avcodec_flush_buffers(decoder);
  PreviewStep(*picture, In.Pts);
}

void TTranscoder::FlushEncoders(int InputIndex) {
  for (auto& out : FOutputStreams) {
    if (out->SourceIndex != InputIndex || !out->EncodingNeeded) continue;
    if (out->Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;  // each subtitle was written whole
    // Samples still waiting in the audio FIFO go to the encoder before the null frame tells it to
    // drain.
    if (out->Encoder->codec_type == AVMEDIA_TYPE_AUDIO) FlushAudioFifo(*out);
    Encode(*out, nullptr);
  }
}

const char* TTranscoder::EncodingFailure(const AVCodecContext& Encoder) {
  return Encoder.codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed";
}

// Returns the bytes written for this call. With a worker, only the packets that are ready are
// written, except at the end (Frame null), when Take waits for all of them.
int TTranscoder::Encode(TOutputStreamState& Out, const AVFrame* Frame, bool ScaleOnWorker) {
  int bytes = 0;
  if (Out.Worker) {
    Out.Worker->Send(Frame, ScaleOnWorker);
    // The packets that are ready go out now; at the end, all of them.
    for (TPacketPtr& packet : Out.Worker->Take(Frame == nullptr)) bytes += WriteEncoded(Out, *packet);
    return bytes;
  }
  if (!EncodeFrame(*Out.Encoder, Frame, [&](TPacketPtr Packet) { bytes += WriteEncoded(Out, *Packet); }))
    throw FFmpegException(EncodingFailure(*Out.Encoder));
  return bytes;
}

int TTranscoder::WriteEncoded(TOutputStreamState& Out, AVPacket& Packet) {
  const bool video = Out.Encoder->codec_type == AVMEDIA_TYPE_VIDEO;
  // The size is taken before writing, because the muxer may take over the packet's data.
  const int bytes = Packet.size;
  (video ? FVideoBytes : FAudioBytes) += Packet.size;
  if (video) {
    size_t size = 0;
    if (const uint8_t* stats = ff::av_packet_get_side_data(&Packet, AV_PKT_DATA_QUALITY_STATS, &size);
        stats && size >= 4)
    {
      // The first four bytes hold the quality in lambda units; dividing by FF_QP2LAMBDA gives the
      // quantizer shown in the progress line.
      Out.Encoded.LastQuality = static_cast<float>(LittleEndian32(stats)) / FF_QP2LAMBDA;
      if (size >= 5) Out.Encoded.LastPictureType = stats[4];
      // Then a count of planes, two spare bytes and one 64-bit error sum per plane.
      const size_t planes = size >= 6 ? std::min<size_t>({stats[5], 3, (size - 8) / 8}) : 0;
      for (size_t p = 0; p < planes && size >= 8; ++p) {
        uint64_t error = 0;
        // Reading the bytes from the last to the first builds a little-endian 64-bit sum.
        for (int b = 7; b >= 0; --b) error = error << 8 | stats[8 + 8 * p + b];
        Out.Encoded.LastErrors[p] = error;
      }
    }
    // Written for each packet, because the encoder's two-pass statistics last only until the next
    // packet.
    WriteTwoPassStatistics(Out.TwoPass, *Out.Encoder);
  }
  Packet.stream_index = Out.Stream->index;
  // Timestamps go from the encoder's time base to the stream's before muxing.
  ff::av_packet_rescale_ts(&Packet, Out.Encoder->time_base, Out.Stream->time_base);
  WritePacket(Out, &Packet);
  return bytes;
}

void TTranscoder::WritePacket(TOutputStreamState& Out, AVPacket* Packet) {
  if (Out.Writer.BitstreamFilters.empty())
    WriteFiltered(Out, Packet);
  else
    FilterAndWrite(Out, Packet, 0);
}

// The chain is cleared after draining, so later packets go straight to the muxer and a second
// flush does nothing.
void TTranscoder::FlushBitstreamFilters(TOutputStreamState& Out) {
  if (Out.Writer.BitstreamFilters.empty()) return;
  FilterAndWrite(Out, nullptr, 0);
  Out.Writer.BitstreamFilters.clear();
}

// Each level is one filter of the chain: what a filter gives goes on to the next level, and past
// the last it is muxed. A null packet passes the end down the chain.
void TTranscoder::FilterAndWrite(TOutputStreamState& Out, AVPacket* Packet, size_t Level) {
  if (Level == Out.Writer.BitstreamFilters.size()) {
    if (Packet) WriteFiltered(Out, Packet);
    return;
  }
  AVBSFContext* filter = Out.Writer.BitstreamFilters[Level].get();
  if (!Packet) {
    // The end: this filter gives what it holds back, then the next one is told the same.
    TPacketPtr held(ff::av_packet_alloc());
    if (held && ff::av_bsf_send_packet(filter, nullptr) >= 0)
      while (ff::av_bsf_receive_packet(filter, held.get()) >= 0) {
        FilterAndWrite(Out, held.get(), Level + 1);
        ff::av_packet_unref(held.get());
      }
    return FilterAndWrite(Out, nullptr, Level + 1);
  }
  // send_packet takes the packet's reference, so this clone keeps the packet whole, to be written
  // unfiltered if the filter fails.
  TPacketPtr unfiltered(ff::av_packet_clone(Packet));
  int result = unfiltered ? ff::av_bsf_send_packet(filter, Packet) : AVERROR(ENOMEM);
  TPacketPtr filtered(ff::av_packet_alloc());
  while (result >= 0 && filtered) {
    result = ff::av_bsf_receive_packet(filter, filtered.get());
    // EAGAIN means the filter wants more input before it gives anything; that is the normal end
    // for this packet, and no error is reported.
    if (result == AVERROR(EAGAIN)) return;
    if (result < 0) break;
    FilterAndWrite(Out, filtered.get(), Level + 1);
    ff::av_packet_unref(filtered.get());
  }
  const std::string message =
      FormatErrorText(Format("%s failed for stream %d, codec %s", filter->filter->name, Packet->stream_index,
                             Out.EncodingNeeded && Out.Encoder->codec ? Out.Encoder->codec->name : "copy"),
                      result);
  if (FOptions.ExitOnError) throw FFmpegException(message);
  TFFLogger::Get().Log(&FSession, llError, message);
  // The packet goes on as it came in.
  if (unfiltered) FilterAndWrite(Out, unfiltered.get(), Level + 1);
}

void TTranscoder::WriteFiltered(TOutputStreamState& Out, AVPacket* Packet) {
  const AVRational base = Out.Stream->time_base;
  // A packet's time is its pts, or its dts when pts is missing; packets with neither still count
  // but do not move the start or end.
  const int64_t end = Packet->pts != AV_NOPTS_VALUE ? Packet->pts : Packet->dts;
  if (end != AV_NOPTS_VALUE) {
    // The start is kept from the first packet only; the end follows each packet: pts 90000 and
    // duration 3000 at 1/90000 give start 1.0 s and end 1.0333 s.
    FStreamStart.try_emplace(Out.Stream, static_cast<double>(end) * av_q2d(base));
    FStreamEnd[Out.Stream] = static_cast<double>(end + Packet->duration) * av_q2d(base);
  }
  ++FStreamPackets[Out.Stream];
  const int result = ff::av_interleaved_write_frame(Out.Container, Packet);
  // A muxer failure ends the run, with the output file's name in the message.
  if (result < 0) throw FFmpegException(FormatErrorText(FSession.OutputFiles().at(Out.FileIndex).FileName, result));
}

}  // namespace trevalo
