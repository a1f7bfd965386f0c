// The main window's file list without widgets: one row per file, each row at
// the same time one engine task, one per-file record and one entry of the
// output folder and output file lists. Every operation keeps these in step.
// Also the rules of the list's commands, menus and drops.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/EngineInterfaces.h"
#include "ui/model/OptionTranslation.h"
#include "ui/model/OptionsDialogState.h"
#include "ui/model/OutFileData.h"

namespace trevalo::model {

// The cells of one list row, by column.
struct TFileRow {
  std::string File;       // " File": a blank and the source name without folder
  std::string TotalTime;  // "Total Time": hh:mm:ss
  std::string FileSize;   // "File Size" of the source
  std::string Output;     // "Output File" (hidden column)
  std::string Time;       // "Current Time"
  std::string Size;       // "File Size" of the output so far
  std::string FPS;        // "FPS"
  int Progress = 0;       // " Progress", 0..100
  std::string FullPath;   // full path of the source (hidden column)
  std::string Status;     // " Status": "0" waiting, "1" converting, "2" done
};

struct TOutputFileEntry {
  std::string FileName;
  bool Converted = false;  // finished by the engine without an exception
};

// Enabled and visible states of the main window's commands.
struct TCommandStates {
  bool AddVideo = true;
  bool RemoveVideo = false;
  bool ClearAll = false;
  bool Convert = false;
  bool Stop = false;
  bool Pause = false;
  bool PauseVisible = true;
  bool ResumeVisible = false;
};

struct TPopupMenuStates {
  bool AddVideo = false;
  bool RemoveSelectedFile = false;
  bool ConversionSettings = false;
  bool OpenOutputFolder = false;
  bool PlayOutputVideo = false;
};

struct THelpMenuStates {
  bool Settings = true;
  bool About = true;
};

struct TProgressBarState {
  int Max = 100;
  int Position = 0;
};

enum class TMessageIcon { None, Information, Warning, Error };

struct TMessageBox {
  std::string Text;
  std::string Caption;
  TMessageIcon Icon = TMessageIcon::None;
};

// What "Conversion Settings" (or a double click) does for a selection.
struct TEditRowAction {
  enum TKind { Nothing, Play, Edit } Kind = Nothing;
  int Row = -1;                  // the row to edit
  std::string FileToPlay;        // the converted output to open
};

struct TOpenFolderAction {
  std::optional<TMessageBox> Message;
  std::string Folder;  // empty: nothing to open
};

// Receives the lines the main window appends to its log panel.
using TLogSink = std::function<void(const std::string& Line)>;

class TFileListModel {
 public:
  TFileListModel(IConversionEngine& Engine, TLogSink Log);

  int RowCount() const { return static_cast<int>(FEntries.size()); }
  // nullptr for an index outside the list.
  const TFileRow* Row(int Index) const;
  const TOutFileData* FileData(int Index) const;
  const TOutputFileEntry* OutputFile(int Index) const;
  const std::string* OutputFolderOf(int Index) const;
  std::vector<std::string> OutputFolders() const;
  std::vector<TOutputFileEntry> OutputFiles() const;
  // A row whose file failed during the run; it leaves the list when the run
  // ends, because the engine refuses to remove tasks and keeps addressing
  // them by index until then. The view may show it greyed out.
  bool RemovalPending(int Index) const;

  // Adds the row for a file whose options the dialog has just given. Refused
  // (false) while a run is active or after it, until Clear All.
  bool AddFileRow(const TInputOptions& Input, const TOutputOptions& Output,
                  const TOptionsDialogState& Dialog, const TProbedSource& Source);
  // Replaces a row's output options and dialog choices after an edit.
  bool StoreEditedOptions(int Index, const TInputOptions& Input, const TOutputOptions& Output,
                          const TOptionsDialogState& Dialog);
  // "Remove Video" with the selected row (-1 for none).
  std::optional<TMessageBox> RemoveVideo(int Selected);
  bool RemoveRow(int Index);
  void ClearAll();

  TEditRowAction EditRowAction(int Selected) const;
  // The converted output to open for "Play Output Video", if any.
  std::optional<std::string> PlayOutputVideo(int Selected) const;
  TOpenFolderAction OpenOutputFolder(int Selected) const;
  TPopupMenuStates PopupMenu(int Selected) const;
  THelpMenuStates HelpMenu() const;

  const std::string& OutputFolder() const { return FOutputFolder; }
  // Sets the folder text as stored or chosen, always with a trailing "/".
  void SetOutputFolder(const std::string& Folder);
  // The folder chooser's result: a folder on a CD-ROM is refused.
  std::optional<TMessageBox> ChooseOutputFolder(const std::string& Folder, bool OnCdRom);
  // The options dialog closed with OK: an empty output folder becomes the
  // source file's folder.
  void DialogAccepted(const std::string& SourceFileName);
  // At start: an empty folder becomes DefaultFolder, created if possible.
  void EnsureOutputFolder(const std::string& DefaultFolder);

  const TCommandStates& Commands() const { return FCommands; }
  const TProgressBarState& OverallBar() const { return FOverallBar; }
  bool Converting() const { return FConverting; }
  // The run has ended and the engine's task list is empty while the rows
  // still show their results; only Clear All leads on from here.
  bool Finished() const { return FFinished; }

  // The hidden option group: conversions always run in thread mode with the
  // thread count edit's number of threads.
  bool ThreadMode() const { return true; }
  std::string ThreadCountText() const { return "1"; }

 private:
  friend class TConversionRun;

  struct TEntry {
    TFileRow Row;
    TOutFileData Data;
    std::string OutputFolder;
    TOutputFileEntry Output;
    bool RemovalPending = false;
    // The engine task index this row had when the run started. Notifications
    // are matched by it, so a row that leaves the list never lets another
    // file's row take its notifications.
    int TaskId = -1;
  };

  bool ValidIndex(int Index) const { return Index >= 0 && Index < RowCount(); }
  // The row that the play rules look at: the selection, or the last row
  // when nothing is selected or the index is beyond the list.
  int PlayTestRow(int Selected) const;
  void SetOutputName(TEntry& Entry, const std::string& FileName);
  void EnableListCommands(bool Enabled);
  void Log(const std::string& Line) const;
  void LogBlock(const std::string& Line) const;
  void DoClearAll();

  IConversionEngine& FEngine;
  TLogSink FLog;
  std::vector<TEntry> FEntries;
  std::string FOutputFolder;
  TCommandStates FCommands;
  TProgressBarState FOverallBar;
  bool FConverting = false;
  bool FFinished = false;
};

// Source extensions that the list accepts, compared in lower case.
bool IsAcceptedSourceFile(const std::string& FileName);

// What a drop on the list does. One item: ignored unless it is an existing
// file; another extension gives the message "Not supported file!". Several
// items: the options dialog is shown once and the items are handled in drop
// order until the first one that is not an existing file.
struct TDropStep {
  std::string FileToAdd;  // empty when the step is only a log line
  std::string LogLine;
};
struct TDropPlan {
  bool ShowDialog = false;            // the options dialog is shown before the steps
  std::optional<TMessageBox> Message; // shown instead of doing anything
  std::vector<TDropStep> Steps;
};
TDropPlan PlanDrop(const std::vector<std::string>& Items, bool Converting);

// The application-wide error handler: the message with its final period, or
// nothing when error dialogs are switched off. Engine errors get the warning
// icon, all others the error icon.
std::optional<TMessageBox> ApplicationErrorBox(const std::string& Message, bool EngineError,
                                               bool SuppressErrorDialogs);

}  // namespace trevalo::model
