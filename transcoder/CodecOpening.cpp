// Opening the run's encoders and decoders, writing the file headers and the
// metadata maps, and closing the codecs again at the end.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryLog.h"
#include "ffmpeg/LibraryNames.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

void Forget(std::vector<AVCodecContext*>& List, AVCodecContext* Codec) {
  List.erase(std::remove(List.begin(), List.end(), Codec), List.end());
}

}  // namespace

void TTranscoder::FailWithDump(const std::string& Message) {
  DumpFormatsAndMapping();
  TFFLogger::Get().Log(&FSession, llError, Message);
  throw FFmpegException(Message);
}

void TTranscoder::ShareCores(AVCodecContext& Codec) const {
  // An automatic count means all cores to the library; runs side by side share them instead.
  if (Codec.thread_count == 0) Codec.thread_count = FControl.CodecThreads();
}

int TTranscoder::RunCores() const { return trevalo::RunCores(FOptions.ThreadCount, FControl.CodecThreads()); }

bool TTranscoder::EncodesOnOwnThread(const TOutputStreamState& Out, const AVCodec& Encoder) const {
  // One core: a thread more only costs. Joined outputs share their encoders,
  // and two-pass and video statistics are read off the encoder after each
  // packet: those runs encode in line, as do filtered pictures, whose aspect
  // ratio may change the encoder's settings on the way.
  if (RunCores() < 2 || FSession.JoinMode() || FOptions.VstatsFileName || Out.Video.Filters) return false;
  // An encoder with frame threads of its own (x264) already works beside the run.
  if (Encoder.capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS)) return false;
  const AVMediaType type = Out.Encoder->codec_type;
  return (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
         !(Out.Encoder->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2));
}

void TTranscoder::ShareEncoderCores(AVCodecContext& Codec, const AVCodec& Encoder, bool OwnThread) const {
  if (Codec.thread_count != 0) return;  // as the user set it
  // An encoder that only cuts pictures into slices pays a wake-up of its
  // threads for every slice pass; on its own thread it leaves the run's first
  // core to reading and decoding and slices over the others only.
  constexpr int kThreading = AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
  if (OwnThread && (Encoder.capabilities & kThreading) == AV_CODEC_CAP_SLICE_THREADS) {
    Codec.thread_count = RunCores() - 1;
    return;
  }
  ShareCores(Codec);
}

std::string TTranscoder::DamagedSourceParameters(const TInputStreamState& In) const {
  const AVCodecParameters& par = *In.Stream->codecpar;
  std::string found;
  auto add = [&](const std::string& What) { found += (found.empty() ? "" : ", ") + What; };
  if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
    if (par.sample_rate <= 0) add(Format("sample rate %d Hz", par.sample_rate));
    if (par.ch_layout.nb_channels <= 0) add(Format("%d channels", par.ch_layout.nb_channels));
    if (par.format < 0) add("no sample format");
  } else if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
    if (par.width <= 0 || par.height <= 0) add(Format("picture size %dx%d", par.width, par.height));
    if (par.format < 0) add("no pixel format");
  }
  return found;
}

const AVCodec* TTranscoder::EncoderFor(const TOutputStreamState& Out) const {
  return Out.ForcedEncoder ? Out.ForcedEncoder : ff::avcodec_find_encoder(Out.Encoder->codec_id);
}

void TTranscoder::OpenEncoders() {
  for (auto& out : FOutputStreams) {
    if (!out->EncodingNeeded) continue;
    if (FSession.OutputFiles()[out->FileIndex].JoinedTo >= 0) continue;  // the joined repeats share the contexts
    const AVCodec* encoder = EncoderFor(*out);
    const std::string type = MediaTypeName(out->Encoder->codec_type);
    if (!encoder)
      FailWithDump(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", out->Encoder->codec_id,
                          out->FileIndex, out->Index, type.c_str()));
    const bool ownThread = EncodesOnOwnThread(*out, *encoder);
    ShareEncoderCores(*out->Encoder, *encoder, ownThread);
    if (out->Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE) CopySubtitleHeader(*out);
    TryPassTwoEncoder(*out, *encoder);
    bool opened = false;
    int result = 0;
    // The encoder says why it refuses its settings only in the library's log.
    TLibraryErrorCapture reason;
    {
      TCodecLockGuard lock;
      result = ff::avcodec_open2(out->Encoder, encoder, nullptr);
      if (result >= 0) {
        FSession.OpenEncoders().push_back(out->Encoder);
        opened = true;
      }
    }
    if (!opened) {
      std::string because = reason.Text();
      if (because.empty()) because = FormatErrorText(encoder->name, result);
      // A second pass whose statistics the encoder refuses has a damaged or foreign log.
      if ((out->Encoder->flags & AV_CODEC_FLAG_PASS2) && !out->TwoPass.PassLogFileName.empty())
        FailWithDump(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding. The encoder says: %s",
                            out->TwoPass.PassLogFileName.c_str(), because.c_str()));
      // Parameters taken over from a truncated or damaged input are not the user's settings.
      const std::string damaged = DamagedSourceParameters(*FInputStreams[out->SourceIndex]);
      if (!damaged.empty())
        FailWithDump(Format("Error while opening encoder for output stream #%d.%d (%s): the input's stream #%d.%d "
                            "has missing or damaged parameters (%s); the input is probably truncated or damaged. "
                            "The encoder says: %s",
                            out->FileIndex, out->Index, type.c_str(), FInputStreams[out->SourceIndex]->FileIndex,
                            FInputStreams[out->SourceIndex]->Index, damaged.c_str(), because.c_str()));
      FailWithDump(Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
                          "such as bit_rate, rate, width or height. The encoder says: %s",
                          out->FileIndex, out->Index, type.c_str(), because.c_str()));
    }
    if (ownThread) {
      const bool video = out->Encoder->codec_type == AVMEDIA_TYPE_VIDEO;
      out->Worker = std::make_unique<TEncoderWorker>(*out->Encoder, video ? kVideoWorkerDepth : kAudioWorkerDepth,
                                                     video ? kVideoWorkerBatch : kAudioWorkerBatch,
                                                     EncodingFailure(*out->Encoder),
                                                     [this] { return FControl.StopRequested(); }, WorkerScaling(*out));
    }
    FExtraBytes += out->Encoder->extradata_size;
    // The muxer learns the encoder's parameters from the stream.
    if (ff::avcodec_parameters_from_context(out->Stream->codecpar, out->Encoder) < 0)
      throw FFmpegException(kOutOfMemoryText);
    out->Stream->time_base = out->Encoder->time_base;
    if (out->Encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      out->Stream->avg_frame_rate = out->Encoder->framerate;
      out->Stream->sample_aspect_ratio = out->Encoder->sample_aspect_ratio;
    }
  }
}

void TTranscoder::OpenDecoders() {
  for (auto& in : FInputStreams)
    if (in->DecodingNeeded) OpenDecoder(*in);
}

void TTranscoder::OpenDecoder(TInputStreamState& In) {
  const auto& open = FSession.OpenDecoders();
  if (std::find(open.begin(), open.end(), In.Decoder) != open.end()) return;
  const AVCodec* decoder = In.ForcedDecoder ? In.ForcedDecoder : ff::avcodec_find_decoder(In.Decoder->codec_id);
  const std::string type = MediaTypeName(In.Decoder->codec_type);
  if (!decoder)
    FailWithDump(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", In.Decoder->codec_id,
                        In.FileIndex, In.Index, type.c_str()));
  ShareCores(*In.Decoder);
  // Left to itself the library gives a frame-threaded decoder one thread more
  // than there are cores, as if decoding were the run's only work. The reading
  // thread and an encoder's own thread run beside it: the extra thread only
  // makes every thread slower (about a tenth more CPU time on a 720p H.264
  // source into MPEG-2, and no shorter run).
  if (In.Decoder->thread_count == 0) In.Decoder->thread_count = RunCores();
  bool opened = false;
  {
    TCodecLockGuard lock;
    if (ff::avcodec_open2(In.Decoder, decoder, nullptr) >= 0) {
      FSession.OpenDecoders().push_back(In.Decoder);
      opened = true;
    }
  }
  if (!opened)
    FailWithDump(
        Format("Error while opening decoder for input stream #%d.%d (%s)", In.FileIndex, In.Index, type.c_str()));
}

void TTranscoder::CopySubtitleHeader(TOutputStreamState& Out) {
  // The decoder makes the header when it opens, so it opens first.
  TInputStreamState& in = *FInputStreams[Out.SourceIndex];
  OpenDecoder(in);
  if (!in.Decoder->subtitle_header || in.Decoder->subtitle_header_size <= 0 || Out.Encoder->subtitle_header) return;
  auto* header = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(in.Decoder->subtitle_header_size) + 1));
  if (!header) throw FFmpegException(kOutOfMemoryText);
  std::copy(in.Decoder->subtitle_header, in.Decoder->subtitle_header + in.Decoder->subtitle_header_size, header);
  Out.Encoder->subtitle_header = header;  // the encoder context frees it
  Out.Encoder->subtitle_header_size = in.Decoder->subtitle_header_size;
}

void TTranscoder::InitTimestamps() {
  for (auto& in : FInputStreams) {
    const AVRational rate = in->Stream->avg_frame_rate;
    // Pictures held back for reordering come out that much later.
    in->Pts = rate.num ? -std::llround(in->Decoder->has_b_frames * 1000000.0 / av_q2d(rate)) : 0;
    in->NextPts = AV_NOPTS_VALUE;
    in->IsStart = true;
  }
}

void TTranscoder::ApplyMetadataMaps() {
  for (const TMetaDataMap& map : FOptions.MetaDataMaps) {
    if (map.OutFile < 0 || map.OutFile >= FSession.OutputCount())
      FailWithDump(Format("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile, map.OutFile, map.InFile));
    if (map.InFile < 0 || map.InFile >= FSession.InputCount())
      FailWithDump(Format("Invalid input file index %d map_meta_data(%d,%d)", map.InFile, map.OutFile, map.InFile));
    ff::av_dict_copy(&OutputContext(map.OutFile)->metadata, FSession.InputFiles()[map.InFile].Context->metadata,
                     AV_DICT_DONT_OVERWRITE);
  }
}

void TTranscoder::CopyChapters() {
  for (size_t i = 0; i < FSession.InputFiles().size(); ++i) {
    const AVFormatContext* input = FSession.InputFiles()[i].Context.get();
    for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
      if (FSession.OutputFiles()[j].JoinedTo >= 0) continue;
      AVFormatContext* output = FSession.OutputFiles()[j].Context.get();
      for (unsigned c = 0; c < input->nb_chapters; ++c) {
        const AVChapter* chapter = input->chapters[c];
        // The chapters are cut to the part of the input that is converted.
        const int64_t offset =
            ff::av_rescale_q(FOptions.StartTime - FSession.InputFiles()[i].TsOffset, kMicrosecondBase, chapter->time_base);
        const bool limited = FOptions.RecordingTime != INT64_MAX;
        const int64_t limit = limited ? ff::av_rescale_q(FOptions.RecordingTime, kMicrosecondBase, chapter->time_base) : 0;
        if (chapter->end < offset) continue;
        if (limited && chapter->start > limit + offset) break;
        auto* copy = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!copy) throw FFmpegException(kOutOfMemoryText);
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        copy->start = std::max<int64_t>(0, chapter->start - offset);
        copy->end = limited ? std::min(limit, chapter->end - offset) : chapter->end - offset;
        ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
        auto* grown = static_cast<AVChapter**>(
            ff::av_realloc(output->chapters, sizeof(AVChapter*) * (static_cast<size_t>(output->nb_chapters) + 1)));
        if (!grown) {
          ff::av_dict_free(&copy->metadata);
          ff::av_free(copy);
          throw FFmpegException(kOutOfMemoryText);
        }
        output->chapters = grown;
        output->chapters[output->nb_chapters++] = copy;
      }
    }
  }
}

void TTranscoder::WriteHeaders() {
  for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
    TOutputFile& file = FSession.OutputFiles()[j];
    if (file.JoinedTo >= 0) continue;
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : file.MuxerOptions) ff::av_dict_set(&options, name.c_str(), value.c_str(), 0);
    const int result = ff::avformat_write_header(file.Context.get(), &options);
    ff::av_dict_free(&options);
    if (result < 0)
      FailWithDump(Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                          static_cast<int>(j)));
  }
}

void TTranscoder::OpenBitstreamFilters() {
  for (auto& out : FOutputStreams) {
    out->Writer.BitstreamFilters.clear();
    if (!out->Writer.BitstreamFilterNames) continue;
    for (const std::string& name : *out->Writer.BitstreamFilterNames) {
      const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(name.c_str());
      AVBSFContext* raw = nullptr;
      if (!filter || ff::av_bsf_alloc(filter, &raw) < 0)
        throw FFmpegException(Format("Unknown bitstream filter %s", name.c_str()));
      TBsfContextPtr context(raw);
      const AVCodecParameters* input =
          out->Writer.BitstreamFilters.empty() ? out->Stream->codecpar : out->Writer.BitstreamFilters.back()->par_out;
      ff::avcodec_parameters_copy(context->par_in, input);
      context->time_base_in = out->Stream->time_base;
      const int result = ff::av_bsf_init(context.get());
      if (result < 0) throw FFmpegException(FormatErrorText("Bitstream filter " + name, result));
      out->Writer.BitstreamFilters.push_back(std::move(context));
    }
  }
}

void TTranscoder::DumpFormatsAndMapping() {
  for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
    const TOutputFile& file = FSession.OutputFiles()[j];
    if (file.JoinedTo >= 0 || !file.Context) continue;
    ff::av_dump_format(file.Context.get(), static_cast<int>(j), file.Context->url, 1);
  }
  if (FOptions.Verbose < 0) return;
  TFFLogger& log = TFFLogger::Get();
  log.Log(&FSession, llVerbose, "Stream mapping:");
  for (const auto& out : FOutputStreams) {
    const TInputStreamState& in = *FInputStreams[out->SourceIndex];
    const std::string type = MediaTypeName(out->Encoder->codec_type);
    log.LogFmt(&FSession, llVerbose, "  Stream #%d.%d -> #%d.%d (%s)", in.FileIndex, in.Index,
               FSession.JoinMode() ? 0 : out->FileIndex, out->Index, type.c_str());
    if (out->SyncIndex != out->SourceIndex) {
      const TInputStreamState& sync = *FInputStreams[out->SyncIndex];
      log.LogFmt(&FSession, llVerbose, " [sync #%d.%d (%s)]", sync.FileIndex, sync.Index, type.c_str());
    }
  }
}

void TTranscoder::CloseEncoders() {
  for (auto& out : FOutputStreams) {
    if (!out->EncodingNeeded || FSession.OutputFiles()[out->FileIndex].JoinedTo >= 0) continue;
    TCodecLockGuard lock;
    if (std::find(FSession.OpenEncoders().begin(), FSession.OpenEncoders().end(), out->Encoder) == FSession.OpenEncoders().end()) continue;
    ff::avcodec_close(out->Encoder);
    Forget(FSession.OpenEncoders(), out->Encoder);
  }
}

void TTranscoder::CloseDecoders() {
  for (auto& in : FInputStreams) {
    if (!in->DecodingNeeded) continue;
    TCodecLockGuard lock;
    if (std::find(FSession.OpenDecoders().begin(), FSession.OpenDecoders().end(), in->Decoder) == FSession.OpenDecoders().end()) continue;
    ff::avcodec_close(in->Decoder);
    Forget(FSession.OpenDecoders(), in->Decoder);
  }
}

}  // namespace trevalo
