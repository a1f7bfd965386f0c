// Opening the output files of a session and creating their streams.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "setup/StreamFitting.h"

namespace trevalo {
namespace {

// Encoders that this build of the libraries may lack, with the encoder that
// takes their place in the same containers.
struct TEncoderSuccessor {
  const char* Missing;
  const char* Successor;
};
constexpr TEncoderSuccessor kEncoderSuccessors[] = {
    {"libfaac", "aac"},
    {"libopencore_amrnb", "aac"},
};

// The library's quantiser-to-lambda factor.
constexpr float kQp2Lambda = FF_QP2LAMBDA;

// Local outputs of formats that open their files themselves (image sequences)
// write through our own I/O as well.
int OpenOutputThroughOwnIO(AVFormatContext*, AVIOContext** Pb, const char* Url, int Flags, AVDictionary**) {
  if (!Url || IsNetworkUrl(Url)) return AVERROR(EPERM);
  int error = 0;
  *Pb = TFileIO::OpenDetached(Url, Flags & AVIO_FLAG_WRITE ? AVIO_FLAG_WRITE : AVIO_FLAG_READ, error);
  return *Pb ? 0 : error;
}

int CloseOwnOutput(AVFormatContext*, AVIOContext* Pb) { return TFileIO::CloseDetached(Pb); }

// Muxers that cannot write their header without both a video and an audio
// stream (the devices' MP4 variant): without one, the file would stay a stub.
constexpr const char* kFormatsNeedingVideoAndAudio[] = {"psp"};

// "video" or "audio" when the format needs that kind and the file has none of it.
std::string MissingStreamKind(const AVOutputFormat* Format, const TOutputFile& Output) {
  bool needsBoth = false;
  for (const char* name : kFormatsNeedingVideoAndAudio) needsBoth = needsBoth || std::strcmp(Format->name, name) == 0;
  if (!needsBoth) return {};
  bool video = false, audio = false;
  for (const auto& stream : Output.Streams) {
    video = video || stream.Codec->codec_type == AVMEDIA_TYPE_VIDEO;
    audio = audio || stream.Codec->codec_type == AVMEDIA_TYPE_AUDIO;
  }
  return !video ? "video" : !audio ? "audio" : "";
}

// Float option values may be anything; the library fields are ints.
int ClampToInt(double Value) {
  if (!(Value == Value)) return 0;
  return static_cast<int>(std::clamp(Value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

int SecondsToMicroseconds(float Seconds) { return std::max(0, ClampToInt(Seconds * 1000000.0)); }

int Strictness(const TCodecContextPtr& Template) { return Template ? Template->strict_std_compliance : 0; }

// The rational with terms up to 255 nearest to a display aspect of one pixel.
AVRational AspectToSar(double X) { return ff::av_d2q(X, 255); }

AVRational SampleAspect(float FrameAspect, int Width, int Height) {
  if (Width == 0 || Height == 0) return AspectToSar(FrameAspect * 3.0 / 4.0);
  return AspectToSar(static_cast<double>(FrameAspect) * Height / Width);
}

// "start,end,q" groups separated by "/".
void ParseRcOverride(AVCodecContext* Codec, const std::string& Text) {
  std::vector<RcOverride> entries;
  size_t at = 0;
  while (at < Text.size()) {
    int values[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const size_t begin = at;
      bool negative = false;
      if (at < Text.size() && (Text[at] == '-' || Text[at] == '+')) negative = Text[at++] == '-';
      const size_t digits = at;
      long long value = 0;
      while (at < Text.size() && std::isdigit(static_cast<unsigned char>(Text[at]))) {
        value = value * 10 + (Text[at++] - '0');
        if (value > INT_MAX) throw FFmpegException("error parsing rc_override");
      }
      (void)begin;
      if (at == digits) throw FFmpegException("error parsing rc_override");
      if (k < 2) {
        if (at >= Text.size() || Text[at] != ',') throw FFmpegException("error parsing rc_override");
      } else {
        at = std::min(Text.find('/', at), Text.size());  // whatever follows q up to the next group is ignored
      }
      values[k] = static_cast<int>(negative ? -value : value);
      ++at;
    }
    RcOverride entry{};
    entry.start_frame = values[0];
    entry.end_frame = values[1];
    if (values[2] > 0) {
      entry.qscale = values[2];
      entry.quality_factor = 1.0f;
    } else {
      entry.qscale = 0;
      entry.quality_factor = -values[2] / 100.0f;
    }
    entries.push_back(entry);
  }
  if (entries.empty()) return;
  auto* table = static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * entries.size()));
  if (!table) throw FFmpegException("error parsing rc_override");
  std::memcpy(table, entries.data(), sizeof(RcOverride) * entries.size());
  ff::av_freep(&Codec->rc_override);
  Codec->rc_override = table;
  Codec->rc_override_count = static_cast<int>(entries.size());
}

uint16_t* CopyMatrix(const std::array<uint16_t, 64>& Matrix) {
  auto* copy = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * 64));
  if (copy) std::memcpy(copy, Matrix.data(), sizeof(uint16_t) * 64);
  return copy;
}

// Adds a stream with the id that option "streamid" asked for.
AVStream* AddOutputStream(AVFormatContext* Context, const TOptionState& Options) {
  AVStream* stream = Context->nb_streams < kMaxStreams ? ff::avformat_new_stream(Context, nullptr) : nullptr;
  if (!stream) throw FFmpegException("Could not alloc stream");
  stream->id = Options.StreamIdMap[stream->index];
  return stream;
}

// Gives an encoder those of the kept private options that it has. A value
// that the encoder rejects stops the stream: it would run at its defaults.
void ApplyPrivateOptions(AVCodecContext* Codec, const std::vector<std::pair<std::string, std::string>>& Options) {
  if (!Codec->priv_data) return;
  for (const auto& [name, value] : Options) {
    if (!ff::av_opt_find(Codec->priv_data, name.c_str(), nullptr, 0, 0)) continue;
    if (ff::av_opt_set(Codec->priv_data, name.c_str(), value.c_str(), 0) < 0)
      throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\"", value.c_str(), name.c_str()));
  }
}

void SetLanguage(AVStream* Stream, std::string& Language) {
  if (!Language.empty()) ff::av_dict_set(&Stream->metadata, "language", Language.c_str(), 0);
  Language.clear();
}

std::string CreationTime(int64_t Seconds) {
  const std::time_t time = static_cast<std::time_t>(Seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

}  // namespace

void TSession::CheckInputStreamTypes(bool Join, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) const {
  HasVideo = HasAudio = HasSubtitle = false;
  const int files = Join ? std::min(1, InputCount()) : InputCount();
  for (int f = 0; f < files; ++f) {
    const AVFormatContext* context = FInputFiles[f].Context.get();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      switch (context->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: HasVideo = true; break;
        case AVMEDIA_TYPE_AUDIO: HasAudio = true; break;
        case AVMEDIA_TYPE_SUBTITLE: HasSubtitle = true; break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN: break;
        default: throw FFmpegException(FInputFiles[f].FileName + ": a stream is of a media type this program does not know");
      }
    }
  }
}

// Replaces a named encoder that this build lacks by its successor, and says
// so as a warning of the file: the user asked for the other one by name.
static void SubstituteMissingEncoder(std::optional<std::string>& Name, TSession& Session) {
  if (!Name || ff::avcodec_find_encoder_by_name(Name->c_str())) return;
  for (const auto& entry : kEncoderSuccessors) {
    if (*Name == entry.Missing && ff::avcodec_find_encoder_by_name(entry.Successor)) {
      const std::string text =
          Format("The encoder %s is not available; the audio is coded with %s instead.", entry.Missing, entry.Successor);
      TFFLogger::Get().Log(&Session, llWarning, text);
      Session.AddWarning(text);
      Name = entry.Successor;
      return;
    }
  }
}

std::string TSession::CheckOutputPlace(const std::string& FileName, TFilePlace& Place) const {
  if (IsNetworkUrl(FileName)) return {};
  Place = FilePlace(FileName);
  if (Place.File) {
    // What stands at the name is replaced only by a finished output, and only when it is a file we may write.
    struct stat info {};
    if (::stat(FileName.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return FormatErrorText(FileName, AVERROR(EISDIR));
      if (!S_ISREG(info.st_mode)) return FormatErrorText(FileName, kErrorNotRegularFile);
    }
    for (const auto& input : FInputFiles)
      if (input.IO && input.IO->Identity() == *Place.File)
        return FileName + ": The output would overwrite the input file " + input.FileName;
    if (::access(FileName.c_str(), W_OK) != 0) return FormatErrorText(FileName, AVERROR(errno));
  }
  for (size_t i = 0; i + 1 < FOutputFiles.size(); ++i)
    if (FOutputFiles[i].JoinedTo < 0 && FOutputFiles[i].IO && FOutputFiles[i].Place == Place)
      return FileName + ": The task already writes another output to this file";
  return {};
}

int TSession::OpenOutputFile(const std::string& FileName, bool Join, const TOutputNaming& Naming) {
  auto& o = Options;
  if (FJoinMode) throw FFmpegException("Cannot join more than one output file.");
  if (OutputCount() >= Capacity()) throw FFmpegException(Format("max output files %d reached", Capacity()));
  o.VideoFiltersInUse = !o.VideoFilters.empty();

  TOutputFile output;
  output.FileName = FileName;
  output.KeepExisting = Naming.KeepExisting;
  output.FinalExt = Naming.FinalExt;
  output.Context.reset(ff::avformat_alloc_context());
  if (!output.Context) throw FFmpegException(FormatErrorText(FileName, AVERROR(ENOMEM)));
  AVFormatContext* context = output.Context.get();
  const std::string url = FileNameToUrl(FileName);

  const AVOutputFormat* format = nullptr;
  if (!o.ForcedFormatName.empty()) {
    format = ff::av_guess_format(o.ForcedFormatName.c_str(), nullptr, nullptr);
    if (!format)
      throw FFmpegException(
          Format("Requested output format '%s' is not a suitable output format", o.ForcedFormatName.c_str()));
    o.ForcedFormatName.clear();
  } else {
    format = ff::av_guess_format(nullptr, FileName.c_str(), nullptr);
    if (!format) throw FFmpegException(Format("Unable to find a suitable output format for '%s'", FileName.c_str()));
  }
  context->oformat = format;
  context->url = ff::av_strdup(url.c_str());

  // Which streams the file gets.
  bool useVideo = o.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || o.VideoCodecName;
  bool useAudio = o.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || o.AudioCodecName;
  bool useSubtitle = o.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || o.SubtitleCodecName;
  if (InputCount() > 0) {
    bool hasVideo, hasAudio, hasSubtitle;
    CheckInputStreamTypes(Join, hasVideo, hasAudio, hasSubtitle);
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (o.AudioDisable) useAudio = false;
  if (o.SubtitleDisable) useSubtitle = false;

  // The streams are created on the registered entry; a failure takes it out again.
  FOutputFiles.push_back(std::move(output));
  const int index = OutputCount() - 1;
  auto fail = [&](const std::string& Text) {
    FOutputFiles.pop_back();
    throw FFmpegException(Text);
  };
  const std::pair<bool, std::pair<const char*, void (TSession::*)(int)>> creations[] = {
      {useVideo && !o.VideoDisable, {"The video stream cannot be set up: %s", &TSession::NewVideoStream}},
      {useAudio, {"The audio stream cannot be set up: %s", &TSession::NewAudioStream}},
      {useSubtitle, {"The subtitle stream cannot be set up: %s", &TSession::NewSubtitleStream}}};
  for (const auto& [wanted, creation] : creations) {
    if (!wanted) continue;
    try {
      (this->*creation.second)(index);
    } catch (const std::exception& e) {
      fail(Format(creation.first, e.what()));
    }
  }

  if (const std::string missing = MissingStreamKind(format, FOutputFiles.back()); !missing.empty())
    fail(Format("%s: The %s format needs both a video and an audio stream, and the input has no %s",
                       FileName.c_str(), format->name, missing.c_str()));

  // File-level metadata, the last pair given first.
  if (o.RecordTimestamp != 0)
    ff::av_dict_set(&context->metadata, "creation_time", CreationTime(o.RecordTimestamp).c_str(), 0);
  for (auto it = o.Metadata.rbegin(); it != o.Metadata.rend(); ++it)
    ff::av_dict_set(&context->metadata, it->first.c_str(), it->second.c_str(), 0);
  o.Metadata.clear();

  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(FileName.c_str()))
    fail(FormatErrorText(FileName, AVERROR(EDOM)));

  TOutputFile& registered = FOutputFiles.back();
  if (!(format->flags & AVFMT_NOFILE)) {
    if (const std::string refusal = CheckOutputPlace(FileName, registered.Place); !refusal.empty()) fail(refusal);
    int error = 0;
    registered.IO = TFileIO::CreateTemporary(url, error);
    if (!registered.IO) fail(FormatErrorText(FileName, error));
    context->pb = registered.IO->Context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  context->io_open = OpenOutputThroughOwnIO;
  context->io_close2 = CloseOwnOutput;

  // Muxing parameters.
  context->max_delay = SecondsToMicroseconds(o.MuxMaxDelay);
  registered.MuxerOptions.emplace_back("preload", std::to_string(SecondsToMicroseconds(o.MuxPreload)));
  if (o.LoopOutput >= 0) registered.MuxerOptions.emplace_back("loop", std::to_string(o.LoopOutput));
  // The muxer's own options that it has (the MPEG muxer's "muxrate").
  if (format->priv_class)
    for (const auto& [name, value] : o.MuxerPrivateOptions)
      if (ff::av_opt_find(const_cast<AVClass**>(&format->priv_class), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
        registered.MuxerOptions.emplace_back(name, value);
  CopyRecordedOptions(context, OptionContexts.FormatTemplate.get(), AV_OPT_FLAG_ENCODING_PARAM);
  o.StreamIdMap.fill(0);

  // Joining: every input file gets an entry of this one output.
  if (Join && InputCount() > 1) {
    SetJoinMode(true);
    int64_t total = 0;
    for (const auto& input : FInputFiles)
      if (input.Context->duration != AV_NOPTS_VALUE && input.Context->duration > 0) total += input.Context->duration;
    SetTotalDuration(total == 0 ? -1 : total);
    for (int i = 1; i < InputCount(); ++i) {
      TOutputFile repeat;
      repeat.FileName = FileName;
      repeat.JoinedTo = index;
      FOutputFiles.push_back(std::move(repeat));
    }
  }
  return OutputCount();
}

namespace {

// The options one kind of stream takes from the option state. A new stream
// uses them up whatever happens: they apply to the next stream of the kind only.
struct TStreamKind {
  AVMediaType Type;
  int TemplateIndex;
  std::optional<std::string>& CodecName;
  int& StreamCopy;
  bool& Disable;
  std::vector<std::string>& BitstreamFilters;
  uint32_t CodecTag;
  std::string& Language;
};

class TStreamKindConsumer {
 public:
  explicit TStreamKindConsumer(TStreamKind& Kind) : FKind(Kind) {}
  ~TStreamKindConsumer() {
    FKind.Disable = false;
    FKind.CodecName.reset();
    FKind.StreamCopy = 0;
  }
  TStreamKindConsumer(const TStreamKindConsumer&) = delete;
  TStreamKindConsumer& operator=(const TStreamKindConsumer&) = delete;

 private:
  TStreamKind& FKind;
};

// The encoder (the named one, or else, when GuessCodec, the format's default for
// the kind) and a codec context for it; nothing is added to the container yet.
TOutputStream PrepareOutputStream(TSession& Session, TStreamKind& Kind, const AVFormatContext* Context,
                                  bool GuessCodec, const AVCodec*& Encoder) {
  TOutputStream entry;
  entry.BitstreamFilters = std::move(Kind.BitstreamFilters);
  Kind.BitstreamFilters.clear();
  entry.StreamCopy = Kind.StreamCopy != 0;
  Encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!entry.StreamCopy) {
    if (Kind.CodecName || !GuessCodec) {
      Encoder = Session.FindCodec(Kind.CodecName, Kind.Type, true,
                                  Strictness(Session.OptionContexts.CodecTemplates[Kind.TemplateIndex]));
      if (Encoder) id = Encoder->id;
      entry.Encoder = Encoder;
    } else {
      id = ff::av_guess_codec(Context->oformat, nullptr, Context->url, nullptr, Kind.Type);
      Encoder = ff::avcodec_find_encoder(id);
    }
  }
  entry.Codec.reset(ff::avcodec_alloc_context3(Encoder));
  if (!entry.Codec) throw FFmpegException("Could not alloc stream");
  entry.Codec->codec_type = Kind.Type;
  entry.Codec->codec_id = id;
  if (Kind.CodecTag) entry.Codec->codec_tag = Kind.CodecTag;
  return entry;
}

// The stream itself comes last, so that a failure before leaves the file as it was.
void AddPreparedStream(TOutputFile& Output, TOutputStream& Entry, const TOptionState& Options, TStreamKind& Kind) {
  try {
    Entry.Stream = AddOutputStream(Output.Context.get(), Options);
  } catch (...) {
    if (Kind.Type != AVMEDIA_TYPE_VIDEO) Kind.Language.clear();  // used up with the stream that failed
    throw;
  }
  if (Kind.Type == AVMEDIA_TYPE_VIDEO) Entry.Stream->sample_aspect_ratio = Entry.Codec->sample_aspect_ratio;
  SetLanguage(Entry.Stream, Kind.Language);
  Output.Streams.push_back(std::move(Entry));
}

}  // namespace

void TSession::NewVideoStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  TStreamKind kind{AVMEDIA_TYPE_VIDEO, 0, o.VideoCodecName, o.VideoStreamCopy, o.VideoDisable,
                   o.VideoBitstreamFilters, o.VideoCodecTag, o.VideoLanguage};
  TStreamKindConsumer consume(kind);
  struct TPixelFormatConsumer {
    int& Format;
    ~TPixelFormatConsumer() { Format = -1; }
  } consumePixelFormat{o.FramePixelFormat};

  const AVCodec* encoder = nullptr;
  TOutputStream entry = PrepareOutputStream(*this, kind, context, true, encoder);
  AVCodecContext* codec = entry.Codec.get();
  codec->thread_count = o.ThreadCount;

  AVCodecContext* videoTemplate = OptionContexts.CodecTemplates[0].get();
  if ((o.VideoGlobalHeader & 1) || (o.VideoGlobalHeader == 0 && (context->oformat->flags & AVFMT_GLOBALHEADER))) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (videoTemplate) videoTemplate->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (o.VideoGlobalHeader & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (videoTemplate) videoTemplate->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  if (entry.StreamCopy) {
    codec->sample_aspect_ratio = SampleAspect(o.FrameAspectRatio, o.FrameWidth, o.FrameHeight);
  } else {
    AVRational fps = o.FrameRate.Num ? AVRational{o.FrameRate.Num, o.FrameRate.Den} : AVRational{25, 1};
    CopyRecordedOptions(codec, videoTemplate, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyPrivateOptions(codec, o.EncoderPrivateOptions);
    if (encoder && encoder->supported_framerates && !o.ForceFps)
      fps = encoder->supported_framerates[ff::av_find_nearest_q_idx(fps, encoder->supported_framerates)];
    codec->time_base = {fps.den, fps.num};
    codec->framerate = fps;
    codec->width = o.FrameWidth;
    codec->height = o.FrameHeight;
    codec->sample_aspect_ratio = SampleAspect(o.FrameAspectRatio, o.FrameWidth, o.FrameHeight);
    codec->pix_fmt = static_cast<AVPixelFormat>(o.FramePixelFormat);
    FitPixelFormat(codec, encoder);
    if (o.IntraOnly) codec->gop_size = 0;
    if (o.VideoQScale != 0 || o.SameQuality) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = ClampToInt(kQp2Lambda * o.VideoQScale);
    }
    if (o.IntraMatrix) codec->intra_matrix = CopyMatrix(*o.IntraMatrix);
    if (o.InterMatrix) codec->inter_matrix = CopyMatrix(*o.InterMatrix);
    if (o.VideoRcOverride) ParseRcOverride(codec, *o.VideoRcOverride);
    if (codec->rc_initial_buffer_occupancy == 0)
      codec->rc_initial_buffer_occupancy = static_cast<int>(static_cast<int64_t>(codec->rc_buffer_size) * 3 / 4);
    codec->intra_dc_precision = static_cast<int>(std::clamp<int64_t>(int64_t{o.IntraDcPrecision} - 8, INT_MIN, INT_MAX));
    if (o.Psnr) codec->flags |= AV_CODEC_FLAG_PSNR;
    if (o.PassNumber == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
    if (o.PassNumber == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
  }
  AddPreparedStream(output, entry, o, kind);
}

void TSession::NewAudioStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  TStreamKind kind{AVMEDIA_TYPE_AUDIO, 1, o.AudioCodecName, o.AudioStreamCopy, o.AudioDisable,
                   o.AudioBitstreamFilters, o.AudioCodecTag, o.AudioLanguage};
  TStreamKindConsumer consume(kind);
  if (!o.AudioStreamCopy) SubstituteMissingEncoder(o.AudioCodecName, *this);

  const AVCodec* encoder = nullptr;
  TOutputStream entry = PrepareOutputStream(*this, kind, context, true, encoder);
  AVCodecContext* codec = entry.Codec.get();
  codec->thread_count = o.ThreadCount;
  if (context->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (auto& audioTemplate = OptionContexts.CodecTemplates[1]) audioTemplate->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  if (entry.StreamCopy) {
    ff::av_channel_layout_uninit(&codec->ch_layout);
    ff::av_channel_layout_default(&codec->ch_layout, o.AudioChannels);
    codec->sample_rate = o.AudioSampleRate;
  } else {
    CopyRecordedOptions(codec, OptionContexts.CodecTemplates[1].get(),
                        AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyPrivateOptions(codec, o.EncoderPrivateOptions);
    if (o.AudioQScale > -99999.0f) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = ClampToInt(kQp2Lambda * o.AudioQScale);
    }
    // The input's channel layout when it has as many channels as asked for, else the default one.
    AVChannelLayout layout{};
    if (o.AudioChannelLayout != 0) {
      layout.order = AV_CHANNEL_ORDER_NATIVE;
      layout.u.mask = static_cast<uint64_t>(o.AudioChannelLayout);
      layout.nb_channels = __builtin_popcountll(layout.u.mask);
    }
    ff::av_channel_layout_uninit(&codec->ch_layout);
    if (layout.nb_channels == o.AudioChannels && o.AudioChannels > 0)
      ff::av_channel_layout_copy(&codec->ch_layout, &layout);
    else
      ff::av_channel_layout_default(&codec->ch_layout, o.AudioChannels);
    codec->sample_fmt = static_cast<AVSampleFormat>(o.AudioSampleFormat);
    codec->sample_rate = o.AudioSampleRate;
    FitChannelLayout(this, codec, encoder);
    FitSampleFormat(codec, encoder);
    FitSampleRate(this, codec, encoder);
    FitUnlistedChannels(this, codec, encoder);
    FitAudioBitRate(this, codec, encoder);
  }
  codec->time_base = {1, codec->sample_rate > 0 ? codec->sample_rate : o.AudioSampleRate};
  AddPreparedStream(output, entry, o, kind);
}

void TSession::NewSubtitleStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  TStreamKind kind{AVMEDIA_TYPE_SUBTITLE, 3, o.SubtitleCodecName, o.SubtitleStreamCopy, o.SubtitleDisable,
                   o.SubtitleBitstreamFilters, o.SubtitleCodecTag, o.SubtitleLanguage};
  TStreamKindConsumer consume(kind);
  // Subtitles have no default encoder of the format: without a name there is none.
  const AVCodec* encoder = nullptr;
  TOutputStream entry = PrepareOutputStream(*this, kind, output.Context.get(), false, encoder);
  AddPreparedStream(output, entry, o, kind);
}

}  // namespace trevalo
