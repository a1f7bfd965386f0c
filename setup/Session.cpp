#include "setup/Session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/Exceptions.h"
#include "base/OptionRecords.h"
#include "base/OutputLedger.h"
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

// Shortens the last part of Stem (at a character boundary) so that it and
// Addition bytes more fit in one name of its file system: the part of a
// stopped file is kept even when its own name was as long as names may be.
void ShortenToFit(std::string& Stem, size_t Addition) {
  const size_t slash = Stem.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : Stem.substr(0, std::max<size_t>(slash, 1));
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t longest = limit > 0 ? static_cast<size_t>(limit) : 255;
  const size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
  if (Stem.size() - leafStart + Addition <= longest || longest <= Addition) return;
  size_t cut = leafStart + longest - Addition;
  while (cut > leafStart && (static_cast<unsigned char>(Stem[cut]) & 0xC0) == 0x80) --cut;
  Stem.resize(cut);
}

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
  std::string addition = Partial ? "_partial" : "";
  if (Number > 0) addition += "_(" + std::to_string(Number) + ")";
  if (Partial) ShortenToFit(variant, addition.size() + (Name.size() - cut));
  return variant + addition + Name.substr(cut);
}

constexpr int kMaxVariants = 10000;

// Puts IO under the first free name that Variant(n) gives for n = 0, 1, ...;
// the move itself checks that the name is free, so that another run that
// finished at the name in the meantime keeps its file.
template <class TVariant>
int CommitToFreeName(TFileIO& IO, const TVariant& Variant, std::string& Name) {
  int result = AVERROR(EEXIST);
  for (int attempt = 0; attempt <= kMaxVariants && result == AVERROR(EEXIST); ++attempt) {
    Name = Variant(attempt);
    result = IO.Commit(TFileIO::TCommitMode::NoReplace, FileNameToUrl(Name));
  }
  return result;
}

}  // namespace

void TSession::CommitOutput(int Index, bool Complete) {
  TOutputFile& output = FOutputFiles.at(Index);
  if (!output.IO) return;  // the format writes its files itself
  // The container must not touch the context again: it goes with the file.
  if (output.Context) output.Context->pb = nullptr;
  const auto variant = [&output](bool Partial) {
    return [&output, Partial](int Number) { return NameVariant(output.FileName, output.FinalExt, Partial, Number); };
  };
  const std::vector<std::string> ownPartials = OwnPartials(output);
  int result = 0;
  std::string name = output.FileName;
  if (Complete && !output.KeepExisting) {
    result = output.IO->Commit(TFileIO::TCommitMode::Replace);
  } else if (Complete) {
    result = CommitToFreeName(*output.IO, variant(false), name);
  } else if (!ownPartials.empty()) {
    // The part an earlier stop of this very conversion kept is of no use now.
    name = ownPartials.front();
    result = output.IO->Commit(TFileIO::TCommitMode::Replace, FileNameToUrl(name));
  } else {
    result = CommitToFreeName(*output.IO, variant(true), name);
  }
  output.IO.reset();
  if (result < 0) throw FFmpegException(FormatErrorText(name, result));
  RunFigures.OutputFiles.push_back(name);
  RecordOutput(name, output.SourceIdentity, Complete ? TOutputState::Finished : TOutputState::Partial);
  if (!Complete) return;
  for (const std::string& partial : ownPartials)
    if (std::remove(partial.c_str()) == 0) ForgetOutput(partial);
}

std::vector<std::string> TSession::OwnPartials(const TOutputFile& Output) {
  std::vector<std::string> names;
  if (Output.SourceIdentity.empty()) return names;
  for (int number = 0; number <= kMaxVariants; ++number) {
    const std::string name = NameVariant(Output.FileName, Output.FinalExt, true, number);
    std::error_code error;
    if (!std::filesystem::exists(name, error)) break;
    if (IsOurOutput(name, Output.SourceIdentity, TOutputState::Partial)) names.push_back(name);
  }
  return names;
}

void TSession::DropOutput(int Index) {
  TOutputFile& output = FOutputFiles.at(Index);
  if (output.Context) output.Context->pb = nullptr;
  output.IO.reset();  // removes the temporary file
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
