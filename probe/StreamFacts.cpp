// The probe's facts: a container's and its streams' records, read from a file
// the probe opens or from a container it borrows.
#include "probe/StreamFacts.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/FileIO.h"
#include "ffmpeg/LibraryNames.h"

namespace trevalo {
namespace {

struct TLibraryCheck {
  TLibraryKind Kind;
  const char* Message;
};

// The libraries a probe calls, in the order they are checked.
constexpr TLibraryCheck kProbeLibraries[] = {
    {TLibraryKind::lkAVCodec, "LibAVCodec not loaded."},
    {TLibraryKind::lkAVFormat, "LibAVFormat not loaded."},
    {TLibraryKind::lkAVUtil, "LibAVUtil not loaded."},
    {TLibraryKind::lkSwScale, "LibSwScale not loaded."},
};

// Throws on the first library, in table order, that is not loaded, directly and without logging,
// before any probe state changes.
void CheckLibraries() {
  for (const auto& check : kProbeLibraries)
    if (!TFFmpegLoader::Instance().Loaded(check.Kind)) throw FFmpegException(check.Message);
}

struct TStreamKindText {
  AVMediaType Type;
  const char* None;
  const char* Other;
};

// Texts for StreamOfKind: None when the file has no stream of the kind, Other formatted with the
// index asked for.
constexpr TStreamKindText kStreamKindTexts[] = {
    {AVMEDIA_TYPE_AUDIO, "no audio stream.", "stream #%d is not audio stream."},
    {AVMEDIA_TYPE_VIDEO, "no video stream.", "stream #%d is not video stream."},
};

// Only audio and video have texts; any other type trips the assertion and falls back to the audio
// entry.
const TStreamKindText& KindText(AVMediaType Type) {
  for (const auto& entry : kStreamKindTexts)
    if (entry.Type == Type) return entry;
  TRV_ASSERT(false, "", "AVProbe");
  return kStreamKindTexts[0];
}

// The leading number of a metadata value ("2009-05-01", "3/12"), or Default.
int LeadingNumber(const std::string& Text, int Default) {
  if (Text.empty()) return Default;
  char* end = nullptr;
  // strtol skips leading blanks and stops at the first non-digit, so the rest of the text is
  // ignored; without a leading number the result is Default.
  const long value = std::strtol(Text.c_str(), &end, 10);
  return end == Text.c_str() ? Default : static_cast<int>(value);
}

// Recording time in microseconds since 1970 from an ISO 8601 text, or Default.
int64_t ParseRecordingTime(const std::string& Text, int64_t Default) {
  int64_t time = 0;
  // With the duration flag 0 the library parses a date and time; an empty or unparsable text gives
  // Default.
  if (Text.empty() || ff::av_parse_time(&time, Text.c_str(), 0) < 0) return Default;
  return time;
}

}  // namespace

// Closes only the container, without the summary reset that Close does.
TCustomAVProbe::~TCustomAVProbe() { CloseContainer(); }

void TCustomAVProbe::Fail(int LibraryLevel, const std::string& Text) const {
  Trace(LibraryLevel, Text);
  throw FFmpegException(Text);
}

void TCustomAVProbe::Trace(int LibraryLevel, const std::string& Text) const {
  TFFLogger::Get().Log(this, LogLevelFromLibrary(LibraryLevel), Text);
}

// Closes whatever was loaded and opens the file into FOpened, pointing FContext at it only on
// success. Each failure closes again, so the probe is left empty.
void TCustomAVProbe::LoadFile(const std::string& FileName, const std::string& FormatName) {
  CheckLibraries();
  Close();

  const AVInputFormat* format = nullptr;
  if (!FormatName.empty()) {
    format = ff::av_find_input_format(FormatName.c_str());
    // A name the caller chose: told to the caller alone, not to the log.
    if (!format) throw FFmpegException(Format("Unknown input format: %s", FormatName.c_str()));
  }

  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) Fail(kLogError, FormatErrorText(FileName, AVERROR(ENOMEM)));
  AVDictionary* options = nullptr;
  const int opened = OpenInputContainer(FileName, format, &options, context, FOpened);
  // The options dictionary is freed whatever the outcome.
  ff::av_dict_free(&options);
  if (opened < 0) {
    Close();
    Fail(kLogError, FormatErrorText(FileName, opened));
  }
  FContext = FOpened.Context.get();

  int found;
  {
    // Finding the stream parameters opens decoders.
    TCodecLockGuard lock;
    found = ff::avformat_find_stream_info(FContext, nullptr);
  }
  if (found < 0) {
    Close();
    throw FFmpegException(Format("%s: could not find codec parameters", FileName.c_str()));
  }
  // FillSummary is virtual, so a derived probe fills its own facts too. The format name is kept
  // only after every step has succeeded.
  FillSummary();
  FFormatName = FormatName;
}

// FOpened stays empty after Close, so Borrowed() reports this container, and CloseContainer only
// forgets the pointer.
void TCustomAVProbe::Attach(AVFormatContext* Context) {
  CheckLibraries();
  Close();
  FContext = Context;
  FillSummary();
}

void TCustomAVProbe::CloseContainer() {
  // The container reads through the I/O, which must go after it.
  FOpened.Context.reset();
  FOpened.IO.reset();
  FOpened.Url.reset();
  FContext = nullptr;
}

// With FContext null, FillSummary resets every count and index to -1, in the derived class as
// well.
void TCustomAVProbe::Close() {
  FFormatName.clear();
  CloseContainer();
  FillSummary();
}

void TCustomAVProbe::FillSummary() {
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStream = FFirstVideoStream = FFirstSubtitleStream = -1;
  if (!FContext) return;

  // The I/O layer's size comes first. When it is unknown or 0, the size comes from the file system
  // if the URL names a regular file, with errors reported through ec rather than exceptions.
  const int64_t containerSize = FContext->pb ? ff::avio_size(FContext->pb) : -1;
  FFileSize = containerSize;
  if (containerSize <= 0) {
    std::error_code ec;
    const std::filesystem::path path(FileName());
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec) FFileSize = static_cast<int64_t>(size);
    }
  }
  FStreamCount = static_cast<int>(FContext->nb_streams);
  FProgramCount = static_cast<int>(FContext->nb_programs);
  // Counts start at 0 once a container is loaded. The post-increment compares the old count, so
  // the first stream of each kind sets its index. Example: video, audio, video gives
  // FFirstVideoStream 0, FFirstAudioStream 1 and FVideoStreamCount 2.
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    switch (FContext->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (FVideoStreamCount++ == 0) FFirstVideoStream = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (FAudioStreamCount++ == 0) FFirstAudioStream = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (FSubtitleStreamCount++ == 0) FFirstSubtitleStream = i;
        break;
      default:
        break;
    }
  }
}

std::string TCustomAVProbe::FileName() const {
  return FContext && FContext->url ? UrlToFileName(FContext->url) : std::string();
}

std::string TCustomAVProbe::InputFormatName() const {
  return FContext && FContext->iformat && FContext->iformat->name ? FContext->iformat->name : "";
}

// The record is reset before the check, so a probe with nothing loaded raises and leaves it at its
// defaults.
void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& Info) {
  Info = TFileStreamInfo{};
  if (!FContext) Fail(kLogWarning, kNotLoaded);
  const AVDictionary* metadata = FContext->metadata;
  auto text = [&](const char* Key) { return GetMetadataValue(metadata, Key, ""); };
  Info.StartTime = KnownOr(FContext->start_time, -1);
  Info.Duration = KnownOr(FContext->duration, -1);
  // The bit rate is truncated from the library's 64-bit value to int.
  Info.BitRate = static_cast<int>(FContext->bit_rate);
  // The library now keeps the recording time, year and track as metadata only.
  Info.Timestamp = ParseRecordingTime(text("creation_time"), 0);
  // The year comes from the year tag, else from the leading number of the date tag; it is 0 when
  // neither has one.
  Info.Year = LeadingNumber(text("year").empty() ? text("date") : text("year"), 0);
  Info.Track = LeadingNumber(text("track"), 0);
  // Each table entry names a text member of the record and the tag it is read from.
  for (const TMetadataTextField& field : kMetadataTextFields) Info.*field.Field = text(field.Tag);
  // Containers read by this library generation name the author "artist".
  if (Info.Author.empty()) Info.Author = text("artist");
  const AVInputFormat* format = FContext->iformat;  // static table
  if (format && format->long_name) Info.FormatLongName = format->long_name;
}

TStreamKind TCustomAVProbe::StreamKind(int Index) const {
  // Out-of-range indices give skOther rather than failing, unlike StreamOfKind.
  if (!FContext || Index < 0 || Index >= FStreamCount) return skOther;
  switch (FContext->streams[Index]->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: return skVideo;
    case AVMEDIA_TYPE_AUDIO: return skAudio;
    case AVMEDIA_TYPE_SUBTITLE: return skSubtitle;
    default: return skOther;
  }
}

std::string TCustomAVProbe::MetadataValue(const std::string& Key) const {
  return FContext ? GetMetadataValue(FContext->metadata, Key, "") : std::string();
}

// KindText runs first, so an unsupported kind asserts even with nothing loaded. A negative Index
// takes the first audio stream for audio and the first video stream otherwise. Example: Index 5 in
// a file of 3 streams raises "stream index #5 is invalid."
AVStream& TCustomAVProbe::StreamOfKind(int Index, AVMediaType Type) {
  const TStreamKindText& texts = KindText(Type);
  if (!FContext) Fail(kLogWarning, kNotLoaded);
  if (Index < 0) {
    Index = Type == AVMEDIA_TYPE_AUDIO ? FFirstAudioStream : FFirstVideoStream;
    if (Index < 0) Fail(kLogError, texts.None);
  } else if (Index >= FStreamCount) {
    Fail(kLogError, Format("stream index #%d is invalid.", Index));
  } else if (FContext->streams[Index]->codecpar->codec_type != Type) {
    Fail(kLogError, Format(texts.Other, Index));
  }
  return *FContext->streams[Index];
}

namespace {

// The facts that audio and video streams share.
void FillCommonStreamInfo(AVStream& Stream, TCommonStreamInfo& Info) {
  Info.Language = GetMetadataValue(Stream.metadata, "language", "");
  Info.CodecName = CodecDisplayName(Stream.codecpar, false);
  if (const AVCodecDescriptor* codec = ff::avcodec_descriptor_get(Stream.codecpar->codec_id)) {  // static table
    Info.CodecShortName = codec->name;
    if (codec->long_name) Info.CodecLongName = codec->long_name;
  }
  // A stream without a usable time base gets one, so that nothing divides by zero.
  if (Stream.time_base.den == 0) {
    // The zero denominator is replaced in the stream itself by the numerator, or by 1 when both
    // are 0: 1/0 becomes 1/1 and 0/0 becomes 0/1.
    Stream.time_base.den = Stream.time_base.num;
    if (Stream.time_base.den == 0) Stream.time_base.den = 1;
  }
  // Times stay in the stream's time base, with microsecond copies only when known. Example:
  // duration 900000 at 1/90000 gives DurationUs 10000000.
  Info.StartTime = KnownOr(Stream.start_time, -1);
  Info.Duration = KnownOr(Stream.duration, -1);
  if (Stream.start_time != AV_NOPTS_VALUE)
    Info.StartTimeUs = ff::av_rescale_q(Stream.start_time, Stream.time_base, AV_TIME_BASE_Q);
  if (Stream.duration != AV_NOPTS_VALUE)
    Info.DurationUs = ff::av_rescale_q(Stream.duration, Stream.time_base, AV_TIME_BASE_Q);
  Info.BitRate = static_cast<int>(Stream.codecpar->bit_rate);
}

}  // namespace

void TCustomAVProbe::GetAudioStreamInfo(int Index, TAudioStreamInfo& Info) {
  Info = TAudioStreamInfo{};
  AVStream& stream = StreamOfKind(Index, AVMEDIA_TYPE_AUDIO);
  FillCommonStreamInfo(stream, Info);
  const AVCodecParameters& codec = *stream.codecpar;
  Info.Channels = codec.ch_layout.nb_channels;
  Info.SampleRate = codec.sample_rate;
  Info.SampleFormat = codec.format;
}

void TCustomAVProbe::GetVideoStreamInfo(int Index, TVideoStreamInfo& Info) {
  Info = TVideoStreamInfo{};
  AVStream& stream = StreamOfKind(Index, AVMEDIA_TYPE_VIDEO);
  FillCommonStreamInfo(stream, Info);
  const AVCodecParameters& codec = *stream.codecpar;
  Info.Height = codec.height;
  Info.Width = codec.width;
  // The display aspect is width times pixel aspect over height; it stays -1 when the height is not
  // positive. Example: 720x576 at 16/15 gives 768/576, about 1.333.
  if (codec.height > 0) {
    // An unknown sample aspect ratio (0/1) means square pixels.
    const AVRational sar = codec.sample_aspect_ratio;
    const double pixelAspect = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
    Info.DisplayAspectRatio = static_cast<float>(codec.width * pixelAspect / codec.height);
  }
  Info.PixelFormat = codec.format;
  // The frame rate is the stream's r_frame_rate, copied as a fraction.
  Info.FrameRateNum = stream.r_frame_rate.num;
  Info.FrameRateDen = stream.r_frame_rate.den;
}

// GetFileStreamInfo raises first when nothing is loaded. Video and audio facts come only from the
// first stream of each kind, and only when one exists; unknown profiles and levels are reported as
// -1.
TProbedSource DescribeLoadedFile(TCustomAVProbe& Probe) {
  TProbedSource source;
  source.FileName = Probe.FileName();
  source.FormatName = Probe.FormatName();
  TFileStreamInfo file;
  Probe.GetFileStreamInfo(file);
  source.Duration = file.Duration;
  source.FileSize = Probe.FileSize();
  if (Probe.FirstVideoStream() >= 0) {
    TVideoStreamInfo video;
    Probe.GetVideoStreamInfo(-1, video);
    source.VideoBitRate = video.BitRate;
    source.HasVideo = true;
    source.Width = video.Width;
    source.Height = video.Height;
    source.FrameRateNum = video.FrameRateNum;
    source.FrameRateDen = video.FrameRateDen;
    source.VideoStreams = Probe.VideoStreamCount();
    if (const AVFormatContext* context = Probe.Context()) {
      const AVCodecParameters& par = *context->streams[Probe.FirstVideoStream()]->codecpar;
      source.VideoCodec = ff::avcodec_get_name(par.codec_id);
      source.VideoProfile = par.profile == FF_PROFILE_UNKNOWN ? -1 : par.profile;
      source.VideoLevel = par.level == FF_LEVEL_UNKNOWN ? -1 : par.level;
    }
  }
  if (Probe.FirstAudioStream() >= 0) {
    TAudioStreamInfo audio;
    Probe.GetAudioStreamInfo(-1, audio);
    source.HasAudio = true;
    source.AudioBitRate = audio.BitRate;
    source.AudioSampleRate = audio.SampleRate;
    source.AudioChannels = audio.Channels;
    source.AudioStreams = Probe.AudioStreamCount();
    if (const AVFormatContext* context = Probe.Context()) {
      const AVCodecParameters& par = *context->streams[Probe.FirstAudioStream()]->codecpar;
      source.AudioCodec = ff::avcodec_get_name(par.codec_id);
      source.AudioProfile = par.profile == FF_PROFILE_UNKNOWN ? -1 : par.profile;
    }
  }
  return source;
}

}  // namespace trevalo
