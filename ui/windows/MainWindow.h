// The main window: the file list with its commands, the conversion controls
// and progress, the output folder and the log panel. The list, run and
// settings models hold every rule; the window shows them and forwards commands.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/FFmpegEngine.h"
#include "ui/model/DesktopOpening.h"
#include "ui/model/FileListModel.h"
#include "ui/model/QueueFile.h"
#include "ui/model/RunBookkeeping.h"
#include "ui/model/SettingsModel.h"
#include "ui/windows/BackLink.h"
#include "ui/windows/DesktopHooks.h"
#include "ui/windows/EngineAdapter.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/SavedList.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class QWidget;

namespace trevalo::windows {

class TAboutWindow;
class TFileTableModel;
class TOptionsDialog;
class TSettingsDialog;

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainWindow(model::ISettingsStore& Store, QWidget* Parent = nullptr);
  ~TMainWindow() override;

  // The windows created after the main window; it shows them on command.
  void SetWindows(TOptionsDialog* Options, TAboutWindow* About, TSettingsDialog* Settings);
  void SetHooks(TDesktopHooks Hooks);

  // Commands, as the menus, buttons and drops give them.
  void AddVideo();
  // Adds the supported files of a chosen folder, as a dropped folder.
  void AddFolder();
  void AddFiles(const QStringList& Files);
  void DropFiles(const QStringList& Items);
  void RemoveVideo();
  void ClearAll();
  // "Conversion Settings": the options of the selected row, a converted one too.
  void EditRow();
  // A double click: plays a converted row, edits the others.
  void OpenRow();
  void PlayOutputVideo();
  void OpenOutputFolder();
  void ChooseOutputFolder();
  void Convert();
  void Stop();
  void Pause();
  void Resume();
  void Preview();
  // The user closed a preview window: Preview goes off for this run and the next.
  void PreviewWindowClosed();
  void ShowSettings();
  void ShowAbout();
  void ShowHelp();
  void SetShowLog(bool Show);

  // The window's own yes/no question (the default of the Confirm hook); the
  // end of a run takes it back with "no".
  bool AskQuestion(const QString& Question, TDefaultAnswer Default = TDefaultAnswer::No);

  // Where the list is saved as it changes (the user's data folder unless a
  // test says otherwise); set before OfferToRestoreQueue.
  void SetQueueFile(const QString& Path) { FSavedList.SetPath(Path); }
  const QString& QueueFile() const { return FSavedList.Path(); }
  // At start: offers the rows that the last session left, sets a damaged
  // saved list aside with a message, and from then on saves the list
  // whenever it changes (see TSavedList).
  void OfferToRestoreQueue();

  const model::TFileListModel& List() const { return FList; }
  const model::TConversionRun& Run() const { return FRun; }
  const model::TSettingsValues& Settings() const { return FSettings; }
  TFileTableModel& Table() const { return *FTable; }
  QTableView* View() const { return FView; }
  QString LogText() const;
  bool LogShown() const;
  QProgressBar* OverallBar() const { return FOverallBar; }
  QAction* ConvertAction() const { return FConvertAction; }
  QAction* PauseAction() const { return FPauseAction; }
  QAction* ResumeAction() const { return FResumeAction; }
  QWidget* LogPanel() const { return FLogPanel; }
  QLineEdit* OutputFolderField() const { return FOutPath; }
  // Where a preview window may go on the screen: beside this window, or over
  // the log panel (the list when the log is hidden).
  TPreviewRoom PreviewRoom() const;
  QAction* StopAction() const { return FStopAction; }
  QAction* PreviewAction() const { return FPreviewAction; }
  QAction* ClearAllAction() const { return FClearAction; }
  QAction* AddAction() const { return FAddAction; }
  QAction* RemoveAction() const { return FRemoveAction; }
  QAction* ExitAction() const { return FExitAction; }
  QAction* HelpAction() const { return FHelpAction; }
  // The run's times and the last run's summary, under the overall bar.
  QString RunStatusText() const;
  TEngineAdapter& Engine() { return FAdapter; }
  // The selected row, -1 for none.
  int SelectedRow() const;
  void SelectRow(int Row);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildCentralWidget();
  QWidget* BuildLogPanel();
  void LoadStoredValues();
  // Size and place, column widths and the log's height, as the user left them.
  void RestoreLayout();
  void SaveLayout();
  void ApplyLogHeight();

  // Libraries loaded and the log level set, as every Add, drop and edit needs.
  bool PrepareEngine();
  // Opens the file in the component's probe; the reason in plain words when
  // it cannot be opened (also logged).
  std::optional<std::string> OpenInProbe(const std::string& FileName);
  model::TProbedSource ProbedSource() const;
  bool RunOptionsDialog();
  // Builds the options from the dialog for the file open in the probe and adds its row.
  void AddProbedFile(const std::string& FileName);
  void AddSingleFile(const std::string& FileName);
  void AddSeveralFiles(const std::vector<std::string>& Files);
  void RememberInputFolder(const QString& File);

  // Adds a row of the saved list as it comes back; why not, in plain words.
  std::optional<std::string> AddSavedRow(const model::TQueuedRow& Row, const model::TRestoredRow& Restored);

  void OnProgress(const TProgressInfo& Info);
  void OnTerminate(const TTerminateInfo& Info);
  void RunEnded(const model::TRunSummary& Summary);
  void OnLogLine(uint32_t ThreadId, int Level, const std::string& Message);
  void AppendLog(const model::TLogEntry& Entry);
  // Files that could not be added, shown together after an Add or drop.
  // After an Add or drop: what changes once the list has new rows.
  void RowsAdded(int RowsBefore);
  void ReportNotAdded(const std::vector<std::pair<std::string, std::string>>& Failures);

  void ShowMessage(const model::TMessageBox& Box);
  void EditRow(bool PlayWhenDone);
  // Each says in the window when no program opened what it is given.
  void OpenFile(const std::string& FileName);
  void OpenFolder(const std::string& Folder);
  void OpenAddress(const QString& Address);
  void OpenOnDesktop(model::TOpenTarget Target, const std::string& What, const QString& Url);
  // Runs a command; an error that escapes it goes to the application-wide handler.
  void Guarded(const std::function<void()>& Command);
  void Refresh();
  void UpdateCommands();
  void UpdatePopupMenu();

  model::ISettingsStore& FStore;
  // Destroyed first, by hand: its destructor waits for the workers and serves
  // the event loop meanwhile, which must still find every other member alive.
  std::unique_ptr<TFFmpegEngine> FEngine = std::make_unique<TFFmpegEngine>();
  TEngineAdapter FAdapter;
  model::TSettingsValues FSettings;
  model::TFileListModel FList;
  model::TConversionRun FRun;
  TDesktopHooks FHooks;
  TOptionsDialog* FOptions = nullptr;
  TAboutWindow* FAbout = nullptr;
  TSettingsDialog* FSettingsDialog = nullptr;
  bool FClosed = false;
  bool FLibrariesLoaded = false;
  TSavedList FSavedList;
  QPointer<QMessageBox> FQuestion;  // the open question, if any
  QString FLastInputFolder;
  TBackLink<TMainWindow> FLogLink{this};

  TFileTableModel* FTable = nullptr;
  QTableView* FView = nullptr;
  QProgressBar* FOverallBar = nullptr;
  QLabel* FRunStatus = nullptr;
  QLineEdit* FOutPath = nullptr;
  QPushButton* FOutPathButton = nullptr;
  QSplitter* FSplitter = nullptr;
  QWidget* FLogPanel = nullptr;
  static constexpr int kDefaultLogHeight = 150;
  int FLogHeight = kDefaultLogHeight;
  QPlainTextEdit* FLog = nullptr;
  QMenu* FPopupMenu = nullptr;
  QMenu* FHelpMenu = nullptr;

  QAction* FAddAction = nullptr;
  QAction* FAddFolderAction = nullptr;
  QAction* FRemoveAction = nullptr;
  QAction* FClearAction = nullptr;
  QAction* FConvertAction = nullptr;
  QAction* FStopAction = nullptr;
  QAction* FPauseAction = nullptr;
  QAction* FResumeAction = nullptr;
  QAction* FPreviewAction = nullptr;
  QAction* FExitAction = nullptr;
  QAction* FPopupAdd = nullptr;
  QAction* FPopupRemove = nullptr;
  QAction* FPopupEdit = nullptr;
  QAction* FPopupPlay = nullptr;
  QAction* FPopupOpenFolder = nullptr;
  QAction* FSettingsAction = nullptr;
  QAction* FOutputFolderAction = nullptr;  // the "  ..." button's command, from the keyboard
  QAction* FShowLog = nullptr;
  QAction* FAboutAction = nullptr;
  QAction* FHelpAction = nullptr;
};

// The main window's first size on a screen with this much room.
QSize DefaultWindowSize(const QRect& Available);

// The kind of volume a folder lies on, by its mount.
model::TFolderVolume FolderVolume(const QString& Folder);

}  // namespace trevalo::windows
