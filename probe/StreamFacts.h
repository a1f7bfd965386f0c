// The media probe's facts: what a media file contains, read without converting it.
//
// TCustomAVProbe gives container and stream facts, either of a file it opened
// itself or of a container it borrows from a task. A probe is used from one
// thread at a time. Its failures raise FFmpegException with the text users
// read; the engine's face turns them into its results.
#pragma once

#include <cstdint>
#include <string>

#include "base/OptionRecords.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/InputOpen.h"

namespace trevalo {

// Container facts. Times in microseconds; -1 when unknown or no file is loaded.
struct TFileStreamInfo : TMetadataTexts {
  int64_t StartTime = -1;
  int64_t Duration = -1;
  int BitRate = -1;
  int64_t Timestamp = -1;  // recording time, microseconds since 1970
  int Year = -1;
  int Track = -1;
  std::string FormatLongName;  // the demuxer's own long name
};

// The facts that audio and video streams share; every number is -1 when not filled.
struct TCommonStreamInfo {
  std::string Language;
  std::string CodecName;       // the display name: "short(long name)" or a tag text
  std::string CodecShortName;  // the codec's own names, as the library describes it: "flv1"
  std::string CodecLongName;   // "FLV / Sorenson Spark / Sorenson H.263 (Flash Video)"
  int64_t StartTime = -1;  // stream time base
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;  // stream time base
  int64_t DurationUs = -1;
  int BitRate = -1;
};

// Facts of one audio stream.
struct TAudioStreamInfo : TCommonStreamInfo {
  int Channels = -1;
  int SampleRate = -1;
  int SampleFormat = -1;
};

// Facts of one video stream.
struct TVideoStreamInfo : TCommonStreamInfo {
  int Height = -1;
  int Width = -1;
  float DisplayAspectRatio = -1.0f;
  int PixelFormat = -1;
  int FrameRateNum = -1;
  int FrameRateDen = -1;
};

// A library time, or Unknown for the library's no-value.
inline int64_t KnownOr(int64_t Value, int64_t Unknown) { return Value == AV_NOPTS_VALUE ? Unknown : Value; }

// The kind of a stream.
enum TStreamKind { skVideo, skAudio, skSubtitle, skOther };

class TCustomAVProbe {
 public:
  TCustomAVProbe() = default;
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Opens a file (FormatName: a demuxer's short name, or empty to detect it).
  // Raises FFmpegException with the reason when a needed library is not
  // loaded or the file cannot be opened or read; the probe is empty then.
  void LoadFile(const std::string& FileName, const std::string& FormatName = "");
  // Reads a container that somebody else opened and keeps owning; the probe
  // never closes it and refuses to seek or decode in it.
  virtual void Attach(AVFormatContext* Context);
  virtual void Close();

  // Each record is reset first. Without a file, or without the stream asked
  // for (none of the kind, an index out of range, a stream of another kind),
  // the reason is logged and raised as FFmpegException; the record stays unfilled.
  void GetFileStreamInfo(TFileStreamInfo& Info);
  // Index -1: the first stream of that kind.
  void GetAudioStreamInfo(int Index, TAudioStreamInfo& Info);
  void GetVideoStreamInfo(int Index, TVideoStreamInfo& Info);
  void GetVideoStreamInfo(TVideoStreamInfo& Info) { GetVideoStreamInfo(-1, Info); }

  // The loaded file's name, and the short name of the demuxer reading it.
  std::string FileName() const;
  std::string InputFormatName() const;
  // The format name the file was loaded with (empty: detected).
  const std::string& FormatName() const { return FFormatName; }

  bool Loaded() const { return FContext != nullptr; }
  bool Borrowed() const { return FContext != nullptr && !FOpened.Context; }
  AVFormatContext* Context() const { return FContext; }

  int64_t FileSize() const { return FFileSize; }
  int StreamCount() const { return FStreamCount; }
  int ProgramCount() const { return FProgramCount; }
  int AudioStreamCount() const { return FAudioStreamCount; }
  int VideoStreamCount() const { return FVideoStreamCount; }
  int SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int FirstAudioStream() const { return FFirstAudioStream; }
  int FirstVideoStream() const { return FFirstVideoStream; }
  int FirstSubtitleStream() const { return FFirstSubtitleStream; }
  // The kind of stream Index (skOther when out of range or nothing is loaded).
  TStreamKind StreamKind(int Index) const;
  // The value of a container tag (its name compared ignoring case), or empty.
  std::string MetadataValue(const std::string& Key) const;

 protected:
  // The library's log levels, in which failures and traces are told.
  static constexpr int kLogError = AV_LOG_ERROR;
  static constexpr int kLogWarning = AV_LOG_WARNING;
  static constexpr int kLogInfo = AV_LOG_INFO;
  static constexpr int kLogDebug = AV_LOG_DEBUG;
  static constexpr const char* kNotLoaded = "file not loaded.";

  virtual void FillSummary();
  // A failure: logged at the level converted from the library level, then raised.
  [[noreturn]] void Fail(int LibraryLevel, const std::string& Text) const;
  // A line for the log alone: an outcome such as the end of the stream, or a trace.
  void Trace(int LibraryLevel, const std::string& Text) const;
  // The stream Index (-1: the first) of a kind; raises why not when there is none.
  AVStream& StreamOfKind(int Index, AVMediaType Type);

 private:
  void CloseContainer();

  TOpenedInput FOpened;  // what the probe opened itself
  AVFormatContext* FContext = nullptr;
  std::string FFormatName;
  int64_t FFileSize = -1;
  int FStreamCount = -1;
  int FProgramCount = -1;
  int FAudioStreamCount = -1;
  int FVideoStreamCount = -1;
  int FSubtitleStreamCount = -1;
  int FFirstAudioStream = -1;
  int FFirstVideoStream = -1;
  int FFirstSubtitleStream = -1;
};

// What a probe with a loaded file reports for the translation of the chosen
// options: name, format, duration, size and the first streams' bit rates.
TProbedSource DescribeLoadedFile(TCustomAVProbe& Probe);

}  // namespace trevalo
