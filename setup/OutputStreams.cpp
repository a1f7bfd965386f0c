// Creating the streams of an output file: an encoded stream with its encoder
// and settings, or a stream whose packets are copied.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "setup/EncoderChoice.h"
#include "setup/Session.h"
#include "setup/StreamFitting.h"

namespace trevalo {
namespace {

// The library's quantiser-to-lambda factor.
constexpr float kQp2Lambda = FF_QP2LAMBDA;

// Float option values may be anything; the library fields are ints.
int ClampToInt(double Value) {
  if (!(Value == Value)) return 0;
  return static_cast<int>(std::clamp(Value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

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

// A stream asked to be copied when its source fits becomes a copy when the
// source's first packets decode; the request holds for this stream only.
bool TakeFittedCopy(TSession& Session, AVMediaType Type, int& CopyWhenSound, int& StreamCopy) {
  const bool asked = CopyWhenSound != 0;
  CopyWhenSound = 0;
  if (!asked || StreamCopy || Session.SoundCopySource(Type) < 0) return false;
  StreamCopy = 1;
  return true;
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

// Replaces a named encoder that this build lacks by its successor, and says
// so in the log. It is no warning of the file: every file of its kind gets the
// same, so it tells nothing about this one (the format listing names the
// encoder really used).
static void SubstituteMissingEncoder(std::optional<std::string>& Name, TSession& Session) {
  if (!Name) return;
  const std::string used = EncoderInUse(*Name);
  if (used.empty() || used == *Name) return;
  TFFLogger::Get().Log(
      &Session, llInfo,
      Format("The encoder %s is not available; the audio is coded with %s instead.", Name->c_str(), used.c_str()));
  Name = used;
}

void TSession::NewVideoStream(int OutputIndex) {
  auto& o = Options;
  TOutputFile& output = FOutputFiles.at(OutputIndex);
  AVFormatContext* context = output.Context.get();
  const bool fittedCopy = TakeFittedCopy(*this, AVMEDIA_TYPE_VIDEO, o.VideoCopyWhenSound, o.VideoStreamCopy);
  TStreamKind kind{AVMEDIA_TYPE_VIDEO, 0, o.VideoCodecName, o.VideoStreamCopy, o.VideoDisable,
                   o.VideoBitstreamFilters, o.VideoCodecTag, o.VideoLanguage};
  TStreamKindConsumer consume(kind);
  struct TPixelFormatConsumer {
    int& Format;
    ~TPixelFormatConsumer() { Format = -1; }
  } consumePixelFormat{o.FramePixelFormat};

  const AVCodec* encoder = nullptr;
  TOutputStream entry = PrepareOutputStream(*this, kind, context, true, encoder);
  entry.FittedCopy = fittedCopy;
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
  const bool fittedCopy = TakeFittedCopy(*this, AVMEDIA_TYPE_AUDIO, o.AudioCopyWhenSound, o.AudioStreamCopy);
  TStreamKind kind{AVMEDIA_TYPE_AUDIO, 1, o.AudioCodecName, o.AudioStreamCopy, o.AudioDisable,
                   o.AudioBitstreamFilters, o.AudioCodecTag, o.AudioLanguage};
  TStreamKindConsumer consume(kind);
  if (!o.AudioStreamCopy) SubstituteMissingEncoder(o.AudioCodecName, *this);

  const AVCodec* encoder = nullptr;
  TOutputStream entry = PrepareOutputStream(*this, kind, context, true, encoder);
  entry.FittedCopy = fittedCopy;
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