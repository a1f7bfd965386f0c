// The main loop of a run: read packets from the input whose outputs lag most,
// correct their timestamps, dispatch them, report progress, and end the files.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "transcoder/Transcoder.h"

namespace trevalo {

void TTranscoder::Run() {
  BuildInputTables();
  CheckOutputsAndMaps();
  BindSources();
  for (auto& out : FOutputStreams) SetUpOutputStream(*out);
  OpenTwoPassFiles();
  OpenEncoders();
  OpenDecoders();
  InitTimestamps();
  ApplyMetadataMaps();
  CopyChapters();
  // Before the headers: a filter that cannot take its stream leaves no file behind.
  OpenBitstreamFilters();
  WriteHeaders();
  // Again after them: a muxer may choose its streams' time bases while writing the header.
  OpenBitstreamFilters();
  DumpFormatsAndMapping();
  FDecodedFrame.reset(ff::av_frame_alloc());
  if (!FDecodedFrame) throw FFmpegException(kOutOfMemoryText);
  Loop();
  EndSequence();
}

double TTranscoder::WrittenSeconds(const TOutputStreamState& Out) const {
  const auto it = FStreamEnd.find(Out.Stream);
  return it == FStreamEnd.end() ? 0.0 : it->second;
}

int64_t TTranscoder::WrittenSpanUs(int FileIndex) const {
  double first = 0, last = 0;
  bool any = false;
  for (const auto& out : FOutputStreams) {
    if (out->FileIndex != FileIndex) continue;
    const auto start = FStreamStart.find(out->Stream);
    if (start == FStreamStart.end()) continue;
    first = any ? std::min(first, start->second) : start->second;
    last = any ? std::max(last, WrittenSeconds(*out)) : WrittenSeconds(*out);
    any = true;
  }
  return any ? static_cast<int64_t>((last - first) * 1e6) : 0;
}

int TTranscoder::ChooseInput() {
  if (FSession.JoinMode()) {
    // Joined inputs are read strictly one after another.
    for (int i = FCurrentInput * FJoinGroupSize; i < (FCurrentInput + 1) * FJoinGroupSize; ++i) {
      const TOutputStreamState& out = *FOutputStreams[i];
      if (out.FrameNumber >= FOptions.MaxFrames[out.Encoder->codec_type & 3]) return -1;
    }
    return FCurrentInput;
  }
  int current = -1;
  double inputMin = 1e100;
  double outputMin = 1e100;
  for (const auto& out : FOutputStreams) {
    const TInputStreamState& in = *FInputStreams[out->SourceIndex];
    if (in.PastRecordingTime || FInputFiles[in.FileIndex].NoPacket) continue;
    if (!FInputFiles[in.FileIndex].EofReached) {
      const double ipts = static_cast<double>(in.Pts);
      if (ipts < inputMin) {
        inputMin = ipts;
        if (FOptions.InputSync) current = in.FileIndex;
      }
      const double opts = WrittenSeconds(*out);
      if (opts < outputMin) {
        outputMin = opts;
        if (!FOptions.InputSync) current = in.FileIndex;
      }
    }
    if (out->FrameNumber >= FOptions.MaxFrames[out->Encoder->codec_type & 3]) return -1;
  }
  return current;
}

// Offsets, scales and discontinuities; false when the stream has passed the recording time.
bool TTranscoder::CorrectTimestamps(AVPacket& Packet, TInputStreamState& In) {
  TInputFile& file = FSession.InputFiles()[In.FileIndex];
  const AVRational base = In.Stream->time_base;
  const int64_t offset = ff::av_rescale_q(file.TsOffset, kMicrosecondBase, base);
  if (Packet.dts != AV_NOPTS_VALUE) Packet.dts += offset;
  if (Packet.pts != AV_NOPTS_VALUE) Packet.pts += offset;
  const size_t scaleIndex = static_cast<size_t>(In.FileIndex) * kMaxStreams + static_cast<size_t>(In.Index);
  const double scale = scaleIndex < FOptions.InputTsScales.size() ? FOptions.InputTsScales[scaleIndex] : 0.0;
  if (scale != 0) {
    if (Packet.pts != AV_NOPTS_VALUE) Packet.pts = std::llround(static_cast<double>(Packet.pts) * scale);
    if (Packet.dts != AV_NOPTS_VALUE) Packet.dts = std::llround(static_cast<double>(Packet.dts) * scale);
  }
  const AVInputFormat* format = file.Context->iformat;
  // Formats that may restart their clock get every jump beyond the threshold
  // folded away; any format gets the jumps that no real pause explains.
  const bool discontinuous = format && (format->flags & AVFMT_TS_DISCONT);
  if (Packet.dts != AV_NOPTS_VALUE && In.NextPts != AV_NOPTS_VALUE) {
    const int64_t packetDts = ff::av_rescale_q(Packet.dts, base, kMicrosecondBase);
    const int64_t delta = packetDts - In.NextPts;
    const int64_t size = delta == INT64_MIN ? INT64_MAX : std::llabs(delta);
    const bool jump = discontinuous ? size > static_cast<int64_t>(FOptions.DtsDeltaThreshold * 1000000.0) ||
                                          packetDts + 1 < In.Pts
                                    : size > kImplausibleGapUs;
    if (jump && !FOptions.CopyTimestamps) {
      file.TsOffset -= delta;
      if (FOptions.Verbose >= 3)
        TFFLogger::Get().LogFmt(&FSession, llVerbose, "timestamp discontinuity %lld, new offset= %lld",
                                static_cast<long long>(delta), static_cast<long long>(file.TsOffset));
      const int64_t shift = ff::av_rescale_q(delta, kMicrosecondBase, base);
      Packet.dts -= shift;
      if (Packet.pts != AV_NOPTS_VALUE) Packet.pts -= shift;
    }
  }
  if (FOptions.RecordingTime != INT64_MAX && Packet.pts != AV_NOPTS_VALUE &&
      ff::av_compare_ts(Packet.pts, base, FOptions.RecordingTime + FOptions.StartTime, kMicrosecondBase) >= 0) {
    In.PastRecordingTime = true;
    return false;
  }
  return true;
}

void TTranscoder::RebuildStalledTimestamps(AVPacket& Packet, TInputStreamState& In) {
  const AVMediaType type = In.Stream->codecpar->codec_type;
  if (Packet.dts == AV_NOPTS_VALUE || (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)) return;
  const AVRational base = In.Stream->time_base;
  const int64_t dts = ff::av_rescale_q(Packet.dts, base, kMicrosecondBase);
  if (In.LastDtsUs != AV_NOPTS_VALUE && dts <= In.LastDtsUs && In.NextPts != AV_NOPTS_VALUE) {
    if (In.RebuiltPackets++ == 0) {
      In.RebuiltFromUs = In.LastDtsUs;
      In.RanBackwards = dts < In.LastDtsUs;
    }
    // Times kept as they are (copyts) are only noted.
    if (FOptions.CopyTimestamps) return;
    // The stream's next frame starts where the last one ended.
    const int64_t target = std::max(In.NextPts, In.LastDtsUs + 1);
    const int64_t shift = std::max<int64_t>(ff::av_rescale_q(target - dts, kMicrosecondBase, base), 1);
    Packet.dts += shift;
    if (Packet.pts != AV_NOPTS_VALUE) Packet.pts += shift;
  }
  // A jump ahead is measured from how far the file's content reached: a
  // stream of sparse pictures beside continuous sound makes no gap.
  const TInputFileState& file = FInputFiles[In.FileIndex];
  int64_t reached = AV_NOPTS_VALUE;
  int64_t kept = 0;  // the file's gaps kept so far: the budget is the file's
  for (int i = file.FirstStream; i < file.FirstStream + file.StreamCount; ++i) {
    const TInputStreamState& stream = *FInputStreams[i];
    kept += stream.KeptGapUs;
    if (stream.LastDtsUs != AV_NOPTS_VALUE && stream.NextPts != AV_NOPTS_VALUE)
      reached = std::max(reached == AV_NOPTS_VALUE ? INT64_MIN : reached, stream.NextPts);
  }
  const int64_t gap = reached != AV_NOPTS_VALUE && In.LastDtsUs != AV_NOPTS_VALUE ? dts - reached : 0;
  if (gap > kReportedGapUs) {
    if (FOptions.CopyTimestamps || kept + gap <= kKeptGapBudgetUs) {
      if (In.KeptGaps++ == 0) {
        In.FirstGapAtUs = reached;
        In.FirstGapUs = gap;
      }
      In.KeptGapUs += gap;
    } else {
      // Past the budget the jump goes, for every stream of the file, like a restarted clock.
      FSession.InputFiles()[In.FileIndex].TsOffset -= gap;
      const int64_t shift = ff::av_rescale_q(gap, kMicrosecondBase, base);
      Packet.dts -= shift;
      if (Packet.pts != AV_NOPTS_VALUE) Packet.pts -= shift;
      ++In.FoldedGaps;
      In.FoldedGapUs += gap;
    }
  }
  In.LastDtsUs = ff::av_rescale_q(Packet.dts, base, kMicrosecondBase);
}

void TTranscoder::Loop() {
  FTimerStart = ff::av_gettime();
  int64_t lastReport = FTimerStart;
  TPacketPtr packet(ff::av_packet_alloc());
  if (!packet) throw FFmpegException(kOutOfMemoryText);
  while (!FControl.StopRequested()) {
    // Between two packets the run may be paused.
    FControl.CheckPause();
    if (FControl.StopRequested()) break;
    const int current = ChooseInput();
    if (current < 0) {
      if (FSession.JoinMode() || FNoPacketCount == 0) break;
      // Every readable input asked to try again: wait a little instead of spinning.
      for (auto& file : FInputFiles) file.NoPacket = false;
      FNoPacketCount = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (FOptions.LimitFileSize != 0) {
      AVIOContext* pb = OutputContext(0)->pb;
      if (pb && ff::avio_seek(pb, 0, SEEK_CUR) > FOptions.LimitFileSize) break;
    }
    AVFormatContext* context = FSession.InputFiles()[current].Context.get();
    const int result = ff::av_read_frame(context, packet.get());
    if (result == AVERROR(EAGAIN)) {
      FInputFiles[current].NoPacket = true;
      ++FNoPacketCount;
      // A joined input is the only one to read: wait for it.
      if (FSession.JoinMode()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (result < 0) {
      FInputFiles[current].EofReached = true;
      if (FSession.JoinMode()) {
        if (SwitchInput(current)) break;
        continue;
      }
      if (FOptions.Shortest) break;
      continue;
    }
    for (auto& file : FInputFiles) file.NoPacket = false;
    FNoPacketCount = 0;
    if (FOptions.PacketDump)
      TFFLogger::Get().LogFmt(&FSession, llDebug, "packet: stream %d, dts %lld, pts %lld, size %d", packet->stream_index,
                              static_cast<long long>(packet->dts), static_cast<long long>(packet->pts),
                              packet->size);
    const TInputFileState& file = FInputFiles[current];
    if (packet->stream_index < file.StreamCount) {
      const int index = file.FirstStream + packet->stream_index;
      TInputStreamState& in = *FInputStreams[index];
      const bool wanted = !in.Discard && CorrectTimestamps(*packet, in);
      if (wanted) RebuildStalledTimestamps(*packet, in);
      if (wanted) TrackReach(*packet, in);
      if (wanted && Dispatch(index, packet.get()) < 0) {
        ++FDamagedPackets;
        const std::string message = Format("Error while decoding stream #%d.%d (%s)", in.FileIndex, in.Index,
                                           MediaTypeName(in.Decoder->codec_type).c_str());
        if (FOptions.ExitOnError) throw FFmpegException(message);
        if (FOptions.Verbose >= 0) TFFLogger::Get().Log(&FSession, llVerbose, message);
        ff::av_packet_unref(packet.get());
        continue;
      }
    }
    ff::av_packet_unref(packet.get());
    const int64_t now = ff::av_gettime();
    if (now - lastReport > FControl.ProgressIntervalUs()) {
      lastReport = now;
      Report(false, current);
    }
  }
}

bool TTranscoder::SwitchInput(int K) {
  // The input's decoders give what they still hold; the shared encoders go on.
  const TInputFileState& file = FInputFiles[K];
  for (int i = file.FirstStream; i < file.FirstStream + file.StreamCount; ++i)
    if (FInputStreams[i]->DecodingNeeded && !FInputStreams[i]->Flushed) Dispatch(i, nullptr, false);
  // The group's resamplers and bitstream filters give what they hold before the next group takes over.
  for (int i = K * FJoinGroupSize; i < (K + 1) * FJoinGroupSize && i < static_cast<int>(FOutputStreams.size()); ++i) {
    TOutputStreamState& out = *FOutputStreams[i];
    if (out.EncodingNeeded && out.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
      DrainResampler(out);
      out.Audio.Resampler.reset();
    }
    if (i + FJoinGroupSize < static_cast<int>(FOutputStreams.size())) FlushBitstreamFilters(out);
  }
  // Every later group continues where group K stopped; the audio waiting for a
  // whole encoder frame moves on with the next group.
  const int groupEnd = (K + 1) * FJoinGroupSize;
  for (size_t i = groupEnd; i < FOutputStreams.size(); ++i) {
    TOutputStreamState& out = *FOutputStreams[i];
    TOutputStreamState& previous = *FOutputStreams[i - FJoinGroupSize];
    out.SyncOpts = previous.SyncOpts;
    out.FrameNumber = previous.FrameNumber;
    out.Audio.NextAudioPts = previous.Audio.NextAudioPts;
    if (static_cast<int>(i) < groupEnd + FJoinGroupSize && previous.Audio.Fifo)
      out.Audio.Fifo = std::move(previous.Audio.Fifo);
  }
  double end = 0;
  for (int i = K * FJoinGroupSize; i < groupEnd && groupEnd < static_cast<int>(FOutputStreams.size()); ++i) {
    end = std::max(end, WrittenSeconds(*FOutputStreams[i]));
    FOutputStreams[i]->ReportActive = false;
  }
  if (K >= static_cast<int>(FInputFiles.size()) - 1) return true;
  FSession.InputFiles()[K + 1].TsOffset += std::llround(end * 1000000.0);
  FCurrentInput = K + 1;
  return false;
}

void TTranscoder::EndSequence() {
  const bool join = FSession.JoinMode();
  for (size_t i = 0; i < FInputStreams.size(); ++i)
    if (FInputStreams[i]->DecodingNeeded && !FInputStreams[i]->Flushed) Dispatch(static_cast<int>(i), nullptr, !join);
  if (join) {
    // The shared encoders are drained once, after the last input.
    for (auto& out : FOutputStreams)
      if (out->EncodingNeeded && out->Encoder->codec_type == AVMEDIA_TYPE_AUDIO) FlushAudioFifo(*out);
    for (auto& out : FOutputStreams)
      if (out->EncodingNeeded && out->Encoder->codec_type != AVMEDIA_TYPE_SUBTITLE) Encode(*out, nullptr);
  }
  for (auto& out : FOutputStreams) {
    out->Worker.reset();  // drained above: nothing of it is left to write
    FlushBitstreamFilters(*out);
  }
  // Whether the run was stopped is settled once everything is encoded: a stop
  // that comes while the trailers are written finds a complete output.
  const bool stopped = FControl.StopRequested();
  for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
    TOutputFile& file = FSession.OutputFiles()[j];
    if (file.JoinedTo >= 0) continue;
    const int result = ff::av_write_trailer(file.Context.get());
    if (result < 0) throw FFmpegException(FormatErrorText(file.FileName, result));
  }
  Report(true, -1);
  // A stopped run keeps what it has; a run that went to its end must have something in every stream.
  if (!stopped) CheckEveryStreamWritten();
  CommitOutputs(!stopped);
  CloseEncoders();
  CloseDecoders();
  if (!stopped) RecordInputFindings();
  if (!stopped) RecordTimingFindings();
  FControl.SetCompleted(!stopped);
}

void TTranscoder::TrackReach(const AVPacket& Packet, const TInputStreamState& In) {
  const int64_t time = Packet.pts != AV_NOPTS_VALUE ? Packet.pts : Packet.dts;
  if (time == AV_NOPTS_VALUE) return;
  TInputFileState& file = FInputFiles[In.FileIndex];
  const TInputFile& input = FSession.InputFiles()[In.FileIndex];
  if (file.BaseOffsetUs == INT64_MIN) file.BaseOffsetUs = input.TsOffset;
  const int64_t start = input.Context->start_time != AV_NOPTS_VALUE ? input.Context->start_time : 0;
  const int64_t end = ff::av_rescale_q(time + std::max<int64_t>(Packet.duration, 0), In.Stream->time_base,
                                       kMicrosecondBase) - file.BaseOffsetUs - start;
  file.ReachedUs = std::max(file.ReachedUs, end);
}

void TTranscoder::RecordInputFindings() {
  // An input counts as cut short when it ended more than a second and more
  // than a twentieth of its duration early: the last packets of a complete
  // file end a frame or so before the duration its header gives.
  constexpr int64_t kMinimumShortfallUs = kMicroseconds;
  for (size_t i = 0; i < FInputFiles.size(); ++i) {
    const TInputFileState& file = FInputFiles[i];
    const AVFormatContext* context = FSession.InputFiles()[i].Context.get();
    // Times that stood still, ran back or jumped too far are reported as such, not as an early end.
    const bool stalled = std::any_of(FInputStreams.begin() + file.FirstStream,
                                     FInputStreams.begin() + file.FirstStream + file.StreamCount,
                                     [](const auto& In) { return In->RebuiltPackets > 0 || In->FoldedGaps > 0; });
    if (stalled || !file.EofReached || context->duration <= 0 ||
        context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
      continue;
    const int64_t reached = std::max<int64_t>(file.ReachedUs == INT64_MIN ? 0 : file.ReachedUs, 0);
    const int64_t shortfall = context->duration - reached;
    if (shortfall <= std::max(kMinimumShortfallUs, context->duration / 20)) continue;
    if (FSession.RunFigures.InputEndedUs < 0) {
      FSession.RunFigures.InputEndedUs = reached;
      FSession.RunFigures.InputDurationUs = context->duration;
    }
    FSession.AddWarning(Format("%s: input ended at %.1f s of %.1f s", FSession.InputFiles()[i].FileName.c_str(),
                               static_cast<double>(reached) / kMicroseconds,
                               static_cast<double>(context->duration) / kMicroseconds));
  }
  FSession.RunFigures.DamagedPackets += FDamagedPackets;
  if (FDamagedPackets > 0)
    FSession.AddWarning(FDamagedPackets == 1 ? std::string("1 damaged packet skipped")
                                             : Format("%d damaged packets skipped", FDamagedPackets));
  if (FDamagedSamples > 0)
    FSession.AddWarning(Format("%lld audio samples of damaged data (beyond any sound level) silenced",
                               static_cast<long long>(FDamagedSamples)));
}

void TTranscoder::RecordTimingFindings() {
  for (const auto& in : FInputStreams) {
    if (in->RebuiltPackets == 0) continue;
    const int64_t start = FSession.InputFiles()[in->FileIndex].Context->start_time;
    const double at = static_cast<double>(in->RebuiltFromUs - (start != AV_NOPTS_VALUE ? start : 0)) / kMicroseconds;
    FSession.AddWarning(Format("%s: stream #%d.%d: timestamps %s at %.1f s; the times of %d packets %s",
                               FSession.InputFiles()[in->FileIndex].FileName.c_str(), in->FileIndex, in->Index,
                               in->RanBackwards ? "ran backwards" : "stopped advancing", std::max(at, 0.0),
                               in->RebuiltPackets,
                               FOptions.CopyTimestamps ? "were kept as they are (copyts): what they overlap is dropped"
                                                       : "were rebuilt from the frame rate and sample counts"));
  }
  for (const auto& in : FInputStreams) {
    const std::string stream = Format("%s: stream #%d.%d", FSession.InputFiles()[in->FileIndex].FileName.c_str(),
                                      in->FileIndex, in->Index);
    if (in->KeptGaps == 1)
      FSession.AddWarning(Format("%s: timestamps jump ahead by %.1f s at %.1f s; the gap is kept as a pause",
                                 stream.c_str(), static_cast<double>(in->FirstGapUs) / kMicroseconds,
                                 static_cast<double>(in->FirstGapAtUs) / kMicroseconds));
    else if (in->KeptGaps > 1)
      FSession.AddWarning(Format("%s: timestamps jump ahead %d times, by %.1f s in all (the first by %.1f s at %.1f s); "
                                 "the gaps are kept as pauses",
                                 stream.c_str(), in->KeptGaps, static_cast<double>(in->KeptGapUs) / kMicroseconds,
                                 static_cast<double>(in->FirstGapUs) / kMicroseconds,
                                 static_cast<double>(in->FirstGapAtUs) / kMicroseconds));
    if (in->FoldedGaps > 0)
      FSession.AddWarning(Format("%s: %d more jumps ahead, %.1f s in all, are beyond what a recording pauses and "
                                 "were closed up",
                                 stream.c_str(), in->FoldedGaps, static_cast<double>(in->FoldedGapUs) / kMicroseconds));
  }
  // Limits of the user's make short outputs on purpose; joined inputs add up.
  const bool limited = FOptions.RecordingTime != INT64_MAX || FOptions.StartTime != 0 ||
                       FOptions.LimitFileSize != 0 || FSession.JoinMode() ||
                       std::any_of(FOptions.MaxFrames.begin(), FOptions.MaxFrames.end(),
                                   [](int Limit) { return Limit != 2147483647; });
  if (limited) return;
  for (const auto& out : FOutputStreams) {
    if (!out->EncodingNeeded || FSession.OutputFiles()[out->FileIndex].JoinedTo >= 0) continue;
    const TInputStreamState& in = *FInputStreams[out->SourceIndex];
    const double decoded = static_cast<double>(in.DecodedUs) / kMicroseconds;
    const double written = WrittenSeconds(*out);
    if (decoded < 1.0 || written >= decoded / 2) continue;
    FSession.AddWarning(Format("%s: output stream #%d.%d (%s) holds %.1f s of the %.1f s that decoded from its input",
                               FSession.OutputFiles()[out->FileIndex].FileName.c_str(), out->FileIndex, out->Index,
                               MediaTypeName(out->Encoder->codec_type).c_str(), written, decoded));
  }
}

void TTranscoder::CheckEveryStreamWritten() {
  for (const auto& out : FOutputStreams) {
    if (FSession.OutputFiles()[out->FileIndex].JoinedTo >= 0) continue;  // a joined repeat shares the stream
    if (FStreamPackets.count(out->Stream)) continue;
    const std::string type = MediaTypeName(out->Stream->codecpar->codec_type);
    throw FFmpegException(Format("%s: No data reached output stream #%d.%d (%s); the input gave nothing to convert",
                                 FSession.OutputFiles()[out->FileIndex].FileName.c_str(), out->FileIndex, out->Index,
                                 type.c_str()));
  }
}

void TTranscoder::CommitOutputs(bool Complete) {
  for (int j = 0; j < FSession.OutputCount(); ++j) {
    if (FSession.OutputFiles()[j].JoinedTo >= 0) continue;
    // Less than a second of a stopped file is nothing anyone would keep.
    if (!Complete && WrittenSpanUs(j) < kMinPartialOutputUs)
      FSession.DropOutput(j);
    else
      FSession.CommitOutput(j, Complete);
  }
}

}  // namespace trevalo
