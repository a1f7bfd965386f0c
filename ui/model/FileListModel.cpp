#include "ui/model/FileListModel.h"
#include "base/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

constexpr std::string_view kSelectTheVideo = "Select the video.";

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

}  // namespace

TFileListModel::TFileListModel(IConversionEngine& Engine, TLogSink Log)
    : FEngine(Engine), FLog(std::move(Log)) {}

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

bool TFileListModel::RemovalPending(int Index) const {
  return ValidIndex(Index) && FEntries[Index].RemovalPending;
}

void TFileListModel::Log(const std::string& Line) const {
  if (FLog) FLog(Line);
}

// The window's own notices stand out in the log between two empty lines.
void TFileListModel::LogBlock(const std::string& Line) const {
  Log("");
  Log(Line);
  Log("");
}

void TFileListModel::SetOutputName(TEntry& Entry, const std::string& FileName) {
  Entry.Data.OutputOptions.FileName = FileName;
  Entry.OutputFolder = FolderOf(FileName);
  Entry.Output = {FileName, false};
}

void TFileListModel::EnableListCommands(bool Enabled) {
  FCommands.RemoveVideo = Enabled;
  FCommands.ClearAll = Enabled;
  FCommands.Convert = Enabled;
}

bool TFileListModel::AddFileRow(const TInputOptions& Input, const TOutputOptions& Output,
                                const TOptionsDialogState& Dialog, const TProbedSource& Source) {
  // Adding is possible only while the engine's tasks and the rows match: not
  // during a run and not after it, when the engine's list is already empty.
  if (FConverting || FFinished) return false;
  const int task = FEngine.AddTask(Input.FileName, Input);
  if (task < 0) {
    LogBlock("***File open error: " + FEngine.LastErrorMessage());
    return false;
  }
  // Rows address their tasks by position. A task anywhere else would make
  // this row, and every later one, drive another file's task.
  const int row = static_cast<int>(FEntries.size());
  if (task != row) {
    FEngine.RemoveTask(task);
    LogBlock("***File open error: the engine listed the file as task " + std::to_string(task) +
             " instead of " + std::to_string(row) + ".");
    return false;
  }

  TEntry entry;
  entry.Row.File = " " + FileNameOnly(Input.FileName);
  // An unknown duration (-1) shows as 0 seconds, as whole-second division gives.
  entry.Row.TotalTime = FormatDuration(SaturateToInt(Source.Duration / 1000000));
  entry.Row.FileSize = FormatFileSize(Source.FileSize);
  entry.Row.Output = FileNameOnly(Output.FileName);
  entry.Row.Time = "00:00:00";
  entry.Row.Progress = 0;
  entry.Row.FullPath = Input.FileName;
  entry.Row.Status = "0";
  entry.Data.InputOptions = Input;
  entry.Data.OutputOptions = Output;
  SetOutputName(entry, Output.FileName);
  Dialog.StoreChoices(entry.Data);
  FEntries.push_back(std::move(entry));

  LogBlock("***File has been added to convert list.");
  EnableListCommands(true);
  return true;
}

bool TFileListModel::StoreEditedOptions(int Index, const TInputOptions& /*Input*/,
                                        const TOutputOptions& Output,
                                        const TOptionsDialogState& Dialog) {
  if (FConverting || FFinished || !ValidIndex(Index)) return false;
  // The engine task keeps the input it was added with, and so does the
  // record; only the output and the dialog choices change.
  TEntry& entry = FEntries[Index];
  entry.Data.OutputOptions = Output;
  SetOutputName(entry, Output.FileName);
  Dialog.StoreChoices(entry.Data);
  LogBlock("***File has been edited to convert list.");
  EnableListCommands(true);
  return true;
}

std::optional<TMessageBox> TFileListModel::RemoveVideo(int Selected) {
  if (Selected < 0) return PlainMessage(kSelectTheVideo);
  RemoveRow(Selected);
  return std::nullopt;
}

bool TFileListModel::RemoveRow(int Index) {
  if (!ValidIndex(Index)) return false;
  // The row goes only together with its task, so that rows and tasks keep
  // describing the same files.
  if (!FEngine.RemoveTask(Index)) {
    Log(FEngine.LastErrorMessage());
    return false;
  }
  FEntries.erase(FEntries.begin() + Index);
  EnableListCommands(!FEntries.empty());
  return true;
}

void TFileListModel::ClearAll() {
  if (FConverting) return;
  DoClearAll();
}

void TFileListModel::DoClearAll() {
  FEngine.ClearTasks();
  FEntries.clear();
  FFinished = false;
  FCommands.AddVideo = true;
  EnableListCommands(false);
  FOverallBar.Position = 0;
}

int TFileListModel::PlayTestRow(int Selected) const {
  return ValidIndex(Selected) ? Selected : RowCount() - 1;
}

TEditRowAction TFileListModel::EditRowAction(int Selected) const {
  TEditRowAction action;
  const int tested = PlayTestRow(Selected);
  if (ValidIndex(tested) && FEntries[tested].Output.Converted) {
    if (auto file = PlayOutputVideo(Selected)) {
      action.Kind = TEditRowAction::Play;
      action.FileToPlay = *file;
    }
    return action;
  }
  // Editing changes a row's options only; after a run the engine no longer
  // holds the tasks, so there is nothing left to convert with them.
  if (FConverting || FFinished || !ValidIndex(Selected)) return action;
  action.Kind = TEditRowAction::Edit;
  action.Row = Selected;
  return action;
}

std::optional<std::string> TFileListModel::PlayOutputVideo(int Selected) const {
  if (Selected < 0 || FEntries.empty()) return std::nullopt;
  const TOutputFileEntry& output = FEntries[PlayTestRow(Selected)].Output;
  if (output.Converted && IsExistingFile(output.FileName)) return output.FileName;
  return std::nullopt;
}

TOpenFolderAction TFileListModel::OpenOutputFolder(int Selected) const {
  TOpenFolderAction action;
  if (Selected < 0) {
    action.Message = PlainMessage(kSelectTheVideo);
    return action;
  }
  if (FEntries.empty()) return action;
  const std::string& folder = FEntries[PlayTestRow(Selected)].OutputFolder;
  if (!folder.empty() && IsExistingFolder(folder)) action.Folder = folder;
  return action;
}

TPopupMenuStates TFileListModel::PopupMenu(int Selected) const {
  TPopupMenuStates menu;
  menu.AddVideo = FCommands.AddVideo;
  menu.RemoveSelectedFile = FCommands.RemoveVideo;
  menu.ConversionSettings = menu.RemoveSelectedFile;
  menu.OpenOutputFolder = !FEntries.empty();
  const int tested = PlayTestRow(Selected);
  menu.PlayOutputVideo = ValidIndex(tested) && FEntries[tested].Output.Converted;
  return menu;
}

THelpMenuStates TFileListModel::HelpMenu() const { return {!FConverting, !FConverting}; }

void TFileListModel::SetOutputFolder(const std::string& Folder) {
  FOutputFolder = Folder;
  if (!TrimBlanks(FOutputFolder).empty() && FOutputFolder.back() != kPathDelimiter)
    FOutputFolder += kPathDelimiter;
}

std::optional<TMessageBox> TFileListModel::ChooseOutputFolder(const std::string& Folder,
                                                              bool OnCdRom) {
  if (Folder.empty()) return std::nullopt;
  if (OnCdRom)
    return TMessageBox{"Output folder cannot be located in CD-ROM.", std::string(kApplicationTitle),
                       TMessageIcon::Information};
  SetOutputFolder(Folder);
  return std::nullopt;
}

void TFileListModel::DialogAccepted(const std::string& SourceFileName) {
  if (FOutputFolder.empty()) FOutputFolder = FolderOf(SourceFileName);
}

void TFileListModel::EnsureOutputFolder(const std::string& DefaultFolder) {
  if (!TrimBlanks(FOutputFolder).empty()) return;
  // The default is shown even when it cannot be created; choosing another
  // folder stays possible.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(DefaultFolder), error);
  FOutputFolder = DefaultFolder;
}

bool IsAcceptedSourceFile(const std::string& FileName) {
  static constexpr std::array<std::string_view, 4> kAccepted = {".flv", ".f4v", ".f4a", ".swf"};
  const std::string name = FileNameOnly(FileName);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kAccepted.begin(), kAccepted.end(), ext) != kAccepted.end();
}

TDropPlan PlanDrop(const std::vector<std::string>& Items, bool Converting) {
  TDropPlan plan;
  if (Converting || Items.empty()) return plan;
  if (Items.size() == 1) {
    const std::string& item = Items.front();
    if (!IsExistingFile(item)) return plan;
    if (!IsAcceptedSourceFile(item)) {
      plan.Message = PlainMessage("Not supported file!");
      return plan;
    }
    plan.Steps.push_back({item, ""});
    return plan;
  }
  plan.ShowDialog = true;
  for (const std::string& item : Items) {
    if (!IsExistingFile(item)) break;
    if (IsAcceptedSourceFile(item))
      plan.Steps.push_back({item, ""});
    else
      plan.Steps.push_back({"", "Not supported file: " + FileNameOnly(item)});
  }
  return plan;
}

std::optional<TMessageBox> ApplicationErrorBox(const std::string& Message, bool EngineError,
                                               bool SuppressErrorDialogs) {
  if (SuppressErrorDialogs) return std::nullopt;
  return TMessageBox{AddFinalPeriod(Message), std::string(kApplicationTitle),
                     EngineError ? TMessageIcon::Warning : TMessageIcon::Error};
}

}  // namespace trevalo::model
