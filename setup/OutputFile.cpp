// Opening the output files of a session and creating their streams.
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "engine/Exceptions.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegLogger.h"
#include "setup/EngineUtils.h"
#include "transcoder/StreamFitting.h"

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

// Adds a stream with the id that option "streamid" asked for. Failing, it
// frees the codec name (and language) given for the stream, as if it had been used.
AVStream* AddOutputStream(AVFormatContext* Context, const TOptionState& Options,
                          std::optional<std::string>& CodecName, std::string* Language) {
  AVStream* stream = Context->nb_streams < kMaxStreams ? ff::avformat_new_stream(Context, nullptr) : nullptr;
  if (!stream) {
    CodecName.reset();
    if (Language) Language->clear();
    throw FFmpegException("Could not alloc stream");
  }
  stream->id = Options.StreamIdMap[stream->index];
  return stream;
}

// Gives an encoder those of the kept private options that it has.
void ApplyPrivateOptions(AVCodecContext* Codec, const std::vector<std::pair<std::string, std::string>>& Options,
                         const void* Sender) {
  if (!Codec->priv_data) return;
  for (const auto& [name, value] : Options) {
    if (!ff::av_opt_find(Codec->priv_data, name.c_str(), nullptr, 0, 0)) continue;
    if (ff::av_opt_set(Codec->priv_data, name.c_str(), value.c_str(), 0) < 0)
      TFFLogger::Get().LogFmt(Sender, llError, "Invalid value \"%s\" for option \"%s\"", value.c_str(), name.c_str());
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

void TCustomFFmpeg::CheckInputStreamTypes(bool Join, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) const {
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
        default: throw FFmpegException("invalid codec_type of input file");
      }
    }
  }
}

// Replaces a named encoder that this build lacks by its successor.
static void SubstituteMissingEncoder(std::optional<std::string>& Name, const void* Sender) {
  if (!Name || ff::avcodec_find_encoder_by_name(Name->c_str())) return;
  for (const auto& entry : kEncoderSuccessors) {
    if (*Name == entry.Missing && ff::avcodec_find_encoder_by_name(entry.Successor)) {
      TFFLogger::Get().LogFmt(Sender, llWarning, "Encoder '%s' is not available, using '%s' instead", entry.Missing,
                              entry.Successor);
      Name = entry.Successor;
      return;
    }
  }
}

int TCustomFFmpeg::OpenOutputFile(const std::string& FileName, bool Join) {
  auto& o = Options;
  if (FJoinMode) {
    SetLastError("Cannot join more than one output file.");
    return -1;
  }
  if (OutputCount() >= Capacity()) {
    SetLastError(Format("max output files %d reached", Capacity()));
    return -1;
  }
  o.VideoFiltersInUse = !o.VideoFilters.empty();

  TOutputFile output;
  output.FileName = FileName;
  output.Context.reset(ff::avformat_alloc_context());
  if (!output.Context) throw FFmpegException("avformat_alloc_context failed");
  AVFormatContext* context = output.Context.get();
  const std::string url = FileNameToUrl(FileName);

  const AVOutputFormat* format = nullptr;
  if (!o.ForcedFormatName.empty()) {
    format = ff::av_guess_format(o.ForcedFormatName.c_str(), nullptr, nullptr);
    if (!format) {
      SetLastError(Format("Requested output format '%s' is not a suitable output format", o.ForcedFormatName.c_str()));
      return -1;
    }
    o.ForcedFormatName.clear();
  } else {
    format = ff::av_guess_format(nullptr, FileName.c_str(), nullptr);
    if (!format) {
      SetLastError(Format("Unable to find a suitable output format for '%s'", FileName.c_str()));
      return -1;
    }
  }
  context->oformat = format;
  context->url = ff::av_strdup(url.c_str());

  // Which streams the file gets.
  bool useVideo = o.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || o.VideoCodecName;
  bool useAudio = o.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || o.AudioCodecName;
  bool useSubtitle = o.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || o.SubtitleCodecName;
  if (InputCount() > 0) {
    bool hasVideo, hasAudio, hasSubtitle;
    try {
      CheckInputStreamTypes(Join, hasVideo, hasAudio, hasSubtitle);
    } catch (const std::exception& e) {
      SetLastError(Format("check_audio_video_sub_inputs fail: %s", e.what()));
      return -1;
    }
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
    SetLastError(Text);
    FOutputFiles.pop_back();
    return -1;
  };
  const std::pair<bool, std::pair<const char*, void (TCustomFFmpeg::*)(int)>> creations[] = {
      {useVideo && !o.VideoDisable, {"new_video_stream fail: %s", &TCustomFFmpeg::NewVideoStream}},
      {useAudio, {"new_audio_stream fail: %s", &TCustomFFmpeg::NewAudioStream}},
      {useSubtitle, {"new_subtitle_stream fail: %s", &TCustomFFmpeg::NewSubtitleStream}}};
  for (const auto& [wanted, creation] : creations) {
    if (!wanted) continue;
    try {
      (this->*creation.second)(index);
    } catch (const std::exception& e) {
      return fail(Format(creation.first, e.what()));
    }
  }

  // File-level metadata, the last pair given first.
  if (o.RecordTimestamp != 0)
    ff::av_dict_set(&context->metadata, "creation_time", CreationTime(o.RecordTimestamp).c_str(), 0);
  for (auto it = o.Metadata.rbegin(); it != o.Metadata.rend(); ++it)
    ff::av_dict_set(&context->metadata, it->first.c_str(), it->second.c_str(), 0);
  o.Metadata.clear();

  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(FileName.c_str()))
    return fail(FormatErrorText(FileName, AVERROR(EDOM)));

  TOutputFile& registered = FOutputFiles.back();
  if (!(format->flags & AVFMT_NOFILE)) {
    int error = 0;
    registered.IO = TFileIO::Open(url, AVIO_FLAG_WRITE, error);
    if (!registered.IO) return fail(FormatErrorText(FileName, error));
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

void TCustomFFmpeg::NewVideoStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  // Whatever happens below consumes the video stream's options.
  struct TConsume {
    TOptionState& O;
    ~TConsume() {
      O.VideoDisable = false;
      O.VideoCodecName.reset();
      O.VideoStreamCopy = 0;
      O.FramePixelFormat = -1;
    }
  } consume{o};

  TOutputStream entry;
  entry.BitstreamFilters = std::move(o.VideoBitstreamFilters);
  o.VideoBitstreamFilters.clear();

  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!o.VideoStreamCopy) {
    if (o.VideoCodecName) {
      if (!FindCodec(o.VideoCodecName, AVMEDIA_TYPE_VIDEO, true, Strictness(OptionContexts.CodecTemplates[0]), id,
                     &encoder))
        throw FFmpegException(LastError());
      entry.Encoder = encoder;
    } else {
      id = ff::av_guess_codec(context->oformat, nullptr, context->url, nullptr, AVMEDIA_TYPE_VIDEO);
      encoder = ff::avcodec_find_encoder(id);
    }
  }
  entry.Codec.reset(ff::avcodec_alloc_context3(encoder));
  if (!entry.Codec) throw FFmpegException("Could not alloc stream");
  AVCodecContext* codec = entry.Codec.get();
  codec->codec_type = AVMEDIA_TYPE_VIDEO;
  codec->thread_count = o.ThreadCount;
  if (o.VideoCodecTag) codec->codec_tag = o.VideoCodecTag;

  AVCodecContext* videoTemplate = OptionContexts.CodecTemplates[0].get();
  if ((o.VideoGlobalHeader & 1) || (o.VideoGlobalHeader == 0 && (context->oformat->flags & AVFMT_GLOBALHEADER))) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (videoTemplate) videoTemplate->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (o.VideoGlobalHeader & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (videoTemplate) videoTemplate->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  if (o.VideoStreamCopy) {
    entry.StreamCopy = true;
    codec->sample_aspect_ratio = SampleAspect(o.FrameAspectRatio, o.FrameWidth, o.FrameHeight);
  } else {
    AVRational fps = o.FrameRate.Num ? AVRational{o.FrameRate.Num, o.FrameRate.Den} : AVRational{25, 1};
    codec->codec_id = id;
    CopyRecordedOptions(codec, videoTemplate, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyPrivateOptions(codec, o.EncoderPrivateOptions, this);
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
  // The stream itself comes last, so that a failure above leaves the file as it was.
  entry.Stream = AddOutputStream(context, o, o.VideoCodecName, nullptr);
  entry.Stream->sample_aspect_ratio = codec->sample_aspect_ratio;
  SetLanguage(entry.Stream, o.VideoLanguage);
  output.Streams.push_back(std::move(entry));
}

void TCustomFFmpeg::NewAudioStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  struct TConsume {
    TOptionState& O;
    ~TConsume() {
      O.AudioDisable = false;
      O.AudioCodecName.reset();
      O.AudioStreamCopy = 0;
    }
  } consume{o};

  TOutputStream entry;
  entry.BitstreamFilters = std::move(o.AudioBitstreamFilters);
  o.AudioBitstreamFilters.clear();

  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!o.AudioStreamCopy) {
    SubstituteMissingEncoder(o.AudioCodecName, this);
    if (o.AudioCodecName) {
      if (!FindCodec(o.AudioCodecName, AVMEDIA_TYPE_AUDIO, true, Strictness(OptionContexts.CodecTemplates[1]), id,
                     &encoder))
        throw FFmpegException(LastError());
      entry.Encoder = encoder;
    } else {
      id = ff::av_guess_codec(context->oformat, nullptr, context->url, nullptr, AVMEDIA_TYPE_AUDIO);
      encoder = ff::avcodec_find_encoder(id);
    }
  }
  entry.Codec.reset(ff::avcodec_alloc_context3(encoder));
  if (!entry.Codec) throw FFmpegException("Could not alloc stream");
  AVCodecContext* codec = entry.Codec.get();
  codec->codec_type = AVMEDIA_TYPE_AUDIO;
  codec->thread_count = o.ThreadCount;
  if (o.AudioCodecTag) codec->codec_tag = o.AudioCodecTag;
  if (context->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (auto& audioTemplate = OptionContexts.CodecTemplates[1]) audioTemplate->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  if (o.AudioStreamCopy) {
    entry.StreamCopy = true;
    ff::av_channel_layout_uninit(&codec->ch_layout);
    ff::av_channel_layout_default(&codec->ch_layout, o.AudioChannels);
    codec->sample_rate = o.AudioSampleRate;
  } else {
    CopyRecordedOptions(codec, OptionContexts.CodecTemplates[1].get(),
                        AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ApplyPrivateOptions(codec, o.EncoderPrivateOptions, this);
    codec->codec_id = id;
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
    FitSampleFormat(codec, encoder);
    FitSampleRate(this, codec, encoder);
  }
  codec->time_base = {1, codec->sample_rate > 0 ? codec->sample_rate : o.AudioSampleRate};
  entry.Stream = AddOutputStream(context, o, o.AudioCodecName, &o.AudioLanguage);
  SetLanguage(entry.Stream, o.AudioLanguage);
  output.Streams.push_back(std::move(entry));
}

void TCustomFFmpeg::NewSubtitleStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  struct TConsume {
    TOptionState& O;
    ~TConsume() {
      O.SubtitleDisable = false;
      O.SubtitleCodecName.reset();
      O.SubtitleStreamCopy = 0;
    }
  } consume{o};

  TOutputStream entry;
  entry.BitstreamFilters = std::move(o.SubtitleBitstreamFilters);
  o.SubtitleBitstreamFilters.clear();

  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!o.SubtitleStreamCopy &&
      !FindCodec(o.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true, Strictness(OptionContexts.CodecTemplates[3]), id,
                 &encoder))
    throw FFmpegException(LastError());
  entry.Codec.reset(ff::avcodec_alloc_context3(encoder));
  if (!entry.Codec) throw FFmpegException("Could not alloc stream");
  AVCodecContext* codec = entry.Codec.get();
  codec->codec_type = AVMEDIA_TYPE_SUBTITLE;
  codec->codec_id = id;
  if (o.SubtitleCodecTag) codec->codec_tag = o.SubtitleCodecTag;
  if (o.SubtitleStreamCopy)
    entry.StreamCopy = true;
  else
    entry.Encoder = encoder;
  entry.Stream = AddOutputStream(context, o, o.SubtitleCodecName, &o.SubtitleLanguage);
  SetLanguage(entry.Stream, o.SubtitleLanguage);
  output.Streams.push_back(std::move(entry));
}

}  // namespace trevalo
