// A transcoder session: the whole state of one conversion, configured through
// options and files, run once in the caller's thread or on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/LibraryPtr.h"
#include "engine/MainThread.h"
#include "engine/OptionRecords.h"
#include "engine/Threads.h"
#include "setup/OptionContexts.h"
#include "setup/OptionState.h"
#include "setup/UnicodeProtocol.h"

namespace trevalo {

class TCustomFFmpeg;
class TTranscoder;

// Picture flag bits.
inline constexpr uint8_t kPreviewWindowFlag = 1;
inline constexpr uint8_t kPreviewBitmapFlag = 2;

inline constexpr int kMaxFileCapacity = 512;

// One stream of an opened input: the decoder context made from the stream's
// parameters (it carries the options given for decoding) and the decoder that
// was forced by name, if any.
struct TInputStream {
  TCodecContextPtr Codec;
  const AVCodec* Decoder = nullptr;
};

// One opened input container. The file is read through our own I/O, which
// must outlive the container: members are destroyed in reverse order.
struct TInputFile {
  std::unique_ptr<std::string> Url;  // the library keeps a pointer to it
  std::unique_ptr<TFileIO> IO;
  TInputFormatContextPtr Context;
  std::string FileName;
  int64_t TsOffset = 0;  // microseconds added to the file's timestamps
  std::vector<TInputStream> Streams;
};

// One stream of an output being built: the encoder context, the encoder chosen
// by name (null when the codec was guessed from the format) and the bitstream
// filters that its packets pass through.
struct TOutputStream {
  AVStream* Stream = nullptr;  // owned by the container
  TCodecContextPtr Codec;
  const AVCodec* Encoder = nullptr;
  bool StreamCopy = false;
  std::vector<std::string> BitstreamFilters;
};

// One output container being built. Joined outputs repeat the entry of the
// joining file: those repeats own nothing and have JoinedTo set.
struct TOutputFile {
  std::unique_ptr<TFileIO> IO;
  TFormatContextPtr Context;
  std::string FileName;
  std::vector<TOutputStream> Streams;
  // Options of the muxer itself, given when the header is written.
  std::vector<std::pair<std::string, std::string>> MuxerOptions;
  int JoinedTo = -1;
};

// What a session reports while it converts; the component adds the task index.
struct TSessionProgress {
  int FileIndex = 0;
  int FrameNumber = 0;
  int FPS = 0;
  float Quality = -1.0f;
  float BitRate = 0.0f;
  int64_t CurrentSize = 0;
  int64_t CurrentDuration = 0;
  int64_t TotalDuration = -1;
};

using TTerminateHook = std::function<void(TCustomFFmpeg& Sender)>;
using TProgressHook = std::function<void(TCustomFFmpeg& Sender, const TSessionProgress& Progress)>;
using TPreviewHook = std::function<void(TCustomFFmpeg& Sender, const TBitmap& Bitmap, int FrameNumber, int64_t PTS)>;
using TCustomHook = std::function<void(TCustomFFmpeg& Sender, TBitmap& Bitmap, int FrameNumber, int64_t PTS,
                                       bool& Update, bool& StopHook)>;

class TCustomFFmpeg {
 public:
  // Capacity: number of input and of output files, 1..512.
  explicit TCustomFFmpeg(int Capacity);
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  int Capacity() const { return FCapacity; }

  // Lifecycle.
  void Reset();
  void SetDefaults();
  void FreeSession();
  // Runs the conversion; threaded: returns the suspended worker for the caller to resume.
  std::shared_ptr<TConvertThread> Start(bool Threaded, TThreadPriority Priority);
  void Run();
  void Abort(bool Wait);
  void Stop(bool Wait);

  // Pausing the worker (at the transcode loop's next safe point).
  bool HasWorker() const;
  void SuspendWorker();
  void ResumeWorker();
  bool WorkerSuspended() const;

  // Picture flags (preview window, preview bitmap), under the process-wide lock.
  void SetPictureFlag(uint8_t Flag, bool Value);
  uint8_t PictureFlags() const;

  // Run flags.
  bool Running() const { return RunState() == TRunState::Running; }
  bool StopRequested() const { return FStopRequested; }
  bool Completed() const { return FCompleted; }
  bool Terminated() const { return RunState() == TRunState::Terminated; }
  bool Failed() const { return FFailed; }
  std::string ErrorMessage() const;
  bool JoinMode() const { return FJoinMode; }
  const std::string& LastError() const { return FLastError; }

  int64_t ProgressIntervalUs = 500000;
  int64_t PreviewIntervalUs = 100000;
  int64_t TotalDuration() const { return FTotalDuration; }
  void SetTotalDuration(int64_t Value) { FTotalDuration = Value; }

  // Options and files.
  void SetOption(const std::string& Name, const std::string& Value);
  bool OpenInputFile(const std::string& FileName);
  int OpenOutputFile(const std::string& FileName, bool Join);
  int InputCount() const { return static_cast<int>(FInputFiles.size()); }
  int OutputCount() const { return static_cast<int>(FOutputFiles.size()); }
  const TInputFile& InputFile(int Index) const { return FInputFiles.at(Index); }
  const TOutputFile& OutputFile(int Index) const { return FOutputFiles.at(Index); }

  // The generic codec, format and scaler option setter; true when a library
  // context knows the name.
  bool SetCodecOption(const std::string& Name, const std::string& Value);
  bool SetCodecOptionInt(const std::string& Name, int Value);
  // Keeps an option that only some encoders or muxers have; false when none has it.
  bool RecordPrivateOption(const std::string& Name, const std::string& Value);
  // Appends an output metadata pair without any parsing.
  void SetMetadata(const std::string& Key, const std::string& Value);
  // Target preset ("vcd", "svcd", "dvd", ...) with the norm and the norm used when it cannot be told.
  void SetTarget(const std::string& Target, const std::string& Norm, const std::string& DefaultNorm);
  // Codec preset for option "apre", "vpre", "spre" or "fpre".
  void LoadPreset(const std::string& OptionName, const std::string& PresetName);

  // Direct setters with the effect of the options they stand for.
  void SetVerbose(int Value) { Options.Verbose = Value; }
  void SetStartTime(int64_t Value);
  void SetRecordingTime(int64_t Value);
  void SetForcedFormat(const std::string& Value);
  void SetProgramId(int Value);
  void SetAudioVolume(int Value);
  void SetAudioSyncMethod(int Value);
  void SetVideoSyncMethod(int Value);
  void SetMuxMaxDelay(float Value);
  void SetMuxPreload(float Value);

  // Option handlers that the component also calls by name (options "r", "s",
  // "aspect", the crop options, "ar", "ac", the tags, the codecs and "vfilters").
  void SetFrameRate(const std::string& Value);
  void SetFrameSize(const std::string& Value);
  void SetFrameAspect(const std::string& Value);
  void SetCropTop(int Value);
  void SetCropBottom(int Value);
  void SetCropLeft(int Value);
  void SetCropRight(int Value);
  void SetAudioSampleRate(int Value);
  void SetAudioChannels(int Value);
  void SetVideoTag(const std::string& Value);
  void SetAudioTag(const std::string& Value);
  void SetSubtitleTag(const std::string& Value);
  void SetVideoCodec(const std::string& Value);
  void SetAudioCodec(const std::string& Value);
  void SetSubtitleCodec(const std::string& Value);
  void SetVideoFilters(const std::string& Value);
  // Option "target": an optional "pal-", "ntsc-" or "film-" prefix, then the target name.
  void ParseTarget(const std::string& Value);
  // Copies every recorded generic option whose flags include all of Flags from
  // a template (FormatTemplate, a codec or scaler template) to a real library object.
  void CopyRecordedOptions(void* Target, void* Template, int Flags) const;

  TOptionState Options;
  TOptionContexts OptionContexts;

  // Looks a codec up by name for a media type. No name: true with
  // AV_CODEC_ID_NONE. Otherwise false with the reason in LastError when it is
  // unknown, of another type or experimental while Strict forbids that.
  bool FindCodec(const std::optional<std::string>& Name, AVMediaType Type, bool Encoder, int Strict, AVCodecID& Id,
                 const AVCodec** Codec = nullptr);
  // The streams of an output file: video, audio, subtitle.
  void NewVideoStream(int OutputIndex);
  void NewAudioStream(int OutputIndex);
  void NewSubtitleStream(int OutputIndex);
  // Which media types the inputs have: the first input when joining, else all.
  void CheckInputStreamTypes(bool Join, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) const;

  // Hooks installed by the component.
  TTerminateHook OnTerminateHook;
  TProgressHook OnProgressHook;
  TPreviewHook OnPreviewHook;
  TCustomHook OnCustomHook;

 protected:
  // The conversion proper. Ends with Completed := not StopRequested.
  virtual void Transcode();
  // A safe point of the conversion: blocks while the worker is paused.
  void CheckPause();
  // Records an error of the run.
  void RecordError(const std::string& Message);
  // Sends a progress report through the progress hook (after CheckPause).
  void ReportProgress(const TSessionProgress& Progress);
  // Stops a running conversion and waits for its worker. Classes that override
  // Transcode call it in their destructor, before their own members go.
  void StopAndWait();
  // Closes the input containers (FreeSession). A class that keeps pointers into
  // them overrides it, detaches them under its own lock and calls this version
  // while it still holds that lock, so no reader sees a freed container.
  virtual void CloseInputFiles() { FInputFiles.clear(); }

  void SetCompleted(bool Value) { FCompleted = Value; }
  void SetLastError(const std::string& Text) { FLastError = Text; }
  void SetJoinMode(bool Value) { FJoinMode = Value; }

  std::vector<TInputFile> FInputFiles;
  std::vector<TOutputFile> FOutputFiles;
  // Codec contexts opened by the run (owned by the files' streams); whatever a
  // run leaves open, Run closes under the codec lock.
  std::vector<AVCodecContext*> FOpenEncoders;
  std::vector<AVCodecContext*> FOpenDecoders;

 private:
  // The conversion proper works on the session's files and open-codec lists.
  friend class TTranscoder;
  void DoTerminate();
  template <typename Step>
  void RunStep(Step&& step);
  void CloseCodecs(std::vector<AVCodecContext*>& Codecs);
  void CloseOutputFiles();
  std::shared_ptr<TConvertThread> Worker() const;

  const int FCapacity;
  // One state, changed under FStateMutex, so that a start, a stop and the end
  // of a run never both decide that they are the one to report the end.
  enum class TRunState { Idle, Running, Terminating, Terminated };
  TRunState RunState() const;
  TRunState FRunState = TRunState::Idle;
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FCompleted{false};
  std::atomic<bool> FFailed{false};
  std::atomic<bool> FJoinMode{false};
  std::atomic<int64_t> FTotalDuration{-1};
  std::atomic<uint8_t> FPictureFlags{0};
  mutable std::mutex FStateMutex;  // guards the error text and the worker reference
  std::string FErrorMessage;
  std::string FLastError;
  std::shared_ptr<TConvertThread> FWorker;
  std::shared_ptr<TEvent> FThreadDone = std::make_shared<TEvent>(true);
  std::shared_ptr<TEvent> FTerminateDone = std::make_shared<TEvent>(true);
};

// Process-wide lock of the sessions' picture flags.
std::mutex& PictureFlagLock();

}  // namespace trevalo
