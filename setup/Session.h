// The state of one conversion as its options and files set it up: the option
// state, the generic option templates, the opened input and output files and
// the codec contexts a run opens. The session's lifecycle and run control are
// built on it one layer up; the conversion proper works on it through its
// public members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/OptionRecords.h"
#include "ffmpeg/FileIO.h"
#include "ffmpeg/LibraryPtr.h"
#include "setup/FrameHooks.h"
#include "setup/OptionContexts.h"
#include "setup/OptionState.h"

namespace trevalo {

inline constexpr int kMaxFileCapacity = 512;

// One stream of an opened input: the decoder context made from the stream's
// parameters (it carries the options given for decoding) and the decoder that
// was forced by name, if any.
struct TInputStream {
  TCodecContextPtr Codec;
  const AVCodec* Decoder = nullptr;
  // Whether the stream's first packets decoded without a fault; unset until a
  // copy of the stream is considered.
  std::optional<bool> CleanStart;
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
  // Copied because the source already fits the output and its first packets
  // decoded, rather than because copying was asked for by name.
  bool FittedCopy = false;
  std::vector<std::string> BitstreamFilters;
};

// One output container being built. Joined outputs repeat the entry of the
// joining file: those repeats own nothing and have JoinedTo set.
struct TOutputFile {
  // A file written under a temporary name until the run commits it.
  std::unique_ptr<TFileIO> IO;
  TFilePlace Place;  // which file the final name denotes
  TFormatContextPtr Context;
  std::string FileName;
  std::vector<TOutputStream> Streams;
  // Options of the muxer itself, given when the header is written.
  std::vector<std::pair<std::string, std::string>> MuxerOptions;
  int JoinedTo = -1;
  // Whether a finished output may replace a file that stands at its name, and
  // the ending of the name (".avi", "_psp.mp4") before which a free variant
  // puts its "_(n)".
  bool KeepExisting = false;
  std::string FinalExt;
  std::string SourceIdentity;  // of the source, recorded with the committed output
};

// How an output takes its name when it is committed.
struct TOutputNaming {
  // Never replace anything that stands at the name: the output goes to the
  // first free "_(n)" variant instead.
  bool KeepExisting = false;
  // The ending of the name that a "_(n)" goes before; empty: its extension.
  std::string FinalExt;
  // Which source the output is made from (SourceIdentity); empty when it is
  // no local file. Recorded in the output folder's record of our outputs.
  std::string SourceIdentity;
};

// What a stopped run keeps: the part converted so far when it holds at
// least this much, under a name that says it is partial; less is removed.
inline constexpr int64_t kMinPartialOutputUs = 1000000;

class TSession {
 public:
  // Capacity: number of input and of output files, 1..512.
  explicit TSession(int Capacity);
  virtual ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  int Capacity() const { return FCapacity; }
  // Whether the library should give up a read of an input now (a stop asked
  // for while it waits on a network stream that sends nothing). Called on
  // the thread that reads; the session alone is never interrupted.
  virtual bool Interrupted() const { return false; }

  // Puts the option state back to its defaults.
  void ResetOptionState();
  // Closes the files (an output that was never committed is removed and
  // whatever stood at its name stays), frees the option templates and the
  // option values that belong to one task.
  void FreeSession();
  // Moves a finished output from its temporary name to its own; throws with
  // the system's reason when it cannot (the temporary file is removed then).
  // It replaces what stands at its name unless the output keeps existing
  // files, when it takes the first free "_(n)" variant instead. The part
  // that a stopped run converted (Complete false) never takes the plain
  // name: it goes to NAME_partial.EXT, replacing only a partial output of the
  // same source, else to the first free variant of that. A finished output
  // removes the partial one of its source. Where each went is added to
  // RunFigures.OutputFiles and noted in the folder's record of our outputs.
  void CommitOutput(int Index, bool Complete = true);
  // Removes an output that was never committed, with its temporary file:
  // what a stopped run converted too little of to keep.
  void DropOutput(int Index);

  bool JoinMode() const { return FJoinMode; }
  void SetJoinMode(bool Value) { FJoinMode = Value; }
  // Why a run that completes may still be incomplete or not what was asked
  // for: sentences for users, in the order they arose. Set-up and the run add
  // to them (from the thread that does the work); a reset clears them.
  void AddWarning(const std::string& Text);
  std::vector<std::string> Warnings() const;
  void ClearWarnings();

  // Figures a run finds about its inputs (the terminate record carries them):
  // where an input ended clearly before its known duration, and the packets
  // the decoders could not take. Written by the run, cleared by a reset.
  struct TRunFigures {
    int64_t InputEndedUs = -1;
    int64_t InputDurationUs = -1;
    int DamagedPackets = 0;
    // Where the committed outputs are, in the order of the outputs.
    std::vector<std::string> OutputFiles;
    // The kinds of the streams ("video", "audio") whose packets are copied.
    std::vector<std::string> CopiedStreams;
  };
  TRunFigures RunFigures;

  // Microseconds the run is expected to cover, -1 when unknown.
  int64_t TotalDuration() const { return FTotalDuration; }
  void SetTotalDuration(int64_t Value) { FTotalDuration = Value; }

  // Options and files. Every failure of a set-up step raises FFmpegException
  // with a message for users; the engine turns it into its call's result.
  void SetOption(const std::string& Name, const std::string& Value);
  void OpenInputFile(const std::string& FileName);
  // The number of output entries afterwards.
  int OpenOutputFile(const std::string& FileName, bool Join, const TOutputNaming& Naming = {});
  // Closes the output files from index First on, for a set-up that failed
  // after opening them; a file that received no byte is deleted.
  void DiscardOutputFiles(int First);
  int InputCount() const { return static_cast<int>(FInputFiles.size()); }
  int OutputCount() const { return static_cast<int>(FOutputFiles.size()); }
  const TInputFile& InputFile(int Index) const { return FInputFiles.at(Index); }
  const TOutputFile& OutputFile(int Index) const { return FOutputFiles.at(Index); }

  // The generic codec, format and scaler option setter; true when a library
  // context knows the name.
  bool SetCodecOption(const std::string& Name, const std::string& Value);
  // Whether a codec, format or scaler context, or some encoder's or muxer's own
  // options, know the name.
  bool KnowsLibraryOption(const std::string& Name) const;
  // Sets a library option that a caller asked for by name: a value that the
  // library rejects raises, an empty value leaves the option as it is.
  void SetLibraryOption(const std::string& Name, const std::string& Value);
  void SetLibraryOption(const std::string& Name, int64_t Value);
  // Keeps an option that only some encoders or muxers have; false when none has it.
  bool RecordPrivateOption(const std::string& Name, const std::string& Value);
  // Appends an output metadata pair without any parsing.
  void SetMetadata(const std::string& Key, const std::string& Value);
  // Target preset with its norm and the norm used when Auto cannot tell; the
  // norm is settled before TTarget::None raises "Unknown target type".
  void SetTarget(TTarget Target, TTvNorm Norm, TTvNorm DefaultNorm);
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
  // Option "b", "vb" (video) or "ab" (audio) in bit/s; warns below 1000.
  void SetBitRate(const std::string& Name, int64_t BitsPerSecond);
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
  // The frame-hook plug-ins that option "vhook" added; released when the session is freed.
  TFrameHookChain FrameHooks;

  // Looks a codec up by name for a media type; null without a name. Raises
  // when it is unknown, of another type or experimental while Strict forbids that.
  const AVCodec* FindCodec(const std::optional<std::string>& Name, AVMediaType Type, bool Encoder, int Strict) const;
  // The streams of an output file: video, audio, subtitle.
  void NewVideoStream(int OutputIndex);
  void NewAudioStream(int OutputIndex);
  void NewSubtitleStream(int OutputIndex);
  // For a stream that is copied when its source fits: the one input stream of
  // the type, when the task has a single input with one such stream whose
  // first packets decode cleanly; -1 otherwise (the stream is encoded).
  int SoundCopySource(AVMediaType Type);
  // Why an output may not be written at FileName (empty when it may): a
  // folder or no regular file there, one of the inputs, a file we may not
  // write, or the file of another output of the task. Fills Place.
  std::string CheckOutputPlace(const std::string& FileName, TFilePlace& Place) const;
  // Threads for each codec left at an automatic thread count (0: the codec
  // chooses); a session run beside others gets its share of the cores.
  virtual int CodecThreads() const { return 0; }
  // Which media types the inputs have: the first input when joining, else all.
  void CheckInputStreamTypes(bool Join, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) const;

  // The files and open codecs of a run, which the conversion works on.
  std::vector<TInputFile>& InputFiles() { return FInputFiles; }
  std::vector<TOutputFile>& OutputFiles() { return FOutputFiles; }
  // Codec contexts opened by the run (owned by the files' streams); whatever a
  // run leaves open, the session's run closes under the codec lock.
  std::vector<AVCodecContext*>& OpenEncoders() { return FOpenEncoders; }
  std::vector<AVCodecContext*>& OpenDecoders() { return FOpenDecoders; }

 protected:
  // Closes the input containers (FreeSession). A class that keeps pointers into
  // them overrides it, detaches them under its own lock and calls this version
  // while it still holds that lock, so no reader sees a freed container.
  virtual void CloseInputFiles() { FInputFiles.clear(); }

 private:
  void CloseOutputFiles();
  void CloseOutputFilesFrom(size_t First);
  // The partial outputs of Output's name (NAME_partial.EXT and its "_(n)"
  // variants) that earlier stops of the same source kept.
  static std::vector<std::string> OwnPartials(const TOutputFile& Output);
  // A name that no option knows: logged and kept as a warning of the task.
  void ReportUnknownOption(const std::string& Name, const std::string& Value);

  const int FCapacity;
  std::atomic<bool> FJoinMode{false};
  std::atomic<int64_t> FTotalDuration{-1};
  mutable std::mutex FWarningsMutex;
  std::vector<std::string> FWarnings;
  std::vector<TInputFile> FInputFiles;
  std::vector<TOutputFile> FOutputFiles;
  std::vector<AVCodecContext*> FOpenEncoders;
  std::vector<AVCodecContext*> FOpenDecoders;
};

// The cores a run's codecs may use: the user's thread count, else the run's
// share of the machine (CodecThreads; 0 when none was given), else every core.
int RunCores(int UserThreads, int Share);

}  // namespace trevalo
