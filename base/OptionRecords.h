// Plain records that describe one input and one output of a conversion task,
// and the records that the engine hands to its event handlers.
// This header has no library dependency: the user-interface models use it too.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trevalo {

// The library's "no timestamp" value; the records use it for "not set".
inline constexpr int64_t kNoTimestamp = std::numeric_limits<int64_t>::min();

// A disc or camera standard whose target preset sets a whole group of
// options; the records name the disc ones.
enum class TTarget { None, Vcd, Svcd, Dvd, Dv, Dv50 };
// The TV norm of a target. Auto tells it from the frame rate or the inputs;
// film is NTSC at the film's frame rate.
enum class TTvNorm { Auto, Pal, Ntsc, Film };

struct TInputOptions {
  std::string FileName;            // filled by AddTask when empty
  std::string FileFormat;          // forced container ("f")
  int64_t StartTime = kNoTimestamp;  // microseconds ("ss")
  int ProgramID = -1;              // "programid", applied when >= 0
  std::string ExtOptions;          // extra option lines
};

// The text fields of a file's metadata, which an output is given and a probe reads.
struct TMetadataTexts {
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// The tag that holds each text field.
struct TMetadataTextField {
  const char* Tag;
  std::string TMetadataTexts::*Field;
};
inline constexpr TMetadataTextField kMetadataTextFields[] = {
    {"title", &TMetadataTexts::Title},     {"author", &TMetadataTexts::Author},
    {"copyright", &TMetadataTexts::Copyright}, {"comment", &TMetadataTexts::Comment},
    {"album", &TMetadataTexts::Album},     {"genre", &TMetadataTexts::Genre}};

struct TStreamInfo : TMetadataTexts {
  double Timestamp = -1.0;  // local date-time in days since 1899-12-30; 0 = now; < 0 = not set
  int Year = -1;
  int Track = -1;
};

struct TOutputOptions {
  std::string FileName;
  std::string FileExt;
  std::string FileFormat;
  int PacketSize = -1;
  int MuxRate = -1;
  float MuxDelay = -1.0f;
  float MuxPreload = -1.0f;
  std::string AudioCodec;
  std::string AudioPreset;
  bool DisableAudio = false;
  int AudioVolume = -1;
  int AudioChannels = -1;
  int AudioSampleRate = -1;
  int AudioBitrate = -1;
  int AudioBitrateTolerance = -1;
  std::string AudioLanguage;
  int AudioSync = 0;
  std::string AudioTag;
  std::string VideoCodec;
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;
  std::string FrameSize;
  std::string FrameAspectRatio;
  int CropTop = -1;
  int CropBottom = -1;
  int CropLeft = -1;
  int CropRight = -1;
  int GopSize = -1;
  int VideoBitrate = -1;
  int VideoMaxRate = -1;
  int VideoMinRate = -1;
  int VideoBitrateTolerance = -1;
  int VideoBufSize = -1;
  int VideoBufInit = -1;  // bits the rate control's buffer model holds at the start
  int VideoSync = -1;
  std::string VideoTag;
  std::string VideoFilters;
  std::string VideoLanguage;
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;
  bool InputSync = false;
  bool CopyTimestamps = false;
  int64_t StartTime = kNoTimestamp;
  int64_t Duration = kNoTimestamp;
  TStreamInfo Info;
  TTarget Target = TTarget::None;
  TTvNorm TargetNorm = TTvNorm::Auto;
  TTvNorm DefaultNorm = TTvNorm::Pal;  // the norm when Auto cannot tell
  bool CustomHook = false;
  bool Join = false;
  std::string ExtOptions;
  // Never replace a file that stands at FileName (whoever put it there, even
  // while the task ran): the output goes to the first free "_(n)" variant,
  // the "_(n)" put before FileExt.
  bool KeepExisting = false;
  // What the caller fitted to the output's device or replaced, as sentences
  // for users; the engine reports them as warnings of the file.
  std::vector<std::string> Warnings;
  // Copy the video or the sound packet for packet instead of encoding it,
  // when the source stream's first packets decode cleanly; the fields above
  // are the encoding for a stream that does not.
  bool CopyVideo = false;
  bool CopyAudio = false;
};

// What the media probe reports about a source, as the translation of the
// chosen options into these records needs it.
struct TProbedSource {
  std::string FileName;    // full name of the source
  std::string FormatName;  // format the probe was opened with (empty: detected)
  int VideoBitRate = -1;   // bit/s of the first video stream, -1 without one
  int AudioBitRate = -1;   // bit/s of the first audio stream, -1 without one
  int64_t Duration = -1;   // microseconds, -1 when unknown
  int64_t FileSize = -1;   // bytes
  bool HasVideo = false;
  bool HasAudio = false;
  int Width = -1;          // picture of the first video stream, -1 without one
  int Height = -1;
  int FrameRateNum = -1;   // its frame rate, -1 when unknown
  int FrameRateDen = -1;
  // Codecs by the library's short names ("h264", "aac", "mp3"; empty when
  // unknown), their profile and level as the streams signal them (-1 unknown:
  // the library's numbering, e.g. 100 for H.264 High, 41 for level 4.1, 1 for
  // AAC LC), and the sound's rate and channels.
  std::string VideoCodec;
  int VideoProfile = -1;
  int VideoLevel = -1;
  std::string AudioCodec;
  int AudioProfile = -1;
  int AudioSampleRate = -1;
  int AudioChannels = -1;
  // Streams of each kind: a copy is decided for a source with one of the kind.
  int VideoStreams = 0;
  int AudioStreams = 0;
};

// Reset routines: exactly the defaults above.
inline void InitInputOptions(TInputOptions& Options) { Options = TInputOptions{}; }
inline void InitOutputOptions(TOutputOptions& Options) { Options = TOutputOptions{}; }

// Event records.
struct TProgressInfo {
  int TaskIndex = 0;
  int FileIndex = 0;      // -1 in the final report
  int FrameNumber = 0;    // -1 without video output
  int FPS = 0;            // -1 without video
  float Quality = -1.0f;
  float BitRate = 0.0f;   // kbit/s
  int64_t CurrentSize = 0;
  int64_t CurrentDuration = 0;  // microseconds
  int64_t TotalDuration = -1;   // microseconds, -1 when unknown
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  int TaskIndex = 0;  // -1: every task has finished
  bool Completed = false;
  bool Failed = false;
  std::string ErrorMessage;
  // Why a run that completed may still be incomplete (input ended early,
  // damaged packets skipped, option lines that were not understood), each a
  // sentence for users. Empty when nothing is to be said.
  std::vector<std::string> Warnings;
  // The figures behind those warnings, for front ends that show them apart.
  // Where an input ended clearly before its known duration, and that
  // duration (microseconds; -1 when the input ended where it should).
  int64_t InputEndedUs = -1;
  int64_t InputDurationUs = -1;
  // Packets the decoders could not take, skipped by the run.
  int DamagedPackets = 0;
  // Where the task's outputs were put (a name the task had to choose when
  // its own was taken, or one that says that a stopped run's output is
  // partial); empty when nothing was kept.
  std::vector<std::string> OutputFiles{};
  // The kinds of streams ("video", "audio") whose packets were copied as they
  // were rather than encoded, in the outputs' order.
  std::vector<std::string> CopiedStreams{};
};

}  // namespace trevalo
