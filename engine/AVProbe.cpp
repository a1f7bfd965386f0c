/*
 * Wraps a media container opened through the FFmpeg libraries in a probe that reports the
 * container's streams and metadata and decodes pictures from its video streams. LoadFile or Attach
 * sets the container and then FillSummary counts the streams. The Get…StreamInfo methods and
 * DescribeLoadedFile read those counts and the streams' codec parameters. TAVProbe adds a seek,
 * stream selection and a send/receive decode loop that copies each decoded picture into one
 * reusable aligned buffer. CopyToBitmap then converts the stored picture. Failures are logged and
 * kept as the last error; missing libraries and seeks on a borrowed container throw
 * FFmpegException.
 */
#include "engine/AVProbe.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"
#include "ffmpeg/FileIO.h"

namespace trevalo {
namespace {

// Library log levels given to Report and Trace, which turn them into the logger's own levels
// through LogLevelFromLibrary.
constexpr int kLogError = AV_LOG_ERROR;      // 16
constexpr int kLogWarning = AV_LOG_WARNING;  // 24
constexpr int kLogInfo = AV_LOG_INFO;        // 32
constexpr int kLogDebug = AV_LOG_DEBUG;      // 48

// Messages shared by several methods, logged and, through Report, kept as the last error.
constexpr const char* kNotLoaded = "file not loaded.";
constexpr const char* kReadOnly = "file cannot be seeked, handle is readonly.";
constexpr const char* kEndOfStream = "stream eof reached.";

// Alignment of the rows of the stored picture, so that the scaler reads aligned data.
constexpr int kPictureAlign = 32;

// Pairs a library with the exception text thrown when that library is not loaded.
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

// Throws for the first library in kProbeLibraries that is not loaded, so a probe never calls into
// a missing library.
void CheckLibraries() {
  for (const auto& check : kProbeLibraries)
    if (!TFFmpegLoader::Instance().Loaded(check.Kind)) throw FFmpegException(check.Message);
}

struct TStreamKindText {
  AVMediaType Type;
  const char* None;
  const char* Other;
};

// Texts for StreamOfKind: None when the file has no stream of the kind, Other (formatted with the
// index) when the chosen stream is of another kind.
constexpr TStreamKindText kStreamKindTexts[] = {
    {AVMEDIA_TYPE_AUDIO, "no audio stream.", "stream #%d is not audio stream."},
    {AVMEDIA_TYPE_VIDEO, "no video stream.", "stream #%d is not video stream."},
};

// Only audio and video have texts; any other type fails the assertion and falls back to the audio
// entry.
const TStreamKindText& KindText(AVMediaType Type) {
  for (const auto& entry : kStreamKindTexts)
    if (entry.Type == Type) return entry;
  TRV_ASSERT(false, "", "AVProbe");
  return kStreamKindTexts[0];
}

// The image file demuxer reads one still picture (the file itself), which has
// no position to seek to and gives the same picture every time.
bool IsStillImageFormat(const AVInputFormat* Format) {
  // A null format or a format without a name counts as not a still image.
  return Format && Format->name && std::string_view(Format->name) == "image2";
}

// Maps the library's "no timestamp" value to the caller's Unknown, for example -1 for a missing
// start time.
int64_t KnownOr(int64_t Value, int64_t Unknown) { return Value == AV_NOPTS_VALUE ? Unknown : Value; }

// The leading number of a metadata value ("2009-05-01", "3/12"), or Default.
int LeadingNumber(const std::string& Text, int Default) {
  if (Text.empty()) return Default;
  char* end = nullptr;
  // strtol skips leading blanks and stops at the first non-digit, so "2009-05-01" gives 2009 and
  // "3/12" gives 3; with no digits at all, end stays at the start and Default is returned.
  const long value = std::strtol(Text.c_str(), &end, 10);
  return end == Text.c_str() ? Default : static_cast<int>(value);
}

// Recording time in microseconds since 1970 from an ISO 8601 text, or Default.
int64_t ParseRecordingTime(const std::string& Text, int64_t Default) {
  int64_t time = 0;
  // With the duration flag 0, av_parse_time reads Text as a date and time; a negative result means
  // it could not be read.
  if (Text.empty() || ff::av_parse_time(&time, Text.c_str(), 0) < 0) return Default;
  return time;
}

// Widens to long long so that a "%lld" format matches the argument on every platform.
std::string FormatInt64(const char* Fmt, int64_t Value) { return Format(Fmt, static_cast<long long>(Value)); }

}  // namespace

// ---- TCustomAVProbe ---------------------------------------------------------

TCustomAVProbe::~TCustomAVProbe() { CloseContainer(); }

// Unlike Trace, Report also keeps Text as the last error, so callers can read why a call failed.
void TCustomAVProbe::Report(int LibraryLevel, const std::string& Text) {
  FLastError = Text;
  TFFLogger::Get().Log(this, LogLevelFromLibrary(LibraryLevel), Text);
}

void TCustomAVProbe::Trace(int LibraryLevel, const std::string& Text) const {
  TFFLogger::Get().Log(this, LogLevelFromLibrary(LibraryLevel), Text);
}

// Returns false on any failure, leaving the probe closed; missing libraries throw instead. An
// empty FormatName lets the library detect the format.
bool TCustomAVProbe::LoadFile(const std::string& FileName, const std::string& FormatName) {
  CheckLibraries();
  Close();

  const AVInputFormat* format = nullptr;
  if (!FormatName.empty()) {
    format = ff::av_find_input_format(FormatName.c_str());
    if (!format) {
      SetLastError(Format("Unknown input format: %s", FormatName.c_str()));
      return false;
    }
  }

  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) {
    Report(kLogError, FormatErrorText(FileName, AVERROR(ENOMEM)));
    return false;
  }
  AVDictionary* options = nullptr;
  // FOpened takes ownership of the opened container together with the I/O and URL it reads
  // through; the options dictionary is freed whatever the result.
  const int opened = OpenInputContainer(FileName, format, &options, context, FOpened);
  ff::av_dict_free(&options);
  if (opened < 0) {
    Report(kLogError, FormatErrorText(FileName, opened));
    Close();
    return false;
  }
  // FContext only points into FOpened, which owns the container and frees it in CloseContainer.
  FContext = FOpened.Context.get();

  int found;
  {
    // Finding the stream parameters opens decoders.
    TCodecLockGuard lock;
    found = ff::avformat_find_stream_info(FContext, nullptr);
  }
  if (found < 0) {
    SetLastError(Format("%s: could not find codec parameters", FileName.c_str()));
    Close();
    return false;
  }
  FillSummary();
  // Set only after success, because the Close at the start cleared it.
  FFormatName = FormatName;
  return true;
}

// The attached context is not stored in FOpened, so CloseContainer drops the pointer without
// freeing it; FFormatName stays empty.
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

// Clears the container and then refills the summary, which sets every count and index back to -1.
void TCustomAVProbe::Close() {
  FFormatName.clear();
  CloseContainer();
  FillSummary();
}

// Sets -1 everywhere first, so without a container every count and first index reads -1, while a
// loaded file with no stream of a kind reads count 0 and index -1.
void TCustomAVProbe::FillSummary() {
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStream = FFirstVideoStream = FFirstSubtitleStream = -1;
  if (!FContext) return;

  const int64_t containerSize = FContext->pb ? ff::avio_size(FContext->pb) : -1;
  FFileSize = containerSize;
  // When the I/O cannot tell the size, the size of the local file named by the URL is taken; the
  // error_code overloads keep a missing or unreadable file from throwing.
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
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  // Each kind's count is post-incremented, so the first stream seen of a kind sets its first
  // index: streams audio, video, audio give audio count 2 with first index 0, and video count 1
  // with first index 1.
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

// Info is reset first, so an unloaded probe leaves all fields at their defaults.
void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& Info) {
  Info = TFileStreamInfo{};
  if (!FContext) {
    Report(kLogWarning, kNotLoaded);
    return;
  }
  const AVDictionary* metadata = FContext->metadata;
  auto text = [&](const char* Key) { return GetMetadataValue(metadata, Key, ""); };
  Info.StartTime = KnownOr(FContext->start_time, -1);
  Info.Duration = KnownOr(FContext->duration, -1);
  Info.BitRate = static_cast<int>(FContext->bit_rate);
  // The library now keeps the recording time, year and track as metadata only.
  Info.Timestamp = ParseRecordingTime(text("creation_time"), 0);
  // "year" is preferred and "date" is the fallback; only the leading number is kept, so
  // "2009-05-01" gives 2009.
  Info.Year = LeadingNumber(text("year").empty() ? text("date") : text("year"), 0);
  Info.Track = LeadingNumber(text("track"), 0);
  Info.Title = text("title");
  // Containers read by this library generation name the author "artist".
  Info.Author = text("author").empty() ? text("artist") : text("author");
  Info.Copyright = text("copyright");
  Info.Comment = text("comment");
  Info.Album = text("album");
  Info.Genre = text("genre");
}

// A negative Index picks the first stream of the kind found by FillSummary; a given Index must be
// below the stream count and of Type. Each failure is reported and yields nullptr.
AVStream* TCustomAVProbe::StreamOfKind(int Index, AVMediaType Type) {
  const TStreamKindText& texts = KindText(Type);
  if (!FContext) {
    Report(kLogWarning, kNotLoaded);
    return nullptr;
  }
  if (Index < 0) {
    Index = Type == AVMEDIA_TYPE_AUDIO ? FFirstAudioStream : FFirstVideoStream;
    if (Index < 0) {
      Report(kLogError, texts.None);
      return nullptr;
    }
  } else if (Index >= FStreamCount) {
    Report(kLogError, Format("stream index #%d is invalid.", Index));
    return nullptr;
  } else if (FContext->streams[Index]->codecpar->codec_type != Type) {
    Report(kLogError, Format(texts.Other, Index));
    return nullptr;
  }
  return FContext->streams[Index];
}

namespace {

// The facts that audio and video streams share.
template <typename TInfo>
void FillCommonStreamInfo(AVStream& Stream, TInfo& Info) {
  // Changes the stream itself as well as Info: a zero time base denominator is replaced below.
  Info.Language = GetMetadataValue(Stream.metadata, "language", "");
  Info.CodecName = CodecDisplayName(Stream.codecpar, false);
  // A stream without a usable time base gets one, so that nothing divides by zero.
  if (Stream.time_base.den == 0) {
    // The denominator takes the numerator's value, so 5/0 becomes 5/5; 0/0 becomes 0/1.
    Stream.time_base.den = Stream.time_base.num;
    if (Stream.time_base.den == 0) Stream.time_base.den = 1;
  }
  Info.StartTime = KnownOr(Stream.start_time, -1);
  Info.Duration = KnownOr(Stream.duration, -1);
  // Converts from stream ticks to microseconds: 90000 ticks at 1/90000 give 1,000,000. Unknown
  // times keep Info's defaults.
  if (Stream.start_time != AV_NOPTS_VALUE)
    Info.StartTimeUs = ff::av_rescale_q(Stream.start_time, Stream.time_base, AV_TIME_BASE_Q);
  if (Stream.duration != AV_NOPTS_VALUE)
    Info.DurationUs = ff::av_rescale_q(Stream.duration, Stream.time_base, AV_TIME_BASE_Q);
  Info.BitRate = static_cast<int>(Stream.codecpar->bit_rate);
}

}  // namespace

// An unusable Index leaves Info at its defaults after StreamOfKind has reported why.
void TCustomAVProbe::GetAudioStreamInfo(int Index, TAudioStreamInfo& Info) {
  Info = TAudioStreamInfo{};
  AVStream* stream = StreamOfKind(Index, AVMEDIA_TYPE_AUDIO);
  if (!stream) return;
  FillCommonStreamInfo(*stream, Info);
  const AVCodecParameters& codec = *stream->codecpar;
  Info.Channels = codec.ch_layout.nb_channels;
  Info.SampleRate = codec.sample_rate;
  Info.SampleFormat = codec.format;
}

void TCustomAVProbe::GetVideoStreamInfo(int Index, TVideoStreamInfo& Info) {
  Info = TVideoStreamInfo{};
  AVStream* stream = StreamOfKind(Index, AVMEDIA_TYPE_VIDEO);
  if (!stream) return;
  FillCommonStreamInfo(*stream, Info);
  const AVCodecParameters& codec = *stream->codecpar;
  Info.Height = codec.height;
  Info.Width = codec.width;
  // Display aspect is width times pixel aspect over height: 720x576 with a 16/15 sample ratio
  // gives 768/576, about 1.333. A zero height leaves the default.
  if (codec.height > 0) {
    // An unknown sample aspect ratio (0/1) means square pixels.
    const AVRational sar = codec.sample_aspect_ratio;
    const double pixelAspect = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
    Info.DisplayAspectRatio = static_cast<float>(codec.width * pixelAspect / codec.height);
  }
  Info.PixelFormat = codec.format;
  // r_frame_rate is the library's guess of the stream's base frame rate, kept as a fraction.
  Info.FrameRateNum = stream->r_frame_rate.num;
  Info.FrameRateDen = stream->r_frame_rate.den;
}

// ---- TAVProbe ---------------------------------------------------------------

TAVProbe::~TAVProbe() { Close(); }

// Forgets the stored picture but keeps FPreviousPTS and FPreviousPosition, which only Close
// clears, so they survive a seek or a stream change.
void TAVProbe::ResetPictureInfo() {
  FPictureReady = false;
  FPicturePixelFormat = FPictureWidth = FPictureHeight = -1;
  FKeyFrame = false;
  FPictureType = 0;
  FPicturePTS = FPacketDTS = FPacketPTS = AV_NOPTS_VALUE;
  FPacketStreamIndex = -1;
  FPicturePosition = -1;
}

// The decoder is freed under the codec lock, as it is opened under it.
void TAVProbe::CloseDecoder() {
  if (FDecoder) {
    TCodecLockGuard lock;
    FDecoder.reset();
  }
  FDecoderStream = -1;
  FDraining = false;
}

// The decoder and converter are freed before the base Close frees the container whose streams they
// were made for.
void TAVProbe::Close() {
  FDefaultStream = FSelectedStream = -1;
  FStartOffset = -1;
  FEndOfStream = false;
  ResetPictureInfo();
  FPreviousPTS = AV_NOPTS_VALUE;
  FPreviousPosition = -1;
  CloseDecoder();
  ResetPictureConverter(FConverter);
  TCustomAVProbe::Close();
}

void TAVProbe::FillSummary() {
  TCustomAVProbe::FillSummary();
  FDefaultStream = -1;
  FStartOffset = -1;
  AVFormatContext* context = Context();
  if (!context) return;
  // Time seeks use this stream: the first video stream, else the first audio stream.
  FDefaultStream = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  // FStartOffset is in that stream's time base, or in the container's microsecond units when no
  // stream qualifies; an unknown start counts as 0.
  const int64_t start =
      FDefaultStream >= 0 ? context->streams[FDefaultStream]->start_time : context->start_time;
  FStartOffset = KnownOr(start, 0);
}

int64_t TAVProbe::BytePosition() const {
  AVFormatContext* context = Context();
  // Seeking by 0 from SEEK_CUR returns the current byte position without moving it.
  return context && context->pb ? ff::avio_seek(context->pb, 0, SEEK_CUR) : -1;
}

bool TAVProbe::IsStillImage() const { return Context() && IsStillImageFormat(Context()->iformat); }

// An unloaded probe reports a warning and gives false; a borrowed container is reported and then
// throws.
bool TAVProbe::CheckSeekable() {
  if (!Loaded()) {
    Report(kLogWarning, kNotLoaded);
    return false;
  }
  if (Borrowed()) {
    // The container belongs to a task that reads it: moving its position would break the task.
    Report(kLogError, kReadOnly);
    throw FFmpegException(kReadOnly);
  }
  return true;
}

// Position is in microseconds, or in bytes when Flags holds AVSEEK_FLAG_BYTE; the result is false
// when the seek fails or the I/O is at its end.
bool TAVProbe::Seek(uint8_t Flags, int64_t Position) {
  if (!CheckSeekable()) return false;
  if (IsStillImage()) {
    Report(kLogInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  AVFormatContext* context = Context();
  if (context->pb) Trace(kLogDebug, FormatInt64("currunt position %lld bytes", BytePosition()));

  const bool byBytes = (Flags & AVSEEK_FLAG_BYTE) != 0;
  int64_t target = Position < 0 ? 0 : Position;
  // A time target is rescaled to the default stream and shifted by its start: 2,000,000 µs at
  // 1/90000 with a start of 3600 gives 183,600. Without a default stream it stays in microseconds,
  // which is the unit av_seek_frame uses for stream -1.
  if (!byBytes) {
    if (FDefaultStream >= 0)
      target = ff::av_rescale_q(target, AV_TIME_BASE_Q, context->streams[FDefaultStream]->time_base);
    if (FStartOffset > 0) target += FStartOffset;
  }

  // Flushing drops pictures the decoder holds from before the seek, and clearing the end and drain
  // states lets decoding resume.
  if (FDecoder) ff::avcodec_flush_buffers(FDecoder.get());
  FDraining = false;
  FEndOfStream = false;
  ResetPictureInfo();

  int flags = Flags & 0x0F;
  // A time seek lands on the key picture at or before the target, never after
  // it: the caller decodes forward from there to the picture it asked for.
  if (!byBytes) flags |= AVSEEK_FLAG_BACKWARD;
  int result;
  if (Position > 0) {
    result = ff::av_seek_frame(context, FDefaultStream, target, flags);
  } else {
    result = ff::av_seek_frame(context, FDefaultStream, 0, flags | AVSEEK_FLAG_BACKWARD);
    if (result < 0) result = ff::av_seek_frame(context, FDefaultStream, Position, flags & ~AVSEEK_FLAG_BACKWARD);
  }
  if (result < 0) {
    Report(kLogError, byBytes ? FormatInt64("could not seek to position %lld bytes", Position)
                              : Format("could not seek to position %0.3f seconds", Position / 1000000.0));
  }

  Trace(kLogDebug, FormatInt64("seek to position %lld bytes", BytePosition()));
  // Reaching the end of the I/O sets FEndOfStream even after a successful seek, so DecodeNextFrame
  // refuses until the next seek.
  if (context->pb && ff::avio_feof(context->pb)) {
    if (result >= 0) Report(kLogInfo, kEndOfStream);
    FEndOfStream = true;
    return false;
  }
  return result >= 0;
}

// Index below zero keeps the current selection or, with none, picks the first video stream. May
// throw through CheckSeekable for a borrowed container.
int TAVProbe::SelectVideoStream(int Index) {
  if (!CheckSeekable()) return -1;
  int stream;
  if (Index < 0 && FSelectedStream >= 0) {
    stream = FSelectedStream;
  } else {
    AVStream* found = StreamOfKind(Index, AVMEDIA_TYPE_VIDEO);
    if (!found) return -1;
    stream = found->index;
  }
  // A new stream forgets the old stream's picture so that its facts are not taken for the new
  // stream's.
  if (stream != FSelectedStream) {
    ResetPictureInfo();
    FSelectedStream = stream;
  }
  return stream;
}

// Reuses the open decoder when it already serves Stream; a stream with a zero width or height is
// refused before that.
bool TAVProbe::OpenDecoder(int Stream) {
  const AVStream& stream = *Context()->streams[Stream];
  const AVCodecParameters& parameters = *stream.codecpar;
  TRV_ASSERT(parameters.codec_type == AVMEDIA_TYPE_VIDEO, "", "AVProbe");
  if (parameters.width == 0 || parameters.height == 0) {
    Report(kLogError, "frame size of codec is invalid.");
    return false;
  }
  if (FDecoder && FDecoderStream == Stream) return true;

  CloseDecoder();
  TCodecLockGuard lock;
  const AVCodec* codec = ff::avcodec_find_decoder(parameters.codec_id);
  if (!codec) {
    Report(kLogError, Format("Unsupported codec (id=%d) for input file stream #%d",
                             static_cast<int>(parameters.codec_id), Stream));
    return false;
  }
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
  bool opened = decoder && ff::avcodec_parameters_to_context(decoder.get(), &parameters) >= 0;
  if (opened) {
    // Tells the decoder that packet timestamps are in the stream's time base.
    decoder->pkt_timebase = stream.time_base;
    opened = ff::avcodec_open2(decoder.get(), codec, nullptr) >= 0;
  }
  if (!opened) {
    Report(kLogError, Format("Error while opening codec for input file stream #%d", Stream));
    return false;  // the unopened context is freed here, still under the lock
  }
  FDecoder = std::move(decoder);
  FDecoderStream = Stream;
  return true;
}

// Returns true once a new picture is stored; false at the end of the stream or on an error, after
// which FEndOfStream keeps it false until a seek.
bool TAVProbe::DecodeNextFrame(int Index) {
  const int stream = SelectVideoStream(Index);
  if (stream < 0) return false;
  // A still picture is decoded once and then stays.
  if (FPictureReady && IsStillImage()) return true;
  if (FEndOfStream) {
    Report(kLogInfo, kEndOfStream);
    return false;
  }
  if (!OpenDecoder(stream)) return false;

  if (!FFrame) FFrame.reset(ff::av_frame_alloc());
  if (!FPacket) FPacket.reset(ff::av_packet_alloc());
  if (!FFrame || !FPacket) {
    Report(kLogError, FormatErrorText(FileName(), AVERROR(ENOMEM)));
    return false;
  }
  AVFormatContext* context = Context();
  // The byte position before any packet is read; StorePicture records it as the picture's
  // position.
  const int64_t position = BytePosition();
  // Facts of the last packet sent; because decoders delay output, they may belong to a later
  // packet than the picture that comes out.
  TPacketFacts last;
  for (;;) {
    // Receiving first lets pictures the decoder already holds come out before more packets are
    // read.
    const int received = ff::avcodec_receive_frame(FDecoder.get(), FFrame.get());
    if (received == 0) {
      Trace(kLogDebug, Format("pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d", last.StreamIndex,
                              static_cast<long long>(last.DTS), static_cast<long long>(last.PTS), last.Flags,
                              static_cast<int>(FFrame->pict_type)));
      const bool stored = StorePicture(*FFrame, *context->streams[stream], last, position);
      ff::av_frame_unref(FFrame.get());
      if (stored) return true;
      continue;
    }
    // EAGAIN, the only other result the loop expects, means more input is needed.
    if (received == AVERROR_EOF) break;  // drained: nothing more will come
    if (FDraining) break;                // a decoder error while draining ends the stream too

    if (ff::av_read_frame(context, FPacket.get()) < 0) {
      // The demuxer has ended; let the decoder give out the pictures it still holds.
      FDraining = true;
      last = TPacketFacts{};
      // Sending a null packet puts the decoder into drain mode; from then on receive gives held
      // pictures and finally AVERROR_EOF.
      if (ff::avcodec_send_packet(FDecoder.get(), nullptr) < 0) break;
      continue;
    }
    // Packets of other streams are only released.
    if (FPacket->stream_index == stream) {
      last = TPacketFacts{FPacket->dts, FPacket->pts, FPacket->stream_index, FPacket->flags};
      // A packet the decoder rejects is skipped, like any damaged data.
      ff::avcodec_send_packet(FDecoder.get(), FPacket.get());
    }
    ff::av_packet_unref(FPacket.get());
  }
  Report(kLogInfo, kEndOfStream);
  FEndOfStream = true;
  return false;
}

bool TAVProbe::StorePicture(const AVFrame& Frame, const AVStream& Stream, const TPacketFacts& Packet,
                            int64_t Position) {
  FPictureReady = false;  // until this picture is stored whole
  const auto format = static_cast<AVPixelFormat>(Frame.format);
  // Size of the picture with rows aligned to kPictureAlign, the layout the two copies below share.
  const int size = ff::av_image_get_buffer_size(format, Frame.width, Frame.height, kPictureAlign);
  if (size <= 0) return false;  // a picture the library cannot lay out is skipped
  // The buffer only grows, so same-size pictures reuse it; a failed allocation leaves size 0, so
  // the next picture tries again.
  if (size > FPictureBufferSize) {
    FPictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
    FPictureBufferSize = FPictureBuffer ? size : 0;
    if (!FPictureBuffer) return false;
  }
  // fill_arrays points FPicture's planes into the buffer, and copy_to_buffer writes the frame into
  // that same aligned layout.
  if (ff::av_image_fill_arrays(FPicture.Data, FPicture.LineSize, FPictureBuffer.get(), format, Frame.width,
                               Frame.height, kPictureAlign) < 0 ||
      ff::av_image_copy_to_buffer(FPictureBuffer.get(), FPictureBufferSize, Frame.data, Frame.linesize, format,
                                  Frame.width, Frame.height, kPictureAlign) < 0)
    return false;

  FPicturePixelFormat = Frame.format;
  FPictureWidth = Frame.width;
  FPictureHeight = Frame.height;
  FKeyFrame = Frame.key_frame != 0;
  FPictureType = Frame.pict_type >= 0 && Frame.pict_type <= 7 ? static_cast<uint8_t>(Frame.pict_type) : 0;

  // The stamp is the packet DTS, else the decoder's best-effort timestamp, else the packet PTS.
  int64_t stamp = Packet.DTS;
  if (stamp == AV_NOPTS_VALUE) stamp = Frame.best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) stamp = Packet.PTS;
  // The previous stamp moves on only from a known one, so it survives a seek or an unknown stamp.
  if (FPicturePTS != AV_NOPTS_VALUE) FPreviousPTS = FPicturePTS;
  if (stamp != AV_NOPTS_VALUE) {
    // Counted from the stream start and in microseconds: a DTS of 93,600 with start 3600 at
    // 1/90000 gives 1,000,000.
    if (Stream.start_time != AV_NOPTS_VALUE) stamp -= Stream.start_time;
    FPicturePTS = ff::av_rescale_q(stamp, Stream.time_base, AV_TIME_BASE_Q);
    ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", FPicturePTS / 1000000.0);
  } else {
    FPicturePTS = AV_NOPTS_VALUE;
  }
  FPacketDTS = Packet.DTS;
  FPacketPTS = Packet.PTS;
  FPacketStreamIndex = Packet.StreamIndex;
  if (FPicturePosition != -1) FPreviousPosition = FPicturePosition;
  FPicturePosition = Position;
  FPictureReady = true;
  return true;
}

// Needs a stored picture. On a failed conversion the bitmap is black at the picture's size and the
// result is false.
bool TAVProbe::CopyToBitmap(TBitmap& Bitmap) {
  if (!FPictureReady) {
    Report(kLogError, "picture not ready, please decode first");
    return false;
  }
  const bool converted =
      PictureToBitmap(FConverter, FPicture.Data, FPicture.LineSize, FPicturePixelFormat, FPictureWidth, FPictureHeight);
  if (converted) {
    Bitmap = FConverter.OutputBitmap;
  } else {
    Bitmap.SetSize(FPictureWidth, FPictureHeight);
    Bitmap.Fill(0, 0, 0);
    ff::av_log(nullptr, AV_LOG_ERROR, "convert picture to bitmap failed\n");
  }
  return converted;
}

// Gathers file, first video and first audio stream facts into one record; kinds the file lacks
// keep the record's defaults.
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
      // Unknown profile and level read as -1.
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
