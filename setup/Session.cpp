#include "setup/Session.h"

#include <algorithm>
#include <thread>

#include "base/Exceptions.h"
#include "base/OptionRecords.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryNames.h"

namespace trevalo {

TSession::TSession(int Capacity) : FCapacity(Capacity) {
  TRV_ASSERT(Capacity >= 1 && Capacity <= kMaxFileCapacity, "", "FFmpeg");
  ResetOptionState();
}

TSession::~TSession() = default;

void TSession::ResetOptionState() {
  Options = TOptionState{};
  Options.InputTsScales.assign(static_cast<size_t>(FCapacity) * kMaxStreams, 0.0);
  FTotalDuration = -1;
}

void TSession::AddWarning(const std::string& Text) {
  std::lock_guard lock(FWarningsMutex);
  // The same reason twice says nothing new.
  if (std::find(FWarnings.begin(), FWarnings.end(), Text) == FWarnings.end()) FWarnings.push_back(Text);
}

std::vector<std::string> TSession::Warnings() const {
  std::lock_guard lock(FWarningsMutex);
  return FWarnings;
}

void TSession::ClearWarnings() {
  std::lock_guard lock(FWarningsMutex);
  FWarnings.clear();
}

void TSession::CloseOutputFiles() { CloseOutputFilesFrom(0); }

void TSession::DiscardOutputFiles(int First) {
  if (First < 0 || First >= OutputCount()) return;
  TCodecLockGuard lock;
  CloseOutputFilesFrom(static_cast<size_t>(First));
}

void TSession::CloseOutputFilesFrom(size_t First) {
  for (size_t i = First; i < FOutputFiles.size(); ++i) {
    TOutputFile& output = FOutputFiles[i];
    if (output.JoinedTo >= 0) continue;  // a joined repeat owns nothing
    // The streams' codec contexts and then the container, before its file.
    output.Streams.clear();
    if (output.Context) output.Context->pb = nullptr;
    output.Context.reset();
    // An output not committed goes with its temporary file.
    output.IO.reset();
  }
  FOutputFiles.erase(FOutputFiles.begin() + static_cast<std::ptrdiff_t>(First), FOutputFiles.end());
}

namespace {

// Name with "_(n)" (n > 0) and, for a partial output, "_partial" put before
// its ending: FinalExt when the name ends in it, else its extension.
std::string NameVariant(const std::string& Name, const std::string& FinalExt, bool Partial, int Number) {
  size_t cut = Name.size();
  if (!FinalExt.empty() && Name.size() > FinalExt.size() && Name.ends_with(FinalExt)) {
    cut = Name.size() - FinalExt.size();
  } else {
    const size_t dot = Name.find_last_of('.');
    const size_t slash = Name.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) cut = dot;
  }
  std::string variant = Name.substr(0, cut);
  if (Partial) variant += "_partial";
  if (Number > 0) variant += "_(" + std::to_string(Number) + ")";
  return variant + Name.substr(cut);
}

}  // namespace

void TSession::CommitOutput(int Index, bool Complete) {
  constexpr int kMaxVariants = 10000;
  TOutputFile& output = FOutputFiles.at(Index);
  if (!output.IO) return;  // the format writes its files itself
  // The container must not touch the context again: it goes with the file.
  if (output.Context) output.Context->pb = nullptr;
  int result = 0;
  std::string name = output.FileName;
  if (Complete && !output.KeepExisting) {
    result = output.IO->Commit(TFileIO::TCommitMode::Replace);
  } else {
    // Only a free name is taken, checked by the move itself, so that another
    // run that finished at the name in the meantime keeps its file.
    for (int attempt = 0; attempt <= kMaxVariants; ++attempt) {
      const bool partial = !Complete && attempt > 0;
      name = attempt == 0 ? output.FileName : NameVariant(output.FileName, output.FinalExt, partial,
                                                           Complete ? attempt : attempt - 1);
      result = output.IO->Commit(TFileIO::TCommitMode::NoReplace, FileNameToUrl(name));
      if (result != AVERROR(EEXIST)) break;
    }
  }
  output.IO.reset();
  if (result < 0) throw FFmpegException(FormatErrorText(name, result));
  RunFigures.OutputFiles.push_back(name);
  if (!Complete && name != output.FileName)
    AddWarning(Format("%s is taken: the partial output is kept as %s", output.FileName.c_str(), name.c_str()));
}

void TSession::FreeSession() {
  FrameHooks.Close();
  if (!RequiredLibrariesLoaded()) return;
  FreeOptionContexts(OptionContexts);
  {
    // The files' streams own codec contexts, which may be open.
    TCodecLockGuard lock;
    CloseOutputFiles();
    CloseInputFiles();
  }
  Options.VideoCodecName.reset();
  Options.AudioCodecName.reset();
  Options.SubtitleCodecName.reset();
  Options.VstatsFileName.reset();
  Options.VideoStandard.reset();
  Options.IntraMatrix.reset();
  Options.InterMatrix.reset();
  Options.VideoLanguage.clear();
  Options.AudioLanguage.clear();
  Options.SubtitleLanguage.clear();
  Options.SubtitleCodecTag = 0;
}

void TSession::SetStartTime(int64_t Value) {
  if (Value != kNoTimestamp) Options.StartTime = Value;
}

void TSession::SetRecordingTime(int64_t Value) {
  if (Value == kNoTimestamp) return;
  Options.RecordingTime = Value;
  SetTotalDuration(Value);
}

int RunCores(int UserThreads, int Share) {
  const int cores = UserThreads > 0 ? UserThreads : Share;
  return cores > 0 ? cores : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace trevalo
