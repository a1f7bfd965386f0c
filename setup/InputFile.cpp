// Opening the input files of a session.
#include <algorithm>
#include <cmath>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "ffmpeg/InputOpen.h"

namespace trevalo {
namespace {

// The library's interrupt callback: non-zero ends a waiting read.
int SessionInterrupted(void* Session) { return static_cast<const TSession*>(Session)->Interrupted() ? 1 : 0; }

// Owns a dictionary of library options for the duration of one call.
struct TDictionary {
  // Stays null until the first Set; av_dict_set creates the dictionary then.
  AVDictionary* Dict = nullptr;
  // Frees the dictionary on every way out of OpenInputFile, the throws included.
  ~TDictionary() { ff::av_dict_free(&Dict); }
  void Set(const char* Key, const std::string& Value) { ff::av_dict_set(&Dict, Key, Value.c_str(), 0); }
};

// Millisecond clocks report 1000 pictures a second; nothing real goes faster.
bool PlausibleFrameRate(AVRational Rate) {
  // 30000/1001 (29.97) passes; 0/1, negative rates and 90000/1 fail.
  return Rate.num > 0 && Rate.den > 0 && static_cast<double>(Rate.num) / Rate.den <= 1000.0;
}

// Uses the stream's sample aspect when its numerator is set, else the codec's. Example: 720x576
// with 16/15 gives 720·16/15/576 = 1.333, and with no aspect gives 720/576 = 1.25.
float DisplayAspect(int Width, int Height, AVRational StreamSar, AVRational CodecSar) {
  const AVRational sar = StreamSar.num ? StreamSar : CodecSar;
  const double a = sar.den ? static_cast<double>(sar.num) / sar.den : 0.0;
  if (Width != 0 && Height != 0)
    return static_cast<float>(a != 0 ? Width * a / Height : static_cast<double>(Width) / Height);
  // Without a picture size, the aspect is returned as it is, or 4:3 when there is none.
  return a != 0 ? static_cast<float>(a) : 4.0f / 3.0f;
}

}  // namespace

// No name means no forced codec and returns null; an unknown name, a codec of the wrong media
// type, or an experimental codec while Strict is above FF_COMPLIANCE_EXPERIMENTAL throws.
const AVCodec* TSession::FindCodec(const std::optional<std::string>& Name, AVMediaType Type, bool Encoder,
                                   int Strict) const {
  if (!Name) return nullptr;
  const char* word = Encoder ? "encoder" : "decoder";
  const AVCodec* codec =
      Encoder ? ff::avcodec_find_encoder_by_name(Name->c_str()) : ff::avcodec_find_decoder_by_name(Name->c_str());
  if (!codec) throw FFmpegException(Format("Unknown %s '%s'", word, Name->c_str()));
  if (codec->type != Type) throw FFmpegException(Format("Invalid %s type '%s'", word, Name->c_str()));
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && Strict > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string text = Format(
        "%s '%s' is experimental and might produce bad results. Add '-strict experimental' if you want to use it.",
        word, codec->name);
    // Looks up the default codec for the same id, so the message can name a non-experimental
    // choice when there is one.
    const AVCodec* other = Encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      text += Format(" Or use the non experimental %s '%s'.", word, other->name);
    throw FFmpegException(text);
  }
  return codec;
}

// Flow: check capacity, force a format, build a context with recorded options and device
// parameters, force decoders, open, keep one program, probe, seek, read stream parameters into
// Options, then register the file. Any throw leaves FInputFiles unchanged.
void TSession::OpenInputFile(const std::string& FileName) {
  auto& o = Options;
  // Every way out of here consumes the per-file options.
  struct TConsume {
    // Resets the codec names and channel even when a step throws; the forced format, program id
    // and start time are cleared only at their own steps.
    TOptionState& O;
    ~TConsume() {
      O.VideoCodecName.reset();
      O.AudioCodecName.reset();
      O.SubtitleCodecName.reset();
      O.VideoChannel = 0;
    }
  } consume{o};

  // Checked before anything is allocated, so reaching the limit costs nothing.
  if (InputCount() >= Capacity()) throw FFmpegException(Format("max input files %d reached", Capacity()));

  // Forced format, for this file only.
  const AVInputFormat* format = nullptr;
  if (!o.ForcedFormatName.empty()) {
    format = ff::av_find_input_format(o.ForcedFormatName.c_str());
    if (!format) throw FFmpegException(Format("Unknown input format: \"%s\"", o.ForcedFormatName.c_str()));
    // Cleared so the next file is not forced into this format.
    o.ForcedFormatName.clear();
  }

  // The container with the recorded format options.
  TInputFile input;
  input.FileName = FileName;
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) throw FFmpegException(FormatErrorText(FileName, AVERROR(ENOMEM)));
  // Owns the context until it is handed to OpenInputContainer, so a throw from the decoder lookups
  // below frees it.
  TFormatContextPtr unopened(context);
  // Only options recorded on the format template that carry the decoding flag are copied.
  CopyRecordedOptions(context, OptionContexts.FormatTemplate.get(), AV_OPT_FLAG_DECODING_PARAM);
  // A stop reaches a read that waits on the network.
  context->interrupt_callback = {&SessionInterrupted, this};

  // What raw and device inputs need to know about the picture and the sound.
  TDictionary parameters;
  // The rate and size are passed only when both of their parts are positive.
  if (o.FrameRate.Num > 0 && o.FrameRate.Den > 0)
    parameters.Set("framerate", std::to_string(o.FrameRate.Num) + "/" + std::to_string(o.FrameRate.Den));
  if (o.FrameWidth > 0 && o.FrameHeight > 0)
    parameters.Set("video_size", std::to_string(o.FrameWidth) + "x" + std::to_string(o.FrameHeight));
  if (o.FramePixelFormat >= 0)
    if (const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.FramePixelFormat)))
      parameters.Set("pixel_format", name);
  // Sample rate and channel count are always passed, whatever their value.
  parameters.Set("sample_rate", std::to_string(o.AudioSampleRate));
  parameters.Set("channels", std::to_string(o.AudioChannels));
  if (o.VideoChannel) parameters.Set("channel", std::to_string(o.VideoChannel));
  if (o.VideoStandard) parameters.Set("standard", *o.VideoStandard);

  // Forced decoders.
  const auto decoderId = [&](const std::optional<std::string>& Name, AVMediaType Type, TMediaIndex Kind) {
    // Each kind takes its strictness from its own codec template, or 0 when that template is
    // missing.
    const AVCodecContext* kindTemplate = OptionContexts.CodecTemplates[Kind].get();
    const AVCodec* decoder = FindCodec(Name, Type, false, kindTemplate ? kindTemplate->strict_std_compliance : 0);
    return decoder ? decoder->id : AV_CODEC_ID_NONE;
  };
  context->video_codec_id = decoderId(o.VideoCodecName, AVMEDIA_TYPE_VIDEO, miVideo);
  context->audio_codec_id = decoderId(o.AudioCodecName, AVMEDIA_TYPE_AUDIO, miAudio);
  context->subtitle_codec_id = decoderId(o.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, miSubtitle);
  // PGMYUV compatibility overrides any forced video decoder.
  if (o.PgmyuvCompatibility) context->video_codec_id = AV_CODEC_ID_PGMYUV;

  // Open, through our own I/O for a local file.
  TOpenedInput opened;
  // Ownership of the context passes to the call from here on.
  const int result = OpenInputContainer(FileName, format, &parameters.Dict, unopened.release(), opened);
  if (result < 0) {
    std::string message = FormatErrorText(FileName, result);
    // A demuxer runs out of memory on a file when a size field in it claims
    // gigabytes: the file is damaged, the machine is not short of memory.
    if (result == AVERROR(ENOMEM))
      message += " to read it: a size field in the file claims more than a file of this kind can hold; "
                 "the file is probably damaged";
    throw FFmpegException(message);
  }
  input.Url = std::move(opened.Url);
  input.IO = std::move(opened.IO);
  input.Context = std::move(opened.Context);
  // From here on, context is the opened context owned by input.
  context = input.Context.get();

  // Program selection.
  if (o.ProgramId != 0) {
    bool found = false;
    // Every stream is discarded first; only the streams of programs with the id are enabled again,
    // and indexes past nb_streams are skipped.
    for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < context->nb_programs; ++p) {
      AVProgram* program = context->programs[p];
      if (program->id != o.ProgramId) {
        program->discard = AVDISCARD_ALL;
        continue;
      }
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        if (program->stream_index[k] < context->nb_streams)
          context->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found) throw FFmpegException("Specified program id not found");
    // Reset only once the program is found, so it applies to this file alone.
    o.ProgramId = 0;
  }

  // Probe the streams; the probe opens decoders.
  int probed;
  {
    // The guard is held only for the probe.
    TCodecLockGuard lock;
    probed = ff::avformat_find_stream_info(context, nullptr);
  }
  // A failed probe is fatal only at Verbose 0 or above; otherwise the file goes on with what
  // opening found.
  if (probed < 0 && o.Verbose >= 0) throw FFmpegException(Format("%s: could not find codec parameters", FileName.c_str()));

  // Start position.
  int64_t timestamp = o.StartTime;
  // Adds the container's start time: StartTime 5,000,000 µs and start_time 1,400,000 µs seek to
  // 6,400,000; on overflow StartTime alone is used.
  if (context->start_time != AV_NOPTS_VALUE && __builtin_add_overflow(timestamp, context->start_time, &timestamp))
    timestamp = o.StartTime;  // a start far beyond any file: seeking there fails anyway
  if (o.StartTime != 0) {
    // A failed seek is logged only at Verbose above 0; the timestamp still feeds TsOffset below.
    if (ff::av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && o.Verbose > 0)
      TFFLogger::Get().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f", FileName.c_str(),
                              static_cast<double>(timestamp) / 1000000.0);
    o.StartTime = 0;
  }

  // The streams' parameters become the defaults of the output.
  input.Streams.resize(context->nb_streams);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    TInputStream& entry = input.Streams[i];
    entry.Codec.reset(ff::avcodec_alloc_context3(nullptr));
    if (!entry.Codec || ff::avcodec_parameters_to_context(entry.Codec.get(), stream->codecpar) < 0)
      throw FFmpegException(FormatErrorText(FileName, AVERROR(ENOMEM)));
    AVCodecContext* codec = entry.Codec.get();
    // Each stream gets a fresh codec context filled from its parameters and carrying the stream's
    // time base.
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = o.ThreadCount;
    // Each stream writes its values into Options, so with two streams of one kind the last one's
    // values stay.
    switch (codec->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        CopyRecordedOptions(codec, OptionContexts.CodecTemplates[1].get(),
                            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // Only a native-order layout has a mask; any other order stores 0.
        o.AudioChannelLayout = codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                                   ? static_cast<int64_t>(codec->ch_layout.u.mask)
                                   : 0;
        o.AudioChannels = codec->ch_layout.nb_channels;
        o.AudioSampleRate = codec->sample_rate;
        o.AudioSampleFormat = codec->sample_fmt;
        if (o.AudioCodecName) entry.Decoder = ff::avcodec_find_decoder_by_name(o.AudioCodecName->c_str());
        if (o.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_VIDEO: {
        // A rate that damaged metadata made up (zero, negative, thousands a
        // second) is no rate: the pictures then keep their own times.
        for (AVRational* rate : {&stream->avg_frame_rate, &stream->r_frame_rate})
          if (!PlausibleFrameRate(*rate)) *rate = {0, 1};
        CopyRecordedOptions(codec, OptionContexts.CodecTemplates[0].get(),
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        o.FrameHeight = codec->height;
        o.FrameWidth = codec->width;
        o.FrameAspectRatio =
            DisplayAspect(codec->width, codec->height, stream->sample_aspect_ratio, codec->sample_aspect_ratio);
        // A missing pixel format becomes YUV420P, both in the codec and in FramePixelFormat.
        if (codec->pix_fmt == AV_PIX_FMT_NONE) codec->pix_fmt = AV_PIX_FMT_YUV420P;
        o.FramePixelFormat = codec->pix_fmt;
        const AVRational rfps = stream->r_frame_rate;
        // Each lowres level halves the size: 1920x1080 at level 1 gives 960x540; the shift is
        // capped at 31.
        if (codec->lowres > 0) {
          const int shift = std::min(codec->lowres, 31);
          o.FrameHeight >>= shift;
          o.FrameWidth >>= shift;
        }
        const AVRational average = stream->avg_frame_rate;
        // Logged only when both rates are valid and differ.
        if (average.num && average.den && rfps.num && rfps.den &&
            (average.num != rfps.num || average.den != rfps.den) && o.Verbose >= 0)
          TFFLogger::Get().LogFmt(
              this, llInfo,
              "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
              i, static_cast<double>(average.num) / average.den, average.num, average.den,
              static_cast<double>(rfps.num) / rfps.den, rfps.num, rfps.den);
        o.FrameRate = {rfps.num, rfps.den};
        if (o.VideoCodecName) entry.Decoder = ff::avcodec_find_decoder_by_name(o.VideoCodecName->c_str());
        // VideoDisable wins over VideoDiscard.
        if (o.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (o.VideoDiscard)
          stream->discard = static_cast<AVDiscard>(o.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_SUBTITLE:
        if (o.SubtitleCodecName) entry.Decoder = ff::avcodec_find_decoder_by_name(o.SubtitleCodecName->c_str());
        if (o.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        throw FFmpegException(Format("%s: stream %u is of a media type this program does not know", FileName.c_str(), i));
    }
  }

  // The longest input sets the expected duration.
  if (context->duration != AV_NOPTS_VALUE && context->duration > TotalDuration()) SetTotalDuration(context->duration);

  // Register.
  if (o.CopyTimestamps || __builtin_sub_overflow(o.InputTsOffset, timestamp, &input.TsOffset))
    input.TsOffset = o.InputTsOffset;
  // InputCount() before the push is this file's index.
  if (o.Verbose >= 0) ff::av_dump_format(context, InputCount(), FileName.c_str(), 0);  // the name, for people
  FInputFiles.push_back(std::move(input));
}

}  // namespace trevalo
