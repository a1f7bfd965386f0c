// The run's stream tables: which input stream feeds each output stream, and
// whether that output copies packets or encodes decoded data.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Exceptions.h"
#include "ffmpeg/InputOpen.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

// Muxers that write sound without timestamps of its own (AVI counts samples
// from the file's start) or whose players refuse a jump in them (disc
// authoring takes a program stream's jump in its sound as a discontinuity).
constexpr const char* kUnbrokenSoundMuxers[] = {"avi", "mpeg", "vcd", "svcd", "dvd", "vob"};

bool PlaysSoundUnbroken(const AVOutputFormat& Format) {
  if (Format.flags & AVFMT_NOTIMESTAMPS) return true;  // raw sound: MP3, MP2, AC-3, WAV
  for (const char* name : kUnbrokenSoundMuxers)
    if (std::strcmp(Format.name, name) == 0) return true;
  return false;
}

}  // namespace

TTranscoder::TTranscoder(TSession& Session, TRunControl& Control)
    : FSession(Session), FControl(Control), FOptions(Session.Options) {}

AVFormatContext* TTranscoder::OutputContext(int FileIndex) const {
  const TOutputFile& file = FSession.OutputFiles().at(FileIndex);
  return file.JoinedTo >= 0 ? FSession.OutputFiles().at(file.JoinedTo).Context.get() : file.Context.get();
}

void TTranscoder::BuildInputTables() {
  int total = 0;
  FInputFiles.resize(FSession.InputFiles().size());
  for (size_t k = 0; k < FSession.InputFiles().size(); ++k) {
    FInputFiles[k].FirstStream = total;
    FInputFiles[k].StreamCount = static_cast<int>(FSession.InputFiles()[k].Context->nb_streams);
    total += FInputFiles[k].StreamCount;
  }
  for (size_t k = 0; k < FSession.InputFiles().size(); ++k) {
    TInputFile& file = FSession.InputFiles()[k];
    for (int j = 0; j < FInputFiles[k].StreamCount; ++j) {
      auto in = std::make_unique<TInputStreamState>();
      in->FileIndex = static_cast<int>(k);
      in->Index = j;
      in->Stream = file.Context->streams[j];
      if (j < static_cast<int>(file.Streams.size())) {
        in->Decoder = file.Streams[j].Codec.get();
        in->ForcedDecoder = file.Streams[j].Decoder;
      }
      if (!in->Decoder) throw FFmpegException(kOutOfMemoryText);
      if (FOptions.RateEmulation) in->Start = ff::av_gettime();
      FInputStreams.push_back(std::move(in));
    }
  }
}

void TTranscoder::CheckOutputsAndMaps() {
  size_t total = 0;
  for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
    const TOutputFile& file = FSession.OutputFiles()[j];
    const TOutputFile& owner = file.JoinedTo >= 0 ? FSession.OutputFiles()[file.JoinedTo] : file;
    if (owner.Streams.empty()) {
      ff::av_dump_format(owner.Context.get(), static_cast<int>(j), owner.Context->url, 1);
      throw FFmpegException(Format("Output file #%d does not contain any stream: the input has no stream that "
                                   "this output format can take",
                                   static_cast<int>(j)));
    }
    total += owner.Streams.size();
    if (j == 0) FJoinGroupSize = static_cast<int>(owner.Streams.size());
  }
  // Joining feeds output group k from input k: an input opened after the output has no group to go to.
  if (FSession.JoinMode() && FSession.OutputFiles().size() != FInputFiles.size())
    throw FFmpegException(Format("Cannot join %d input files into %d output groups",
                                 static_cast<int>(FInputFiles.size()), static_cast<int>(FSession.OutputFiles().size())));
  if (!FOptions.StreamMaps.empty() && FOptions.StreamMaps.size() != total)
    throw FFmpegException("Number of stream maps must match number of output streams");
  const auto valid = [&](int File, int Stream) {
    return File >= 0 && File < static_cast<int>(FInputFiles.size()) && Stream >= 0 &&
           Stream < FInputFiles[File].StreamCount;
  };
  for (const TStreamMap& map : FOptions.StreamMaps) {
    if (!valid(map.FileIndex, map.StreamIndex))
      throw FFmpegException(Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
    if (!valid(map.SyncFileIndex, map.SyncStreamIndex))
      throw FFmpegException(Format("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
  }
}

// A stream belongs to the chosen program when the program lists it.
static bool InProgram(const AVFormatContext* Context, const AVStream* Stream, int ProgramId) {
  for (unsigned p = 0; p < Context->nb_programs; ++p) {
    const AVProgram* program = Context->programs[p];
    if (program->id != ProgramId) continue;
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
      if (Context->streams[program->stream_index[k]] == Stream) return true;
  }
  return false;
}

int64_t TTranscoder::CountedPackets(const TInputStreamState& In) const {
  auto counted = FPacketCounts.find(In.FileIndex);
  if (counted == FPacketCounts.end()) {
    // A second opening of the file, so that the run's own reading starts where it should.
    constexpr int kPacketsToCount = 4000;
    std::vector<int64_t> counts;
    const TInputFile& file = FSession.InputFiles()[In.FileIndex];
    TOpenedInput copy;
    AVDictionary* options = nullptr;
    AVFormatContext* fresh = ff::avformat_alloc_context();
    // A network stream is read once only: it may be live.
    const bool opened = fresh && !IsNetworkUrl(file.FileName) && OpenInputContainer(file.FileName, file.Context->iformat, &options, fresh, copy) >= 0;
    ff::av_dict_free(&options);
    if (opened) {
      TPacketPtr packet(ff::av_packet_alloc());
      for (int n = 0; packet && n < kPacketsToCount && ff::av_read_frame(copy.Context.get(), packet.get()) >= 0; ++n) {
        if (packet->stream_index >= static_cast<int>(counts.size())) counts.resize(packet->stream_index + 1);
        ++counts[packet->stream_index];
        ff::av_packet_unref(packet.get());
      }
    }
    counted = FPacketCounts.emplace(In.FileIndex, std::move(counts)).first;
  }
  const std::vector<int64_t>& counts = counted->second;
  return In.Index < static_cast<int>(counts.size()) ? counts[In.Index] : 0;
}

int TTranscoder::ChooseSource(const TOutputStreamState& Out) const {
  const AVMediaType type = Out.Encoder->codec_type;
  int best = -1;
  // The probe's own frame count is no longer public; the container's frame
  // count (0 when unknown) ranks the candidates instead, and between streams
  // of the same count the one with more packets wins: a damaged file may hold
  // a stream of one stray packet beside the real one.
  int64_t bestFrames = -1;
  for (size_t i = 0; i < FInputStreams.size(); ++i) {
    const TInputStreamState& in = *FInputStreams[i];
    if (!in.Discard || in.Stream->discard == AVDISCARD_ALL) continue;
    if (FOptions.ProgramId && !InProgram(FSession.InputFiles()[in.FileIndex].Context.get(), in.Stream, FOptions.ProgramId)) continue;
    if (in.Decoder->codec_type != type) continue;
    if (FSession.JoinMode() && in.FileIndex != Out.FileIndex) continue;
    if (in.Stream->nb_frames > bestFrames ||
        (in.Stream->nb_frames == bestFrames && CountedPackets(in) > CountedPackets(*FInputStreams[best]))) {
      bestFrames = in.Stream->nb_frames;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0 || FOptions.ProgramId || FSession.JoinMode()) return best;
  // Nothing free: a stream already taken may feed a second output too.
  for (size_t i = 0; i < FInputStreams.size(); ++i) {
    const TInputStreamState& in = *FInputStreams[i];
    if (in.Decoder->codec_type == type && in.Stream->discard != AVDISCARD_ALL) best = static_cast<int>(i);
  }
  return best;
}

void TTranscoder::BindSources() {
  size_t n = 0;
  for (size_t j = 0; j < FSession.OutputFiles().size(); ++j) {
    TOutputFile& file = FSession.OutputFiles()[j];
    TOutputFile& owner = file.JoinedTo >= 0 ? FSession.OutputFiles()[file.JoinedTo] : file;
    for (size_t k = 0; k < owner.Streams.size(); ++k, ++n) {
      auto out = std::make_unique<TOutputStreamState>();
      TOutputStream& stream = owner.Streams[k];
      out->FileIndex = static_cast<int>(j);
      out->Index = static_cast<int>(k);
      out->Container = owner.Context.get();
      out->Stream = stream.Stream;
      out->Encoder = stream.Codec.get();
      out->ForcedEncoder = stream.Encoder;
      out->Writer.BitstreamFilterNames = &stream.BitstreamFilters;
      out->CopyPreview.FittedCopy = stream.FittedCopy;
      const std::string outType = MediaTypeName(out->Encoder->codec_type);
      if (!FOptions.StreamMaps.empty()) {
        const TStreamMap& map = FOptions.StreamMaps[n];
        out->SourceIndex = FInputFiles[map.FileIndex].FirstStream + map.StreamIndex;
        out->SyncIndex = FInputFiles[map.SyncFileIndex].FirstStream + map.SyncStreamIndex;
        const AVMediaType inType = FInputStreams[out->SourceIndex]->Decoder->codec_type;
        if (inType != out->Encoder->codec_type) {
          ff::av_dump_format(owner.Context.get(), static_cast<int>(j), owner.Context->url, 1);
          throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                                       map.StreamIndex, MediaTypeName(inType).c_str(), static_cast<int>(j),
                                       static_cast<int>(k), outType.c_str()));
        }
      } else {
        const int source = ChooseSource(*out);
        if (source < 0) {
          ff::av_dump_format(owner.Context.get(), static_cast<int>(j), owner.Context->url, 1);
          throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)",
                                       static_cast<int>(j), static_cast<int>(k), outType.c_str()));
        }
        out->SourceIndex = out->SyncIndex = source;
      }
      FInputStreams[out->SourceIndex]->Discard = false;
      out->ReportActive = true;
      FOutputStreams.push_back(std::move(out));
    }
  }
}

void TTranscoder::SetUpOutputStream(TOutputStreamState& Out) {
  TInputStreamState& in = *FInputStreams[Out.SourceIndex];
  // Tags the output already has are kept.
  ff::av_dict_copy(&Out.Stream->metadata, in.Stream->metadata, AV_DICT_DONT_OVERWRITE);
  Out.Stream->disposition = in.Stream->disposition;
  Out.Encoder->bits_per_raw_sample = in.Decoder->bits_per_raw_sample;
  Out.Encoder->chroma_sample_location = in.Decoder->chroma_sample_location;
  const TOutputFile& file = FSession.OutputFiles()[Out.FileIndex];
  const TOutputFile& owner = file.JoinedTo >= 0 ? FSession.OutputFiles()[file.JoinedTo] : file;
  if (owner.Streams[Out.Index].StreamCopy)
    SetUpStreamCopy(Out, in);
  else
    PrepareEncoding(Out, in);
}

// The codec tag of the input is kept only where the output format agrees with it.
static uint32_t CopiedCodecTag(const AVOutputFormat* Format, const AVCodecParameters* Input) {
  if (!Format->codec_tag) return Input->codec_tag;
  if (ff::av_codec_get_id(Format->codec_tag, Input->codec_tag) == Input->codec_id) return Input->codec_tag;
  if (ff::av_codec_get_tag(Format->codec_tag, Input->codec_id) == 0) return Input->codec_tag;
  return 0;
}

void TTranscoder::SetUpStreamCopy(TOutputStreamState& Out, TInputStreamState& In) {
  const AVCodecParameters* ipar = In.Stream->codecpar;
  if (static_cast<int64_t>(ipar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  switch (ipar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (FOptions.AudioVolume != 256) throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (FControl.HasPictureHook()) throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (FOptions.UseVideoHooks) throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      // A stream copied because it fits shows its key pictures instead.
      if (FControl.PictureFlags() && !Out.CopyPreview.FittedCopy)
        throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      break;
    case AVMEDIA_TYPE_SUBTITLE: break;
    default: throw FFmpegException("An output stream is of a media type this program does not know");
  }
  Out.EncodingNeeded = false;
  // A joined repeat writes into the stream that the first input set up.
  if (FSession.OutputFiles()[Out.FileIndex].JoinedTo >= 0) return;
  if (ipar->codec_type != AVMEDIA_TYPE_SUBTITLE)
    FSession.RunFigures.CopiedStreams.push_back(ipar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio");
  const uint32_t requestedTag = Out.Encoder->codec_tag;
  AVCodecParameters* par = Out.Stream->codecpar;
  if (ff::avcodec_parameters_copy(par, ipar) < 0) throw FFmpegException(kOutOfMemoryText);
  par->codec_tag = requestedTag ? requestedTag : CopiedCodecTag(Out.Container->oformat, ipar);
  if (ipar->codec_type == AVMEDIA_TYPE_AUDIO &&
      ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3))
    par->block_align = 0;
  Out.Stream->time_base = In.Stream->time_base;
  // A time base finer than a millisecond is a container's clock rather than the
  // video's step (MP4's 1/12800); muxers that keep one tick per picture, like AVI,
  // need the picture step itself.
  const AVRational rate = In.Stream->r_frame_rate.num ? In.Stream->r_frame_rate : In.Stream->avg_frame_rate;
  if (ipar->codec_type == AVMEDIA_TYPE_VIDEO && av_q2d(In.Stream->time_base) < 0.001 && rate.num > 0 && rate.den > 0)
    Out.Stream->time_base = av_inv_q(rate);
  if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
    Out.Stream->avg_frame_rate = In.Stream->avg_frame_rate;
    Out.Stream->r_frame_rate = In.Stream->r_frame_rate;
    if (Out.Stream->sample_aspect_ratio.num == 0) Out.Stream->sample_aspect_ratio = In.Stream->sample_aspect_ratio;
  }
}

// Text subtitles cannot become pictures nor pictures text: an encoder of the
// other kind would fail on the first subtitle, after the file was begun.
void TTranscoder::CheckSubtitleKinds(const TOutputStreamState& Out, const TInputStreamState& In) const {
  const AVCodecDescriptor* input = ff::avcodec_descriptor_get(In.Decoder->codec_id);
  const AVCodecDescriptor* output = ff::avcodec_descriptor_get(Out.Encoder->codec_id);
  if (!input || !output) return;
  const auto kind = [](const AVCodecDescriptor* Descriptor) {
    return Descriptor->props & AV_CODEC_PROP_BITMAP_SUB ? "picture" : Descriptor->props & AV_CODEC_PROP_TEXT_SUB ? "text" : "";
  };
  const std::string from = kind(input), to = kind(output);
  if (!from.empty() && !to.empty() && from != to)
    throw FFmpegException(Format("Subtitle stream #%d.%d holds %s subtitles, which the %s encoder cannot take: it "
                                 "encodes %s subtitles only",
                                 In.FileIndex, In.Index, from.c_str(),
                                 Out.ForcedEncoder ? Out.ForcedEncoder->name : output->name, to.c_str()));
}

void TTranscoder::PrepareEncoding(TOutputStreamState& Out, TInputStreamState& In) {
  AVCodecContext* codec = Out.Encoder;
  const AVCodecContext* icodec = In.Decoder;
  switch (codec->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      Out.Audio.AudioResample = codec->sample_rate != icodec->sample_rate || FOptions.AudioSyncMethod > 1;
      Out.Audio.ContinuousSound = PlaysSoundUnbroken(*Out.Container->oformat);
      // The streams' parameters are filled in when their encoders open: the encoders tell their kinds now.
      Out.Audio.SoundBesidePictures =
          std::any_of(FOutputStreams.begin(), FOutputStreams.end(), [&](const auto& Other) {
            return Other->FileIndex == Out.FileIndex && Other->Encoder &&
                   Other->Encoder->codec_type == AVMEDIA_TYPE_VIDEO;
          });
      break;
    case AVMEDIA_TYPE_VIDEO: {
      if (codec->pix_fmt == AV_PIX_FMT_NONE)
        throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
      Out.Video.VideoCrop = FOptions.CropTop || FOptions.CropBottom || FOptions.CropLeft || FOptions.CropRight;
      Out.Video.TopBand = FOptions.CropTop;
      Out.Video.BottomBand = FOptions.CropBottom;
      Out.Video.LeftBand = FOptions.CropLeft;
      Out.Video.RightBand = FOptions.CropRight;
      Out.Video.InitialTopBand = FOptions.CropTop;
      Out.Video.InitialBottomBand = FOptions.CropBottom;
      Out.Video.InitialLeftBand = FOptions.CropLeft;
      Out.Video.InitialRightBand = FOptions.CropRight;
      Out.Video.InitialWidth = icodec->width;
      Out.Video.InitialHeight = icodec->height;
      Out.Video.ResampleWidth = icodec->width - (FOptions.CropLeft + FOptions.CropRight);
      Out.Video.ResampleHeight = icodec->height - (FOptions.CropTop + FOptions.CropBottom);
      Out.Video.ResamplePixFmt = icodec->pix_fmt;
      BuildVideoFilters(Out, In);
      if (Out.Video.Filters) {
        // The filter chain crops and scales into the encoder's size and format.
        Out.Video.VideoCrop = Out.Video.VideoResample = false;
        break;
      }
      Out.Video.VideoResample = codec->width != Out.Video.ResampleWidth || codec->height != Out.Video.ResampleHeight ||
                          codec->pix_fmt != icodec->pix_fmt;
      if (Out.Video.VideoResample) {
        // The encoder's own thread starts when it opens, after this: whether it gets one is asked here.
        const AVCodec* encoder = EncoderFor(Out);
        MakeScaler(Out.Video, *Out.Encoder, encoder && EncodesOnOwnThread(Out, *encoder), icodec->pix_fmt);
        codec->bits_per_raw_sample = 0;
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      // Subtitles have no default encoder: one is named, or the stream is copied.
      if (codec->codec_id == AV_CODEC_ID_NONE)
        throw FFmpegException(Format("Subtitle stream #%d.%d has no encoder: name a subtitle encoder or copy the "
                                     "stream",
                                     In.FileIndex, In.Index));
      CheckSubtitleKinds(Out, In);
      codec->time_base = kMicrosecondBase;
      break;
    default: throw FFmpegException("An output stream is of a media type this program does not know");
  }
  Out.EncodingNeeded = true;
  In.DecodingNeeded = true;
}

}  // namespace trevalo
