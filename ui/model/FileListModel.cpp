// The file list's rows and the rules of its commands, drops and output folder.
#include "ui/model/FileListModel.h"
#include "base/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

// The text both RemoveVideo and OpenOutputFolder show when no row is selected (Selected below
// zero).
constexpr std::string_view kSelectTheVideo = "Select the video.";

// The error_code overload makes a path that cannot be examined count as "no file" instead of
// throwing; IsExistingFolder below does the same for folders.
bool IsExistingFile(const std::string& Path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(Path), error);
}

bool IsExistingFolder(const std::string& Path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(Path), error);
}

TMessageBox PlainMessage(std::string_view Text) {
  return {std::string(Text), std::string(kApplicationTitle), TMessageIcon::None};
}

// The system's reason for an errno value, as a sentence part: "Permission denied".
std::string SystemReason(int Error) { return std::strerror(Error); }

}  // namespace

// The final return covers a value outside the listed enumerators, which then shows as an empty
// cell.
std::string_view StatusText(TRowStatus Status) {
  switch (Status) {
    case TRowStatus::Queued: return "Queued";
    case TRowStatus::Converting: return "Converting";
    case TRowStatus::Paused: return "Paused";
    case TRowStatus::Done: return "Done";
    case TRowStatus::DoneWithWarnings: return "Done with warnings";
    case TRowStatus::Stopped: return "Stopped";
    case TRowStatus::Failed: return "Failed";
  }
  return "";
}

// Order matters: a failed row with a missing source shows "Source missing" instead of "Failed",
// and "(copied)" is added only to the two done statuses, so a stopped row with copied streams
// still reads "Stopped".
std::string_view StatusText(const TFileRow& Row) {
  if (Row.Status == TRowStatus::Failed && Row.SourceMissing) return "Source missing";
  if (Row.StreamsCopied && Row.Status == TRowStatus::Done) return "Done (copied)";
  if (Row.StreamsCopied && Row.Status == TRowStatus::DoneWithWarnings) return "Done with warnings (copied)";
  return StatusText(Row.Status);
}

// Only the cells a run fills are cleared; File, FullPath, TotalTime, FileSize, Format and Output
// stay. Time goes back to "00:00:00", as for a new row, not to empty.
void TFileRow::ResetToQueued() {
  Status = TRowStatus::Queued;
  Reason.clear();
  SourceMissing = false;
  StreamsCopied = false;
  Progress = 0;
  Time = "00:00:00";
  Size.clear();
  FPS.clear();
  Elapsed.clear();
  TimeLeft.clear();
}

bool IsDone(TRowStatus Status) {
  return Status == TRowStatus::Done || Status == TRowStatus::DoneWithWarnings;
}

TFileListModel::TFileListModel(IConversionEngine& Engine, TLogSink Log)
    : FEngine(Engine), FLog(std::move(Log)) {}

// The pointer points into FEntries, so adding, removing or clearing rows can leave it dangling;
// the three accessors below behave the same.
const TFileRow* TFileListModel::Row(int Index) const {
  return ValidIndex(Index) ? &FEntries[Index].Row : nullptr;
}

const TOutFileData* TFileListModel::FileData(int Index) const {
  return ValidIndex(Index) ? &FEntries[Index].Data : nullptr;
}

const TOutputFileEntry* TFileListModel::OutputFile(int Index) const {
  return ValidIndex(Index) ? &FEntries[Index].Output : nullptr;
}

const std::string* TFileListModel::OutputFolderOf(int Index) const {
  return ValidIndex(Index) ? &FEntries[Index].OutputFolder : nullptr;
}

// The result is in row order, so index i here is row i; OutputFiles keeps the same order.
std::vector<std::string> TFileListModel::OutputFolders() const {
  std::vector<std::string> folders;
  for (const TEntry& entry : FEntries) folders.push_back(entry.OutputFolder);
  return folders;
}

std::vector<TOutputFileEntry> TFileListModel::OutputFiles() const {
  std::vector<TOutputFileEntry> files;
  for (const TEntry& entry : FEntries) files.push_back(entry.Output);
  return files;
}

bool TFileListModel::InRun(int Index) const {
  // FConverting is checked too, so an entry whose InRun flag is still set after a run has ended no
  // longer counts as running.
  return ValidIndex(Index) && FConverting && FEntries[Index].InRun;
}

// Counts Queued, Converting, Paused, Stopped and Failed rows.
int TFileListModel::RowsToConvert() const {
  return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(),
                                        [](const TEntry& entry) { return !IsDone(entry.Row.Status); }));
}

void TFileListModel::Log(int Level, const std::string& File, const std::string& Text) const {
  if (FLog) FLog({Level, File, Text});
}

std::string TFileListModel::FreeOutputName(const TEntry& Entry, const std::string& FileName) const {
  // A name counts as taken when another row's output already holds it or something on disk does.
  // The row's own list entry is skipped, but its own earlier output on disk still counts.
  const auto taken = [&](const std::string& Name) {
    for (const TEntry& other : FEntries)
      if (&other != &Entry && other.Output.FileName == Name) return true;
    return profiles::FileExists(Name);
  };
  // From the plain name on each time: a "_(n)" that a run needed goes again
  // once the plain name is free.
  return MakeOutputFileName(Entry.Row.FullPath, FolderOf(FileName), Entry.Data.OutputOptions.FileExt, false, taken);
}

// The chosen name is written to all four places that hold it (options, folder, output entry,
// Output cell), so they never disagree. Converted is reset because the new name has no output yet.
void TFileListModel::SetOutputName(TEntry& Entry, const std::string& FileName) {
  const std::string name = FreeOutputName(Entry, FileName);
  Entry.Data.OutputOptions.FileName = name;
  Entry.OutputFolder = FolderOf(name);
  Entry.Output = {name, false};
  Entry.Row.Output = FileNameOnly(name);
}

void TFileListModel::UpdateListCommands() {
  FCommands.AddVideo = true;
  // Remove stays enabled during a run; RemoveVideo refuses the rows of the run with a message.
  // Stop and Pause are not set here.
  FCommands.RemoveVideo = !FEntries.empty();
  FCommands.ClearAll = !FEntries.empty() && !FConverting;
  FCommands.Convert = !FConverting && RowsToConvert() > 0;
}

namespace {

// With a dialog entry selected, the caption comes from that entry plus the TV norm, but only when
// the TV type control is visible and has a selection. Otherwise it is the output's extension in
// upper case: "clip.mp4" gives "MP4", and a name without a dot gives "".
std::string FormatCaption(const TOptionsDialogState& Dialog, const std::string& OutputName) {
  if (const TTip* tip = Dialog.SelectedEntry()) {
    const std::string* norm = Dialog.TvType.Selected();
    return FormatColumnName(*tip, Dialog.TvType.Visible && norm ? *norm : std::string());
  }
  std::string ext = FileNameOnly(OutputName);
  const size_t dot = ext.find_last_of('.');
  ext = dot == std::string::npos ? std::string() : ext.substr(dot + 1);
  return UpperCase(ext);
}

}  // namespace

bool TFileListModel::AddFileRow(const TInputOptions& Input, const TOutputOptions& Output,
                                const TOptionsDialogState& Dialog, const TProbedSource& Source) {
  const std::string name = FileNameOnly(Input.FileName);
  // During a run the engine takes no tasks; the row gets its task at the
  // next Convert.
  int task = -1;
  if (!FConverting) {
    task = FEngine.AddTask(Input.FileName, Input);
    // When the engine refuses the file, no row is added and the engine's message goes to the log.
    if (task < 0) {
      Log(kLogError, name, "Cannot be added: " + FEngine.LastErrorMessage());
      return false;
    }
  }

  TEntry entry;
  entry.TaskId = task;
  entry.SourceDuration = Source.Duration;
  entry.Row.File = name;
  entry.Row.TotalTime = SourceDurationText(Source.Duration);
  entry.Row.FileSize = FormatFileSize(Source.FileSize);
  entry.Row.Format = FormatCaption(Dialog, Output.FileName);
  entry.Row.Time = "00:00:00";
  entry.Row.FullPath = Input.FileName;
  entry.Data.InputOptions = Input;
  entry.Data.OutputOptions = Output;
  // Called before push_back, so the taken test scans only the rows already in the list.
  SetOutputName(entry, Output.FileName);
  Dialog.StoreChoices(entry.Data);
  FEntries.push_back(std::move(entry));

  Log(kLogInfo, name, FConverting ? "Added to the list; it is converted at the next Convert."
                                  : "Added to the list.");
  // The bar of a finished run says nothing about the list as it is now.
  if (!FConverting) FOverallBar = {};
  UpdateListCommands();
  return true;
}

// The input argument is ignored.
bool TFileListModel::StoreEditedOptions(int Index, const TInputOptions& /*Input*/,
                                        const TOutputOptions& Output,
                                        const TOptionsDialogState& Dialog) {
  if (!ValidIndex(Index) || InRun(Index)) return false;
  // The engine task, if the row has one, keeps the input it was added with,
  // and so does the record; only the output and the dialog choices change.
  TEntry& entry = FEntries[Index];
  entry.Data.OutputOptions = Output;
  SetOutputName(entry, Output.FileName);
  entry.Row.Format = FormatCaption(Dialog, Output.FileName);
  // Comes after the new name is set. A done row becomes Queued again, so RowsToConvert counts it
  // and Convert can be enabled.
  entry.Row.ResetToQueued();
  Dialog.StoreChoices(entry.Data);
  Log(kLogInfo, entry.Row.File, "Conversion settings changed.");
  // A finished run's bar would stand at 100 % beside a file to convert.
  if (!FConverting) FOverallBar = {};
  UpdateListCommands();
  return true;
}

void TFileListModel::RestoreStatus(int Index, TRowStatus Status, const std::string& Reason) {
  if (!ValidIndex(Index) || InRun(Index)) return;
  TEntry& entry = FEntries[Index];
  // No run exists while the saved list is being put back, so a row saved as Converting or Paused
  // comes back Queued, with no reason.
  const bool running = Status == TRowStatus::Converting || Status == TRowStatus::Paused;
  entry.Row.Status = running ? TRowStatus::Queued : Status;
  entry.Row.Reason = running ? std::string() : Reason;
  // Only done or stopped rows whose output file is still on disk can be played again.
  entry.Output.Converted =
      (IsDone(entry.Row.Status) || entry.Row.Status == TRowStatus::Stopped) && IsExistingFile(entry.Output.FileName);
  if (IsDone(entry.Row.Status)) {
    // A done row shows a full bar, and its Time shows the source length, which may be "unknown".
    entry.Row.Progress = 100;
    entry.Row.Time = entry.Row.TotalTime;
  }
  UpdateListCommands();
}

void TFileListModel::RestoreOutput(int Index, const std::string& Planned, const std::string& Kept) {
  if (!ValidIndex(Index) || InRun(Index)) return;
  TEntry& entry = FEntries[Index];
  // Example: Planned "a.mp4", Kept "a_(1).mp4", and a.mp4 exists on disk. The condition fails, so
  // the row keeps the free name it was given when it was added.
  if (!Planned.empty() && (Planned == Kept || !IsExistingFile(Planned))) {
    entry.Data.OutputOptions.FileName = Planned;
    entry.OutputFolder = FolderOf(Planned);
  }
  if (Kept.empty()) return;
  entry.Output.FileName = Kept;
  entry.Output.Converted = IsExistingFile(Kept);
  entry.Row.Output = FileNameOnly(Kept);
  std::error_code error;
  const auto size = std::filesystem::file_size(std::filesystem::path(Kept), error);
  // If the size cannot be read, the Size cell is left empty instead of showing a wrong number.
  entry.Row.Size = error ? std::string() : FormatFileSize(static_cast<int64_t>(size));
}

std::optional<TMessageBox> TFileListModel::RemoveVideo(int Selected) {
  // An index beyond the list passes both checks; RemoveRow then refuses it quietly and no message
  // is returned. An engine failure is only logged.
  if (Selected < 0) return PlainMessage(kSelectTheVideo);
  if (InRun(Selected))
    return PlainMessage("\"" + FEntries[Selected].Row.File +
                        "\" is being converted. Stop the conversion before removing it.");
  RemoveRow(Selected);
  return std::nullopt;
}

bool TFileListModel::RemoveRow(int Index) {
  if (!ValidIndex(Index) || InRun(Index)) return false;
  // The row goes only together with its task, so that no task is left that
  // would convert a file the list no longer shows.
  const int task = FEntries[Index].TaskId;
  if (task >= 0) {
    // If the engine keeps the task, the row stays too.
    if (!FEngine.RemoveTask(task)) {
      Log(kLogError, FEntries[Index].Row.File, FEngine.LastErrorMessage());
      return false;
    }
    // Task ids are renumbered after a removal: with tasks 0, 1 and 2, removing 1 turns 2 into 1.
    // Rows without a task (-1) are untouched, and RunTaskId is not adjusted.
    for (TEntry& entry : FEntries)
      if (entry.TaskId > task) --entry.TaskId;
  }
  FEntries.erase(FEntries.begin() + Index);
  UpdateListCommands();
  return true;
}

std::optional<std::string> TFileListModel::ClearAllQuestion() const {
  const int waiting = RowsToConvert();
  if (waiting == 0) return std::nullopt;
  // Gives "1 file in the list is …" for one row and "3 files in the list are …" for three.
  return (waiting == 1 ? std::string("1 file in the list is") : std::to_string(waiting) + " files in the list are") +
         " not converted yet. Clear the list all the same?";
}

void TFileListModel::ClearAll() {
  // Refused during a run, because tasks of the active run would be cleared with it.
  if (FConverting) return;
  DoClearAll();
}

void TFileListModel::DoClearAll() {
  // Engine tasks go first and then the rows, so no task is left without a row. The bar resets
  // because nothing is left to measure.
  FEngine.ClearTasks();
  FEntries.clear();
  UpdateListCommands();
  FOverallBar = {};
}

int TFileListModel::PlayTestRow(int Selected) const {
  // Gives the last row for -1 or an index past the end; with an empty list this is -1.
  return ValidIndex(Selected) ? Selected : RowCount() - 1;
}

TEditRowAction TFileListModel::EditRowAction(int Selected, bool PlayWhenDone) const {
  TEditRowAction action;
  const int tested = PlayTestRow(Selected);
  // The play test looks at the tested row, but PlayOutputVideo returns nothing for Selected below
  // zero. So a double click with no selection yields Nothing, and a gone output file also yields
  // Nothing instead of Edit.
  if (PlayWhenDone && ValidIndex(tested) && FEntries[tested].Output.Converted && IsDone(FEntries[tested].Row.Status)) {
    if (auto file = PlayOutputVideo(Selected)) {
      action.Kind = TEditRowAction::Play;
      action.FileToPlay = *file;
    }
    return action;
  }
  if (!ValidIndex(Selected) || InRun(Selected)) return action;
  action.Kind = TEditRowAction::Edit;
  action.Row = Selected;
  return action;
}

std::optional<std::string> TFileListModel::PlayOutputVideo(int Selected) const {
  if (Selected < 0 || FEntries.empty()) return std::nullopt;
  const TOutputFileEntry& output = FEntries[PlayTestRow(Selected)].Output;
  // Converted is checked against the disk again, because the file may have been deleted since the
  // run.
  if (output.Converted && IsExistingFile(output.FileName)) return output.FileName;
  return std::nullopt;
}

TOpenFolderAction TFileListModel::OpenOutputFolder(int Selected) const {
  TOpenFolderAction action;
  if (Selected < 0) {
    action.Message = PlainMessage(kSelectTheVideo);
    return action;
  }
  // An empty list returns neither a folder nor a message.
  if (FEntries.empty()) return action;
  const std::string& folder = FEntries[PlayTestRow(Selected)].OutputFolder;
  // An empty or missing folder gives a message that quotes the folder text as stored.
  if (!folder.empty() && IsExistingFolder(folder))
    action.Folder = folder;
  else
    action.Message = PlainMessage("The output folder \"" + folder + "\" does not exist.");
  return action;
}

TPopupMenuStates TFileListModel::PopupMenu(int Selected) const {
  TPopupMenuStates menu;
  menu.AddVideo = FCommands.AddVideo;
  menu.RemoveSelectedFile = ValidIndex(Selected) && !InRun(Selected);
  menu.ConversionSettings = menu.RemoveSelectedFile;
  menu.OpenOutputFolder = !FEntries.empty();
  const int tested = PlayTestRow(Selected);
  // Unlike EditRowAction, this looks only at Converted, not at the status or the disk.
  menu.PlayOutputVideo = ValidIndex(tested) && FEntries[tested].Output.Converted;
  return menu;
}

// Settings is disabled during a run; About is always enabled.
THelpMenuStates TFileListModel::HelpMenu() const { return {!FConverting, true}; }

void TFileListModel::SetOutputFolder(const std::string& Folder) {
  FOutputFolder = Folder;
  // "/tmp/out" becomes "/tmp/out/". Empty or blank-only text is kept as it is, with no delimiter
  // added.
  if (!TrimBlanks(FOutputFolder).empty() && FOutputFolder.back() != kPathDelimiter)
    FOutputFolder += kPathDelimiter;
}

std::optional<TMessageBox> TFileListModel::ChooseOutputFolder(const std::string& Folder,
                                                              TFolderVolume Volume) {
  // An empty Folder changes nothing and shows nothing.
  if (Folder.empty()) return std::nullopt;
  if (Volume == TFolderVolume::OpticalDisc)
    return TMessageBox{"Output folder cannot be located in CD-ROM.", std::string(kApplicationTitle),
                       TMessageIcon::Information};
  // The mount says it even where a write attempt would not be made.
  std::optional<std::string> problem;
  // A read-only mount is refused without a write probe. Other folders go through
  // OutputFolderProblem, which may create the folder.
  if (Volume == TFolderVolume::ReadOnly)
    problem = "The folder \"" + Folder + "\" cannot be written to: it is on a read-only disk";
  else
    problem = OutputFolderProblem(Folder);
  if (problem)
    return TMessageBox{*problem + (FOutputFolder.empty() ? "." : ". The output folder stays \"" + FOutputFolder + "\"."),
                       std::string(kApplicationTitle), TMessageIcon::Warning};
  SetOutputFolder(Folder);
  return std::nullopt;
}

void TFileListModel::DialogAccepted(const std::string& SourceFileName) {
  // A folder that was already chosen is never replaced by the source's folder.
  if (FOutputFolder.empty()) FOutputFolder = FolderOf(SourceFileName);
}

void TFileListModel::EnsureOutputFolder(const std::string& DefaultFolder) {
  if (!TrimBlanks(FOutputFolder).empty()) return;
  // Only named here: the folder is made when the first file is converted
  // into it, so that starting the program leaves no trace in the home folder.
  FOutputFolder = DefaultFolder;
}

TFolderVolume ClassifyFolderVolume(std::string_view FileSystemType, std::string_view Device, bool ReadOnly) {
  const std::string type = LowerCase(FileSystemType);
  // Takes the last path component of the device; with no "/" present, npos + 1 wraps to 0 and the
  // whole string is used. "/dev/sr0" gives "sr0", an optical drive. Only the file system type is
  // lowercased; the device names are compared as they are.
  const std::string_view drive = Device.substr(Device.find_last_of('/') + 1);
  const bool opticalDrive = drive.starts_with("sr") || drive.starts_with("scd") || drive.starts_with("cdrom") ||
                            drive.starts_with("dvd");
  // UDF counts as optical only when mounted read-only, so a writable UDF disk is classified
  // Writable.
  if (type == "iso9660" || (type == "udf" && ReadOnly) || opticalDrive) return TFolderVolume::OpticalDisc;
  return ReadOnly ? TFolderVolume::ReadOnly : TFolderVolume::Writable;
}

namespace {

// Why a folder that exists cannot take new files, in plain words.
std::string NotWritableReason(int Error) {
  // EROFS, ENOSPC and EDQUOT get their own words; any other errno gets the general "is not
  // writable".
  switch (Error) {
    case EROFS: return "is on a read-only disk";
    case ENOSPC:
    case EDQUOT: return "is on a disk that is full";
    default: return "is not writable";  // permissions, access rules, or a folder of the system (/proc)
  }
}

// The nearest part of Path that exists, and whether it is a folder.
std::filesystem::path ExistingPart(std::filesystem::path Path, bool& IsFolder) {
  std::error_code error;
  // Walks up the parents until one exists. The loop stops at the root, whose parent is itself, or
  // at an empty path. For "/a/b/c" where only /a exists, the result is "/a". A relative path with
  // nothing existing ends as an empty path, which is not a folder.
  while (!Path.empty() && !std::filesystem::exists(Path, error)) {
    const std::filesystem::path parent = Path.parent_path();
    if (parent == Path) break;
    Path = parent;
  }
  IsFolder = std::filesystem::is_directory(Path, error);
  return Path;
}

}  // namespace

std::optional<std::string> OutputFolderProblem(const std::string& Folder) {
  if (TrimBlanks(Folder).empty()) return "No output folder is chosen";
  const std::string named = "The folder \"" + Folder + "\" ";
  std::filesystem::path path = std::filesystem::path(Folder).lexically_normal();
  // A trailing "/" leaves no filename after normalising: "/x/out/" becomes "/x/out". The root "/"
  // itself is kept.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    bool existingIsFolder = false;
    const std::filesystem::path existing = ExistingPart(path, existingIsFolder);
    // If the nearest existing part is a file, creating the folder cannot succeed, so the message
    // names that file. An empty result falls through to the creation attempt.
    if (!existingIsFolder && !existing.empty())
      return named + "cannot be made: a file with the name \"" + existing.string() + "\" already exists";
    std::filesystem::create_directories(path, error);
    if (error) {
      const int code = error.value();
      // For these codes the message names the existing ancestor as the cause; other errors keep
      // the library's text.
      if (code == EACCES || code == EPERM || code == EROFS || code == ENOENT)
        return named + "cannot be made: the folder \"" + existing.string() + "\" " + NotWritableReason(code);
      return named + "cannot be made (" + error.message() + ")";
    }
  }
  if (!std::filesystem::is_directory(path, error)) return named + "cannot be used: a file with this name already exists";
  // Only writing tells: permissions, read-only mounts, access rules and the
  // system's own folders all show in the attempt.
  std::string probe = (path / ".trevalo-write-test-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return named + NotWritableReason(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

std::string SourceDurationText(int64_t DurationUs) {
  // Zero or negative means unknown. Otherwise the value is cut to whole seconds: 90,500,000 µs
  // gives 90 seconds.
  if (DurationUs <= 0) return "unknown";
  return FormatDuration(SaturateToInt(DurationUs / 1000000));
}

bool IsAcceptedSourceFile(const std::string& FileName) {
  static constexpr std::array<std::string_view, 4> kAccepted = {".flv", ".f4v", ".f4a", ".swf"};
  // Only the file name is looked at, so dots in folder names do not count. "Clip.FLV" is accepted;
  // "clip.flv.zip" is not.
  const std::string name = FileNameOnly(FileName);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = LowerCase(name.substr(dot));
  return std::find(kAccepted.begin(), kAccepted.end(), ext) != kAccepted.end();
}

namespace {

struct TLeftOut {
  std::string Name;
  std::string Reason;
};

// The accepted files of a folder and its subfolders, in name order; the
// folders that cannot be read are left out with their reason.
void CollectFolder(const std::filesystem::path& Folder, std::vector<std::string>& Files,
                   std::vector<TLeftOut>& LeftOut) {
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  // The error_code forms keep an unreadable folder from throwing; it is recorded in LeftOut and
  // the walk goes on elsewhere.
  std::filesystem::directory_iterator it(Folder, error), end;
  if (error) {
    LeftOut.push_back({Folder.string(), "the folder cannot be read (" + error.message() + ")"});
    return;
  }
  for (; it != end; it.increment(error)) {
    // An error partway through the listing stops it without a message; the entries already read
    // are still used.
    if (error) break;
    entries.push_back(it->path());
  }
  // Sorting before descending makes the order of added files the same on every drop.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    if (std::filesystem::is_directory(entry, error))
      CollectFolder(entry, Files, LeftOut);
    else if (IsAcceptedSourceFile(entry.string()) && std::filesystem::is_regular_file(entry, error))
      Files.push_back(entry.string());
  }
}

}  // namespace

TDropPlan PlanDrop(const std::vector<std::string>& Items) {
  TDropPlan plan;
  std::vector<TLeftOut> leftOut;
  for (const std::string& item : Items) {
    std::error_code error;
    const std::filesystem::path path(item);
    if (std::filesystem::is_directory(path, error)) {
      const size_t before = plan.FilesToAdd.size();
      CollectFolder(path, plan.FilesToAdd, leftOut);
      // A folder that adds no files is reported, unless the last left-out item already names this
      // folder (it could not be read). Only the last entry is checked, so an unreadable subfolder
      // does not hide this message.
      if (plan.FilesToAdd.size() == before && (leftOut.empty() || leftOut.back().Name != item))
        leftOut.push_back({item, "the folder holds no supported files"});
    } else if (!std::filesystem::exists(path, error)) {
      // Missing and unsupported files are named without their folder; folders are named by the
      // full dropped item.
      leftOut.push_back({FileNameOnly(item), "the file does not exist"});
    } else if (!IsAcceptedSourceFile(item)) {
      leftOut.push_back({FileNameOnly(item), "Not supported file! Supported are .flv, .f4v, .f4a and .swf files"});
    } else {
      plan.FilesToAdd.push_back(item);
    }
  }
  // Two or more files share one options dialog; a single file gets its own.
  plan.ShowDialogOnce = plan.FilesToAdd.size() > 1;
  if (!leftOut.empty()) {
    std::string text = leftOut.size() == 1 ? "This item was not added:" : "These items were not added:";
    // Each item gets its own line, for example "x.avi: Not supported file! … .swf files."
    for (const TLeftOut& item : leftOut) text += "\n" + item.Name + ": " + item.Reason + ".";
    plan.Message = TMessageBox{text, std::string(kApplicationTitle), TMessageIcon::Warning};
  }
  return plan;
}

TCommandLineItems ParseCommandLineItems(const std::vector<std::string>& Arguments) {
  TCommandLineItems result;
  bool optionsEnded = false;
  for (const std::string& argument : Arguments) {
    // Only the first "--" ends the options; a later "--" counts as an item.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      result.UnknownOptions.push_back(argument);
    } else if (!argument.empty()) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(argument), error);
      // If the path cannot be made absolute, the argument is kept as typed.
      result.Items.push_back(error ? argument : absolute.lexically_normal().string());
    }
  }
  return result;
}

TMessageBox FileNotAddedMessage(const std::string& FileName, const std::string& Reason) {
  return {"\"" + FileNameOnly(FileName) + "\" was not added: " + AddFinalPeriod(Reason),
          std::string(kApplicationTitle), TMessageIcon::Warning};
}

std::string PlainOpenError(const std::string& FileName, const std::string& LibraryError) {
  std::error_code error;
  const std::filesystem::path path(FileName);
  // The file system is checked first, so a missing, empty or unreadable file gets its true cause
  // whatever the library said. file_size counts as empty only when it succeeded.
  if (!std::filesystem::exists(path, error)) return "the file does not exist";
  if (!std::filesystem::is_regular_file(path, error)) return "it is not a file";
  if (std::filesystem::file_size(path, error) == 0 && !error) return "the file is empty";
  if (::access(FileName.c_str(), R_OK) != 0) return "the file cannot be read (" + SystemReason(errno) + ")";
  static constexpr std::array<std::string_view, 4> kUnknownData = {
      "Invalid data found", "could not find codec parameters", "End of file", "no streams"};
  // Case-sensitive substring matches on the library text.
  for (std::string_view marker : kUnknownData)
    if (LibraryError.find(marker) != std::string::npos)
      return "the file is damaged or is not a video file";
  return LibraryError.empty() ? "the file cannot be opened" : LibraryError;
}

std::optional<TMessageBox> ApplicationErrorBox(const std::string& Message, bool EngineError,
                                               bool SuppressErrorDialogs) {
  // When error dialogs are switched off, nothing is shown; the caller gets no box.
  if (SuppressErrorDialogs) return std::nullopt;
  return TMessageBox{AddFinalPeriod(Message), std::string(kApplicationTitle),
                     EngineError ? TMessageIcon::Warning : TMessageIcon::Error};
}

}  // namespace trevalo::model
