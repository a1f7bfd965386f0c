// The main window's file list without widgets: one row per file, each row at
// the same time one engine task, one per-file record and one entry of the
// output folder and output file lists. Every operation keeps these in step.
// Also the rules of the list's commands, menus and drops.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/EngineInterfaces.h"
#include "ui/model/OptionTranslation.h"
#include "ui/model/OptionsDialogState.h"
#include "ui/model/OutFileData.h"

namespace trevalo::model {

// Where a row stands. Rows keep their status, and a failed row its reason,
// until the file is converted again, removed or the list is cleared.
enum class TRowStatus { Queued, Converting, Paused, Done, DoneWithWarnings, Stopped, Failed };

// The words the list shows: "Queued", "Converting", "Paused", "Done",
// "Done with warnings", "Stopped", "Failed".
std::string_view StatusText(TRowStatus Status);
// Done and Done with warnings: the file needs no further conversion.
bool IsDone(TRowStatus Status);

// The cells of one list row, by column.
struct TFileRow {
  std::string File;       // source name without folder
  std::string TotalTime;  // hh:mm:ss of the source
  std::string FileSize;   // size of the source
  std::string Format;     // the chosen output format
  std::string Output;     // output file name without folder
  std::string Time;       // converted time, hh:mm:ss
  std::string Size;       // size of the output so far
  std::string FPS;        // frames per second, paused time not counted
  int Progress = 0;       // 0..100
  std::string Elapsed;    // conversion time of this file so far, hh:mm:ss
  std::string TimeLeft;   // estimated, hh:mm:ss; empty when not known
  std::string FullPath;   // full path of the source
  TRowStatus Status = TRowStatus::Queued;
  std::string Reason;     // why the file failed, or its warnings
  bool StreamsCopied = false;  // done with some stream copied as it was, not encoded
  bool SourceMissing = false;  // failed because the source file is gone

  // Back to waiting for a conversion: the cells of a run are cleared.
  void ResetToQueued();
};

// The status cell of a row: its status's words, "Source missing" for a file
// that failed because its source is gone, and "(copied)" after a done row's
// words when some stream went into its output as it was.
std::string_view StatusText(const TFileRow& Row);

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

// The overall bar: whole seconds of media, and the percentage that the
// window title, the bar and the status line all show.
struct TProgressBarState {
  int Max = 100;
  int Position = 0;  // never above Max
  int Percent = 0;   // 0..100
};

enum class TMessageIcon { None, Information, Warning, Error };

struct TMessageBox {
  std::string Text;
  std::string Caption;
  TMessageIcon Icon = TMessageIcon::None;
};

// The kind of volume that a folder lies on.
enum class TFolderVolume { Writable, OpticalDisc, ReadOnly };

// By the volume's mount: its file system type and device as the mount table
// names them ("iso9660", "/dev/sr0") and whether it is mounted read-only. A
// CD or DVD is an ISO 9660 file system, a read-only UDF one (DVD, Blu-ray),
// or anything on an optical drive; UDF also formats writable disks.
TFolderVolume ClassifyFolderVolume(std::string_view FileSystemType, std::string_view Device, bool ReadOnly);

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

// Levels of the log panel's lines, by the logger's ordinals.
inline constexpr int kLogError = 3;
inline constexpr int kLogWarning = 4;
inline constexpr int kLogInfo = 5;

// One line for the log panel; the window adds the time.
struct TLogEntry {
  int Level = kLogInfo;
  std::string File;  // the file the line is about, without folder; empty for none
  std::string Text;
};
using TLogSink = std::function<void(const TLogEntry& Entry)>;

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
  // Whether the row belongs to the run that is active now.
  bool InRun(int Index) const;

  // Adds the row for a file whose options the dialog has just given. During
  // a run the row waits, without an engine task, for the next Convert.
  bool AddFileRow(const TInputOptions& Input, const TOutputOptions& Output,
                  const TOptionsDialogState& Dialog, const TProbedSource& Source);
  // Replaces a row's output options and dialog choices after an edit; the
  // row is queued again, a converted one too, with its new output. Refused
  // for a row of the active run.
  bool StoreEditedOptions(int Index, const TInputOptions& Input, const TOutputOptions& Output,
                          const TOptionsDialogState& Dialog);
  // A row put back from the saved list takes the status it had; a converted
  // one can be played again if its output is still there.
  void RestoreStatus(int Index, TRowStatus Status, const std::string& Reason);
  // A row put back from the saved list keeps what its last run left: Kept
  // (empty for nothing) is shown, sized and played as it is, never given
  // another name. Planned becomes the name a conversion aims at again when
  // it is free or holds Kept itself; otherwise the row keeps the free name
  // it was added with.
  void RestoreOutput(int Index, const std::string& Planned, const std::string& Kept);
  // "Remove Video" with the selected row (-1 for none).
  std::optional<TMessageBox> RemoveVideo(int Selected);
  bool RemoveRow(int Index);
  // What Clear All asks first while some rows are not converted (queued,
  // stopped, failed): their work would be gone from the list. Nothing when
  // every row is converted.
  std::optional<std::string> ClearAllQuestion() const;
  void ClearAll();

  // "Conversion Settings" edits any row outside the active run, a converted
  // one too (it is converted again with the new choices); a double click
  // (PlayWhenDone) plays a converted row instead.
  TEditRowAction EditRowAction(int Selected, bool PlayWhenDone = false) const;
  // The converted output to open for "Play Output Video", if any.
  std::optional<std::string> PlayOutputVideo(int Selected) const;
  TOpenFolderAction OpenOutputFolder(int Selected) const;
  TPopupMenuStates PopupMenu(int Selected) const;
  THelpMenuStates HelpMenu() const;

  const std::string& OutputFolder() const { return FOutputFolder; }
  // Sets the folder text as stored or chosen, always with a trailing "/".
  void SetOutputFolder(const std::string& Folder);
  // The folder chooser's result: a folder on a CD or DVD, on another
  // read-only volume, or one that cannot be written, is refused in plain
  // words and the old folder stays.
  std::optional<TMessageBox> ChooseOutputFolder(const std::string& Folder, TFolderVolume Volume);
  // The options dialog closed with OK: an empty output folder becomes the
  // source file's folder.
  void DialogAccepted(const std::string& SourceFileName);
  // At start: an empty folder becomes DefaultFolder. It is not made here:
  // the first conversion into it makes it.
  void EnsureOutputFolder(const std::string& DefaultFolder);

  const TCommandStates& Commands() const { return FCommands; }
  const TProgressBarState& OverallBar() const { return FOverallBar; }
  bool Converting() const { return FConverting; }
  // Rows that Convert would convert: every row that is not done.
  int RowsToConvert() const;

  // The side of the list that the bookkeeping of a conversion run works on:
  // each row's run state, the commands, the overall bar and the converting
  // flag. Rows are neither added nor removed through it.
  struct TEntry {
    TFileRow Row;
    TOutFileData Data;
    std::string OutputFolder;
    TOutputFileEntry Output;
    // The engine task of this row, -1 for none: tasks exist from adding (or
    // from Convert) until the end of the run that converts them.
    // Notifications are matched by it, so a row never takes another file's.
    int TaskId = -1;
    // The task index the row had in the latest run, kept after its end so
    // that a late notification still finds its row; -1 outside any run.
    int RunTaskId = -1;
    bool InRun = false;
    int64_t SourceDuration = -1;  // microseconds, -1 when unknown
    // Timing of the file in the active run, microseconds of the run's clock.
    int64_t StartedAt = -1;       // first progress report; -1 before it
    int64_t ActiveTime = 0;       // converting time up to the last report, pauses left out
    int64_t LastTick = -1;        // clock at the last report or resume; -1 while paused
    int64_t CurrentDuration = 0;  // converted media time
    int64_t TotalDuration = -1;   // media time to convert as the engine reports it
  };
  std::span<TEntry> Entries() { return FEntries; }
  TCommandStates& Commands() { return FCommands; }
  TProgressBarState& OverallBar() { return FOverallBar; }
  void SetConverting(bool Value) { FConverting = Value; }
  // Gives the row FileName, or its first "_(n)" variant that no other row of
  // the list and no entry on disk holds: one name, one output.
  void SetOutputName(TEntry& Entry, const std::string& FileName);
  // The menu and button states that follow from the list and the run.
  void UpdateListCommands();
  void Log(int Level, const std::string& File, const std::string& Text) const;

 private:
  bool ValidIndex(int Index) const { return Index >= 0 && Index < RowCount(); }
  // The row that the play rules look at: the selection, or the last row
  // when nothing is selected or the index is beyond the list.
  int PlayTestRow(int Selected) const;
  std::string FreeOutputName(const TEntry& Entry, const std::string& FileName) const;
  void DoClearAll();

  IConversionEngine& FEngine;
  TLogSink FLog;
  std::vector<TEntry> FEntries;
  std::string FOutputFolder;
  TCommandStates FCommands;
  TProgressBarState FOverallBar;
  bool FConverting = false;
};

// Why files cannot be written into Folder, as a sentence without its final
// period that names the folder ("The folder "/x/" is not writable"); nothing
// when they can. A missing folder is made first.
std::optional<std::string> OutputFolderProblem(const std::string& Folder);

// The source's duration for the list: hh:mm:ss in whole seconds, or
// "unknown" when the file does not tell (a stream or a SWF without one).
std::string SourceDurationText(int64_t DurationUs);

// Source extensions that the list accepts, compared in lower case.
bool IsAcceptedSourceFile(const std::string& FileName);

// What a drop on the list does. A dropped folder stands for the accepted
// files inside it (and its subfolders, in name order). The options dialog is
// shown once when more than one file is to be added. Nothing is dropped
// silently: every item that cannot be added is named in the message with its
// reason.
struct TDropPlan {
  std::vector<std::string> FilesToAdd;
  bool ShowDialogOnce = false;         // several files: one dialog for all
  std::optional<TMessageBox> Message;  // the items that were left out, and why
};
TDropPlan PlanDrop(const std::vector<std::string>& Items);

// The program's command line: the files and folders to add, and the
// arguments taken for options the program does not have. "--" ends the
// options, so that a file whose name begins with "-" can be named after it.
// Items are made absolute against the current folder.
struct TCommandLineItems {
  std::vector<std::string> Items;
  std::vector<std::string> UnknownOptions;
};
TCommandLineItems ParseCommandLineItems(const std::vector<std::string>& Arguments);

// The message for a file that cannot be added: its name and the reason in
// plain words.
TMessageBox FileNotAddedMessage(const std::string& FileName, const std::string& Reason);

// The reason a file could not be opened, in plain words: an empty, missing
// or unreadable file is named as such from the file system, a library error
// that means damaged or unknown data as "damaged or not a video file";
// anything else keeps the library's text.
std::string PlainOpenError(const std::string& FileName, const std::string& LibraryError);

// The application-wide error handler: the message with its final period, or
// nothing when error dialogs are switched off. Engine errors get the warning
// icon, all others the error icon.
std::optional<TMessageBox> ApplicationErrorBox(const std::string& Message, bool EngineError,
                                               bool SuppressErrorDialogs);

}  // namespace trevalo::model
