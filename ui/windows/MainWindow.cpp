// The main window: menus, toolbar, the file list, run control and its
// display, the log panel, and what the window hands to the desktop.
#include "ui/windows/MainWindow.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QStandardPaths>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTime>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QScreen>
#include <QSplitter>
#include <QStorageInfo>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <thread>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "base/UserFolders.h"
#include "engine/EngineFacts.h"
#include "profiles/ProfileTranslation.h"
#include "ui/model/DisplayText.h"
#include "ui/model/OptionTranslation.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/FileTableModel.h"
#include "ui/windows/ListDelegates.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/SettingsDialog.h"

// The icon and the guide live in the library's resources, which a static
// library has to register itself.
static void RegisterResources() { Q_INIT_RESOURCE(trevalo); }

namespace trevalo::windows {
namespace {

// One height serves the rows, the header and the list's minimum height.
constexpr int kRowHeight = 24;
// The list shows at least this many rows however tall the log is.
constexpr int kFewestListRows = 8;

// The columns' first widths, before the user changes them.
int DefaultColumnWidth(int Column) {
  switch (Column) {
    case ColFile: return 210;
    case ColOutput: return 180;
    case ColFormat: return 96;
    case ColFileSize:
    case ColSize: return 84;
    case ColFPS: return 52;
    case ColProgress: return 110;
    case colStatus: return 130;
    default: return 72;  // the times
  }
}

QString Qt6Text(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// Keeps the order and converts each entry with toStdString, which produces UTF-8.
std::vector<std::string> ToStrings(const QStringList& Items) {
  std::vector<std::string> result;
  for (const QString& item : Items) result.push_back(item.toStdString());
  return result;
}

}  // namespace

QSize DefaultWindowSize(const QRect& Available) {
  // Wide enough for every column on a 1366 pixel screen, and never more than
  // the screen holds.
  const int width = std::min(1400, Available.width() * 95 / 100);
  // The floors equal the minimum size set in the constructor. Example: 1024x600 available gives
  // min(1400, 972) = 972 wide and min(820, 552) = 552 high, both above the floors.
  const int height = std::min(820, Available.height() * 92 / 100);
  return {std::max(width, 820), std::max(height, 400)};
}

// A folder whose storage Qt cannot determine counts as writable. Otherwise the model classifies
// the file system type, device and read-only flag.
model::TFolderVolume FolderVolume(const QString& Folder) {
  const QStorageInfo storage(Folder);
  if (!storage.isValid()) return model::TFolderVolume::Writable;
  return model::ClassifyFolderVolume(storage.fileSystemType().toStdString(), storage.device().toStdString(),
                                     storage.isReadOnly());
}

// The initializers build on one another: FAdapter wraps *FEngine, FList uses FAdapter, and FRun
// uses FList, FAdapter and FSettings. This works only because C++ initializes members in their
// declaration order.
TMainWindow::TMainWindow(model::ISettingsStore& Store, QWidget* Parent)
    : QMainWindow(Parent),
      FStore(Store),
      FAdapter(*FEngine),
      FList(FAdapter, [this](const model::TLogEntry& Entry) { AppendLog(Entry); }),
      FRun(FList, FAdapter, FSettings),
      FHooks(DefaultHooks(this)),
      FSavedList({[this](const QString& Question, TDefaultAnswer Default) { return FHooks.Confirm(Question, Default); },
                  [this](const model::TMessageBox& Box) { ShowMessage(Box); },
                  [this](const model::TLogEntry& Entry) { AppendLog(Entry); }, [this] { return PrepareEngine(); },
                  [this](const model::TQueuedRow& Row, const model::TRestoredRow& Restored) {
                    return AddSavedRow(Row, Restored);
                  }}) {
  // Confirm is replaced after DefaultHooks so that questions go through AskQuestion, which records
  // the open box in FQuestion for RunEnded to close. FSavedList's confirm callback reads FHooks at
  // call time, so it sees this replacement and any later SetHooks.
  FHooks.Confirm = [this](const QString& Question, TDefaultAnswer Default) { return AskQuestion(Question, Default); };
  // Registered before the next lines use the resource path of the window icon.
  RegisterResources();
  setWindowTitle(Qt6Text(model::kMainWindowCaption));
  setWindowIcon(QIcon(":/trevalo/trevalo.svg"));
  // hardware_concurrency may return 0 when the count is unknown; the max keeps it at least 1.
  // LoadStoredValues and ShowSettings put this value back after they replace FSettings.
  FSettings.Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  setMinimumSize(820, 400);
  // The screen-based size applies only until RestoreLayout, which can replace it with stored
  // geometry.
  if (const QScreen* current = screen()) resize(DefaultWindowSize(current->availableGeometry()));
  // The actions must exist before the menus, toolbar and central widget that use them; statusBar()
  // then creates the empty status bar.
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildCentralWidget();
  statusBar();

  // Handed over to this thread, so that the models only ever see copies here.
  connect(
      &FAdapter, &TEngineAdapter::Progress, this,
      [this](const TProgressInfo& Info) { Guarded([&] { OnProgress(Info); }); }, Qt::QueuedConnection);
  connect(
      &FAdapter, &TEngineAdapter::Terminated, this,
      [this](const TTerminateInfo& Info) { Guarded([&] { OnTerminate(Info); }); }, Qt::QueuedConnection);
  // The logger's callback reaches the window through FLogLink, which the destructor cuts before
  // clearing the callback. OnLogLine moves each line onto the window's thread when needed.
  TFFLogger::Get().SetOnLog(FLogLink.Bind(
      [](TMainWindow& Self, const void*, uint32_t ThreadId, TLogLevel Level, const std::string& Message) {
        Self.OnLogLine(ThreadId, static_cast<int>(Level), Message);
      }));

  // Each running task shows its pictures in a window of its own while Preview is on.
  // Closing one of them switches Preview off, so that none comes back for the next file.
  FEngine->SetPreviewWindowFactory(TPreviewWindow::Factory(
      this, [this] { return PreviewRoom(); },
      [this] { QMetaObject::invokeMethod(this, [this] { PreviewWindowClosed(); }, Qt::QueuedConnection); }));
  // Stored values need the widgets they fill, and RestoreLayout needs FShowLog's restored state.
  // UpdateCommands comes last, so the bar, title and folder field show the loaded values.
  LoadStoredValues();
  RestoreLayout();
  FSavedList.SetPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/queue.txt");
  UpdateCommands();
}

TMainWindow::~TMainWindow() {
  // The log callback is detached first, so no engine thread calls into a window that is being
  // destroyed.
  FLogLink.Cut();
  TFFLogger::Get().SetOnLog(nullptr);
  // Nothing queued for this window may run any more, then the run ends and the
  // engine goes while the models it reports to still exist.
  disconnect(&FAdapter, nullptr, this, nullptr);
  QCoreApplication::removePostedEvents(this);  // they may refer to dialogs already gone
  // When closeEvent has already run, the run was closed there; otherwise it is closed here, before
  // the engine goes.
  if (!FClosed) FRun.Close();
  // The engine is reset while FList and FRun still exist, as the comment above requires.
  FEngine.reset();
}

// Any of the three may be null; the commands that need one check it first, for example
// AddSingleFile returns without adding anything.
void TMainWindow::SetWindows(TOptionsDialog* Options, TAboutWindow* About, TSettingsDialog* Settings) {
  FOptions = Options;
  FAbout = About;
  FSettingsDialog = Settings;
  if (FSettingsDialog) FSettingsDialog->ShowValues(FSettings);
  if (FOptions)
    FOptions->SetEncoderLookup([this](const std::string& Encoder) {
      // Before the libraries are loaded, nothing is known to be missing.
      return FLibrariesLoaded ? EncoderUsedFor(Encoder) : Encoder;
    });
  // About's links go through OpenAddress, so the guide's address opens the help instead of the
  // desktop browser.
  if (FAbout) FAbout->SetLinkHandler([this](const QString& Address) { Guarded([&] { OpenAddress(Address); }); });
  for (QWidget* window : std::initializer_list<QWidget*>{Options, About, Settings})
    if (window) window->setWindowIcon(windowIcon());
}

// Confirm is filled with AskQuestion before the defaults, so the defaults' Confirm is never used
// and questions stay tracked in FQuestion.
void TMainWindow::SetHooks(TDesktopHooks Hooks) {
  const TDesktopHooks defaults = DefaultHooks(this);
  if (!Hooks.Confirm)
    Hooks.Confirm = [this](const QString& Question, TDefaultAnswer Default) { return AskQuestion(Question, Default); };
  FillMissingHooks(Hooks, defaults);
  FHooks = std::move(Hooks);
}

// ---- construction -------------------------------------------------------

void TMainWindow::BuildActions() {
  // Every command runs inside Guarded, so an exception becomes an error box instead of leaving the
  // slot, and the window refreshes afterwards.
  const auto action = [this](const QString& Text, void (TMainWindow::*Command)(),
                             const QKeySequence& Shortcut = QKeySequence()) {
    auto* result = new QAction(Text, this);
    result->setShortcut(Shortcut);
    connect(result, &QAction::triggered, this, [this, Command] { Guarded([this, Command] { (this->*Command)(); }); });
    return result;
  };
  FAddAction = action("&Add Video...", &TMainWindow::AddVideo, QKeySequence::Open);
  FAddFolderAction = action("Add &Folder...", &TMainWindow::AddFolder);
  FRemoveAction = action("&Remove Video", &TMainWindow::RemoveVideo, QKeySequence::Delete);
  FClearAction = action("C&lear All", &TMainWindow::ClearAll);
  FConvertAction = action("&Convert", &TMainWindow::Convert, QKeySequence(Qt::CTRL | Qt::Key_Return));
  FStopAction = action("&Stop", &TMainWindow::Stop, QKeySequence(Qt::CTRL | Qt::Key_Period));
  FPauseAction = action("&Pause", &TMainWindow::Pause, QKeySequence(Qt::CTRL | Qt::Key_P));
  // Pause and Resume share Ctrl+P; which of them is visible follows the command states in
  // UpdateCommands.
  FResumeAction = action("&Resume", &TMainWindow::Resume, QKeySequence(Qt::CTRL | Qt::Key_P));
  FPreviewAction = action("Pre&view", &TMainWindow::Preview);
  FPreviewAction->setCheckable(true);
  // Quit calls close directly, so it passes through closeEvent and its confirmation.
  FExitAction = new QAction("&Quit", this);
  FExitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(FExitAction, &QAction::triggered, this, &QWidget::close);
  // The popup has its own actions, so their enabled state can follow the selected row in
  // UpdatePopupMenu without touching the toolbar's.
  FPopupAdd = action("&Add Video...", &TMainWindow::AddVideo);
  FPopupRemove = action("&Remove Selected File", &TMainWindow::RemoveVideo);
  FPopupEdit = action("Conversion &Settings...", &TMainWindow::EditRow);
  FPopupOpenFolder = action("Open Output &Folder", &TMainWindow::OpenOutputFolder);
  FPopupPlay = action("&Play Output Video", &TMainWindow::PlayOutputVideo);
  FHelpAction = action("Trevalo &Help", &TMainWindow::ShowHelp, QKeySequence::HelpContents);
  FSettingsAction = action("&Settings...", &TMainWindow::ShowSettings);
  FOutputFolderAction = action("&Output Folder...", &TMainWindow::ChooseOutputFolder);
  FAboutAction = action("&About Trevalo", &TMainWindow::ShowAbout);
  FShowLog = new QAction("Show &Log", this);
  FShowLog->setCheckable(true);
  // Toggling goes through SetShowLog, which remembers the log's height before hiding it.
  connect(FShowLog, &QAction::toggled, this, &TMainWindow::SetShowLog);
  // The list's own commands also work from the keyboard while it has the focus.
  for (QAction* item : {FAddAction, FRemoveAction, FConvertAction, FStopAction, FPauseAction, FResumeAction,
                        FExitAction, FHelpAction})
    item->setShortcutContext(Qt::WindowShortcut);
}

void TMainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addActions({FAddAction, FAddFolderAction, FRemoveAction, FClearAction});
  file->addSeparator();
  file->addActions({FPopupEdit, FPopupPlay, FPopupOpenFolder});
  file->addSeparator();
  file->addAction(FExitAction);
  // The File menu holds the popup's row actions, so their states are recomputed from the current
  // selection each time the menu opens.
  connect(file, &QMenu::aboutToShow, this, &TMainWindow::UpdatePopupMenu);
  QMenu* convert = menuBar()->addMenu("&Conversion");
  convert->addActions({FConvertAction, FStopAction, FPauseAction, FResumeAction, FPreviewAction});
  QMenu* settings = menuBar()->addMenu("&Settings");
  settings->addActions({FSettingsAction, FOutputFolderAction, FShowLog});
  FHelpMenu = menuBar()->addMenu("&Help");
  FHelpMenu->addAction(FHelpAction);
  FHelpMenu->addSeparator();
  FHelpMenu->addAction(FAboutAction);
  // Settings and About can be enabled or disabled by the list's state, so the states are refreshed
  // just before the menu shows.
  connect(settings, &QMenu::aboutToShow, this, &TMainWindow::UpdateCommands);

  FPopupMenu = new QMenu(this);
  FPopupMenu->addActions({FPopupAdd, FAddFolderAction, FPopupRemove, FPopupEdit});
  FPopupMenu->addSeparator();
  FPopupMenu->addActions({FPopupOpenFolder, FPopupPlay});
}

void TMainWindow::BuildToolBar() {
  QToolBar* bar = addToolBar("Commands");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Icons come from the window's style, so they follow the platform theme.
  const auto icon = [this](QAction* Action, QStyle::StandardPixmap Pixmap) {
    Action->setIcon(style()->standardIcon(Pixmap));
  };
  icon(FAddAction, QStyle::SP_FileDialogNewFolder);
  icon(FRemoveAction, QStyle::SP_DialogDiscardButton);
  icon(FClearAction, QStyle::SP_TrashIcon);
  icon(FConvertAction, QStyle::SP_MediaPlay);
  icon(FStopAction, QStyle::SP_MediaStop);
  icon(FPauseAction, QStyle::SP_MediaPause);
  icon(FResumeAction, QStyle::SP_MediaSeekForward);
  icon(FPreviewAction, QStyle::SP_DesktopIcon);
  icon(FExitAction, QStyle::SP_DialogCloseButton);
  bar->addActions({FAddAction, FRemoveAction, FClearAction});
  bar->addSeparator();
  bar->addActions({FConvertAction, FStopAction, FPauseAction, FResumeAction, FPreviewAction});
  bar->addSeparator();
  icon(FSettingsAction, QStyle::SP_FileDialogDetailedView);
  icon(FHelpAction, QStyle::SP_DialogHelpButton);
  bar->addActions({FSettingsAction, FHelpAction});
  // Pause and Resume take turns in one place: one width for both, so that
  // the buttons after them stay where they are.
  QWidget* pause = bar->widgetForAction(FPauseAction);
  QWidget* resume = bar->widgetForAction(FResumeAction);
  if (pause && resume) {
    const int width = std::max(pause->sizeHint().width(), resume->sizeHint().width());
    pause->setFixedWidth(width);
    resume->setFixedWidth(width);
  }
}

void TMainWindow::BuildCentralWidget() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* banner = new QLabel(Qt6Text(model::kApplicationTitle) + "  —  Flash video converter", central);
  banner->setStyleSheet("font-size: 13pt; font-weight: bold; padding: 4px; color: white; background: #2b4f7a;");
  layout->addWidget(banner);

  // The list with its bar and folder above, the log below; the user moves the
  // border between them, and the list never shrinks below a few rows.
  FSplitter = new QSplitter(Qt::Vertical, central);
  // Neither pane can be dragged to zero height; together with the view's minimum height, this
  // keeps the list's fewest rows visible.
  FSplitter->setChildrenCollapsible(false);
  auto* listArea = new QWidget(FSplitter);
  auto* listLayout = new QVBoxLayout(listArea);
  listLayout->setContentsMargins(0, 0, 0, 0);

  // The table model reads FList directly; Refresh keeps its announced row count in step with the
  // list.
  FTable = new TFileTableModel(FList, this);
  FView = new QTableView(listArea);
  FView->setModel(FTable);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With single selection, the first selected row that SelectedRow returns is the only one.
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setSortingEnabled(false);
  // The custom policy routes right-clicks to the customContextMenuRequested connection below.
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Names that do not fit lose their middle, never their extension: clip.flv
  // and clip.swf stay apart.
  FView->setTextElideMode(Qt::ElideMiddle);
  for (int column : {ColFile, ColOutput}) FView->setItemDelegateForColumn(column, new TFileNameDelegate(FView));
  FView->verticalHeader()->hide();
  FView->verticalHeader()->setDefaultSectionSize(kRowHeight);
  FView->horizontalHeader()->setFixedHeight(kRowHeight);
  FView->horizontalHeader()->setSectionsMovable(false);
  FView->horizontalHeader()->setStretchLastSection(true);
  FView->horizontalHeader()->setMinimumSectionSize(40);
  FView->setItemDelegateForColumn(ColProgress, new TProgressDelegate(FView));
  FView->setItemDelegateForColumn(colStatus, new TStatusDelegate(FView));
  for (int column = 0; column < kColumnCount; ++column) {
    FView->setColumnHidden(column, ColumnHidden(column));
    // These are only first widths; RestoreLayout later overrides them with the stored ones.
    FView->setColumnWidth(column, DefaultColumnWidth(column));
  }
  // Example: 24 pixel rows for 8 rows plus the header give 216 pixels, plus the frame on both
  // sides.
  FView->setMinimumHeight(kRowHeight * (kFewestListRows + 1) + 2 * FView->frameWidth());
  FView->setAcceptDrops(true);
  FView->viewport()->setAcceptDrops(true);
  // Drops arrive at the viewport, not at the view, so the viewport accepts them and eventFilter
  // watches it.
  FView->viewport()->installEventFilter(this);
  // A double-click either plays the row's output or edits it, as FList.EditRowAction decides.
  connect(FView, &QTableView::doubleClicked, this, [this] { Guarded([this] { OpenRow(); }); });
  connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint& Position) {
    UpdatePopupMenu();
    // The states are computed before the menu pops up, so they match the row under the current
    // selection.
    FPopupMenu->popup(FView->viewport()->mapToGlobal(Position));
  });
  listLayout->addWidget(FView, 1);

  FOverallBar = new QProgressBar(listArea);
  // Shows the percentage followed by a space and a percent sign.
  FOverallBar->setFormat("%p %");
  listLayout->addWidget(FOverallBar);
  FRunStatus = new QLabel(listArea);
  listLayout->addWidget(FRunStatus);

  auto* folderLine = new QHBoxLayout;
  folderLine->addWidget(new QLabel("Output Folder:", listArea));
  FOutPath = new QLineEdit(listArea);
  FOutPath->setReadOnly(true);
  // A field that takes no typing must not look like one that does: it has
  // the window's background, and the text can still be selected and copied.
  QPalette shown = FOutPath->palette();
  shown.setColor(QPalette::Base, shown.color(QPalette::Window));
  FOutPath->setPalette(shown);
  // Tabbing skips the field, but a click still focuses it so its text can be selected.
  FOutPath->setFocusPolicy(Qt::ClickFocus);
  FOutPath->setToolTip("Choose the output folder with the ... button (Settings > Output Folder)");
  folderLine->addWidget(FOutPath, 1);
  FOutPathButton = new QPushButton("  ...", listArea);
  FOutPathButton->setToolTip("Choose the output folder");
  connect(FOutPathButton, &QPushButton::clicked, this, [this] { Guarded([this] { ChooseOutputFolder(); }); });
  folderLine->addWidget(FOutPathButton);
  listLayout->addLayout(folderLine);

  FSplitter->addWidget(listArea);
  FLogPanel = BuildLogPanel();
  FSplitter->addWidget(FLogPanel);
  // Only the list grows with the window; the log keeps the height the user gave it.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  layout->addWidget(FSplitter, 1);
  setCentralWidget(central);
}

QWidget* TMainWindow::BuildLogPanel() {
  auto* panel = new QWidget(FSplitter);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QHBoxLayout;
  caption->addWidget(new QLabel("<b>Log</b>", panel));
  caption->addStretch();
  auto* close = new QToolButton(panel);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setAutoRaise(true);
  // The close button only unchecks Show Log, which hides the panel through the same path as the
  // menu.
  connect(close, &QToolButton::clicked, this, [this] { FShowLog->setChecked(false); });
  caption->addWidget(close);
  layout->addLayout(caption);
  FLog = new QPlainTextEdit(panel);
  FLog->setReadOnly(true);
  FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Three text lines is the smallest the log can be dragged to.
  FLog->setMinimumHeight(3 * FLog->fontMetrics().lineSpacing());
  layout->addWidget(FLog);
  // Starts hidden; SetShowLog shows it once the stored choice is known.
  panel->hide();
  return panel;
}

void TMainWindow::RestoreLayout() {
  const model::TWindowLayout layout = model::LoadWindowLayout(FStore, kColumnCount);
  // Geometry is stored as base64 of saveGeometry; an empty value keeps the size chosen in the
  // constructor.
  if (!layout.Geometry.empty())
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(layout.Geometry)));
  // One width is applied for each stored entry, by column number.
  for (size_t column = 0; column < layout.ColumnWidths.size(); ++column)
    FView->setColumnWidth(static_cast<int>(column), layout.ColumnWidths[column]);
  // A stored height of zero or less falls back to kDefaultLogHeight.
  FLogHeight = layout.LogHeight > 0 ? layout.LogHeight : kDefaultLogHeight;
  // Applies the visibility again now that FLogHeight is known.
  SetShowLog(FShowLog->isChecked());
}

void TMainWindow::SaveLayout() {
  model::TWindowLayout layout;
  layout.Geometry = saveGeometry().toBase64().toStdString();
  for (int column = 0; column < kColumnCount; ++column) layout.ColumnWidths.push_back(FView->columnWidth(column));
  // The panel's height is read only while it shows; otherwise the height remembered when it was
  // hidden is saved.
  if (LogShown()) FLogHeight = FLogPanel->height();
  layout.LogHeight = FLogHeight;
  model::SaveWindowLayout(FStore, layout);
}

void TMainWindow::LoadStoredValues() {
  const model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  FList.SetOutputFolder(values.OutputFolder);
  // Cores comes from the hardware, not from the store, so it survives the stored settings
  // replacing FSettings.
  const int cores = FSettings.Cores;
  FSettings = model::LoadSettings(FStore);
  FSettings.Cores = cores;
  FLastInputFolder = QString::fromStdString(values.LastInputFolder);
  QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // When Qt knows no movies folder, the home folder's Videos is used instead.
  if (videos.isEmpty()) videos = QDir::homePath() + "/Videos";
  FList.EnsureOutputFolder(DefaultOutputFolder(videos.toStdString()));
  FShowLog->setChecked(values.ShowLog);
  // setChecked emits toggled only when the state changes, so SetShowLog is called directly to
  // cover an unchanged value.
  SetShowLog(values.ShowLog);
}

// ---- adding and editing files -------------------------------------------

bool TMainWindow::PrepareEngine() {
  // Called before each add or edit, so the libraries are loaded at the first need and the caller
  // stops on failure. The log level is applied after every successful call, so a changed setting
  // takes effect.
  if (!FAdapter.LoadLibraries()) {
    const std::string reason = FAdapter.LastErrorMessage();
    AppendLog({model::kLogError, "", reason});
    ShowMessage({"The FFmpeg libraries cannot be loaded, so no file can be opened: " + model::AddFinalPeriod(reason),
                 std::string(model::kApplicationTitle), model::TMessageIcon::Error});
    return false;
  }
  // The options dialog's encoder lookup consults the engine only once this is set.
  FLibrariesLoaded = true;
  FAdapter.SetLogLevel(FSettings.LogLevelOrdinal());
  return true;
}

// Returns nullopt when the probe opened the file. Otherwise it returns a plain reason for the
// user; the engine's raw message goes only to the log.
std::optional<std::string> TMainWindow::OpenInProbe(const std::string& FileName) {
  if (FEngine->LoadProbeFile(FileName)) return std::nullopt;
  const std::string error = FEngine->LastErrorMessage();
  const std::string reason = model::PlainOpenError(FileName, error);
  AppendLog({model::kLogError, model::FileNameOnly(FileName), "Cannot be added: " + reason + " (" + error + ")"});
  return reason;
}

// Describes whatever the probe holds, so it is meaningful only between a successful OpenInProbe
// and Probe().Close().
model::TProbedSource TMainWindow::ProbedSource() const { return DescribeLoadedFile(FEngine->Probe()); }

bool TMainWindow::RunOptionsDialog() {
  if (!FOptions) return false;
  return FHooks.RunOptionsDialog(*FOptions);
}

// Precondition: the options dialog was accepted, FOptions is set and the probe holds FileName.
void TMainWindow::AddProbedFile(const std::string& FileName) {
  FList.DialogAccepted(FileName);
  model::TProbedSource source = ProbedSource();
  source.FileName = FileName;
  const model::TOptionsDialogState& state = FOptions->State();
  // Of several files added with one choice, those the format cannot take are named.
  if (const model::TTip* entry = state.SelectedEntry()) {
    // A refusal is reported and stops this file only; the caller goes on with the other files.
    if (const std::string refusal = profiles::SourceRefusal(*entry, source); !refusal.empty()) {
      ReportNotAdded({{FileName, refusal}});
      return;
    }
  }
  const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(), FSettings.CopyStreams);
  const TInputOptions input = model::TranslateInputOptions(state, source);
  // When the list refuses the row, the adapter's last error supplies the reason.
  if (!FList.AddFileRow(input, output, state, source))
    ReportNotAdded({{FileName, model::PlainOpenError(FileName, FAdapter.LastErrorMessage())}});
}

void TMainWindow::AddSingleFile(const std::string& FileName) {
  if (!FOptions) return;
  if (auto reason = OpenInProbe(FileName)) {
    ReportNotAdded({{FileName, *reason}});
    return;
  }
  FOptions->PrepareForFile(FEngine->Probe(), {QString::fromStdString(FileName)});
  if (RunOptionsDialog()) AddProbedFile(FileName);
  // The probe is closed whether or not the dialog was accepted.
  FEngine->Probe().Close();
}

// Example: with three files of which one cannot be opened, that one is reported first. The other
// two are then shown in a single dialog whose choices go to both, each reopened in the probe as it
// is added.
void TMainWindow::AddSeveralFiles(const std::vector<std::string>& Files) {
  if (!FOptions) return;
  // Every file is opened before the dialog: the files that cannot be
  // converted are named first, and the dialog is only for the others.
  std::vector<std::pair<std::string, std::string>> failures;
  std::vector<std::string> openable;
  for (const std::string& file : Files) {
    if (auto reason = OpenInProbe(file))
      failures.push_back({file, *reason});
    else
      openable.push_back(file);
    // Closed for both outcomes, so the next file starts with an empty probe.
    FEngine->Probe().Close();
  }
  ReportNotAdded(failures);
  if (openable.empty()) return;
  if (openable.size() == 1) {
    // AddSingleFile opens the file again itself and shows its own dialog.
    AddSingleFile(openable.front());
    return;
  }
  // The dialog shows the first file; its choices go to every file.
  failures.clear();
  if (auto reason = OpenInProbe(openable.front())) {
    ReportNotAdded({{openable.front(), *reason}});
    return;
  }
  QStringList names;
  for (const std::string& file : openable) names << QString::fromStdString(file);
  FOptions->PrepareForFile(FEngine->Probe(), names);
  const bool accepted = RunOptionsDialog();
  FEngine->Probe().Close();
  if (!accepted) return;
  for (const std::string& file : openable) {
    // A file may still go away while the dialog is open.
    if (auto reason = OpenInProbe(file)) {
      failures.push_back({file, *reason});
      continue;
    }
    AddProbedFile(file);
    FEngine->Probe().Close();
  }
  // Reports, in one message, the files that disappeared while the dialog was open.
  ReportNotAdded(failures);
}

// With one failure, the model builds the message. Otherwise the message lists each file as, for
// example, "clip.flv: reason." on its own line.
void TMainWindow::ReportNotAdded(const std::vector<std::pair<std::string, std::string>>& Failures) {
  if (Failures.empty()) return;
  if (Failures.size() == 1) {
    ShowMessage(model::FileNotAddedMessage(Failures[0].first, Failures[0].second));
    return;
  }
  std::string text = "These files were not added:";
  for (const auto& [file, reason] : Failures) text += "\n" + model::FileNameOnly(file) + ": " + reason + ".";
  ShowMessage({text, std::string(model::kApplicationTitle), model::TMessageIcon::Warning});
}

// The store is read, changed and written, so the other stored main-window values are kept.
void TMainWindow::RememberInputFolder(const QString& File) {
  FLastInputFolder = QFileInfo(File).absolutePath();
  model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  values.LastInputFolder = FLastInputFolder.toStdString();
  model::SaveMainWindowValues(FStore, values);
}

void TMainWindow::AddVideo() {
  // The libraries are loaded before the file dialog, so a load failure is shown before any file is
  // chosen.
  if (!FList.Commands().AddVideo || !PrepareEngine()) return;
  const QString start = QDir(FLastInputFolder).exists() ? FLastInputFolder : QDir::homePath();
  const QStringList files = FHooks.ChooseSourceFiles(start);
  AddFiles(files);
}

// PrepareEngine is left to DropFiles, which calls it only when the folder yields files to add.
void TMainWindow::AddFolder() {
  if (!FList.Commands().AddVideo) return;
  const QString start = QDir(FLastInputFolder).exists() ? FLastInputFolder : QDir::homePath();
  const QString folder = FHooks.ChooseFolder("Select a Folder of Videos to Add", start);
  if (folder.isEmpty()) return;
  // Remembered for this session only; RememberInputFolder is what writes the folder to the store.
  FLastInputFolder = folder;
  // A chosen folder is added as a dropped one: its supported files, in name order.
  DropFiles({folder});
}

void TMainWindow::AddFiles(const QStringList& Files) {
  if (Files.isEmpty() || !FList.Commands().AddVideo || !PrepareEngine()) return;
  RememberInputFolder(Files.front());
  // The count before adding tells RowsAdded whether any row came in.
  const int before = FList.RowCount();
  if (Files.size() == 1)
    AddSingleFile(Files.front().toStdString());
  else
    AddSeveralFiles(ToStrings(Files));
  RowsAdded(before);
}

void TMainWindow::RowsAdded(int RowsBefore) {
  // The last run's summary no longer describes the list.
  if (FList.RowCount() > RowsBefore) FRun.ForgetLastRun();
  Refresh();
}

void TMainWindow::DropFiles(const QStringList& Items) {
  // PlanDrop decides which files to add and whether they share one dialog; folders are expanded
  // there.
  const model::TDropPlan plan = model::PlanDrop(ToStrings(Items));
  // What cannot be added is named before anything else happens.
  if (plan.Message) ShowMessage(*plan.Message);
  if (plan.FilesToAdd.empty() || !PrepareEngine()) return;
  const int before = FList.RowCount();
  if (plan.ShowDialogOnce)
    AddSeveralFiles(plan.FilesToAdd);
  else
    AddSingleFile(plan.FilesToAdd.front());
  RowsAdded(before);
}

void TMainWindow::EditRow() { EditRow(false); }

void TMainWindow::OpenRow() { EditRow(true); }

// PlayWhenDone is true for a double-click: FList then decides between playing the output and
// editing the row.
void TMainWindow::EditRow(bool PlayWhenDone) {
  const model::TEditRowAction action = FList.EditRowAction(SelectedRow(), PlayWhenDone);
  if (action.Kind == model::TEditRowAction::Play) {
    OpenFile(action.FileToPlay);
    return;
  }
  if (action.Kind != model::TEditRowAction::Edit || !FOptions || !PrepareEngine()) return;
  const model::TFileRow* row = FList.Row(action.Row);
  const model::TOutFileData* data = FList.FileData(action.Row);
  // The row may have gone since the selection was read; without its row and data nothing is
  // edited.
  if (!row || !data) return;
  const std::string path = row->FullPath;
  if (auto reason = OpenInProbe(path)) {
    ShowMessage({"\"" + row->File + "\" cannot be opened: " + *reason + ".", std::string(model::kApplicationTitle),
                 model::TMessageIcon::Warning});
    return;
  }
  FOptions->PrepareForFile(FEngine->Probe(), {QString::fromStdString(path)});
  // The dialog opens with the row's current choices rather than the defaults for the file.
  FOptions->RestoreChoices(*data);
  if (RunOptionsDialog()) {
    FList.DialogAccepted(path);
    model::TProbedSource source = ProbedSource();
    source.FileName = path;
    const model::TOptionsDialogState& state = FOptions->State();
    const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(), FSettings.CopyStreams);
    const TInputOptions input = model::TranslateInputOptions(state, source);
    // The last run's figures no longer describe the list.
    if (FList.StoreEditedOptions(action.Row, input, output, state)) FRun.ForgetLastRun();
  }
  // Closed whether or not the dialog was accepted.
  FEngine->Probe().Close();
  Refresh();
}

// ---- list commands --------------------------------------------------------

void TMainWindow::RemoveVideo() {
  // The list decides whether the selected row may go; -1 for no selection is passed on as is.
  if (auto message = FList.RemoveVideo(SelectedRow())) ShowMessage(*message);
  Refresh();
}

void TMainWindow::ClearAll() {
  // Asks only when the list supplies a question, with No as the default; declining leaves the list
  // untouched.
  if (const auto question = FList.ClearAllQuestion();
      question && !FHooks.Confirm(QString::fromStdString(*question), TDefaultAnswer::No))
    return;
  FList.ClearAll();
  Refresh();
}

void TMainWindow::PlayOutputVideo() {
  // With no selected row, nothing is shown; with a selected row and no output, the user is told
  // why nothing opens.
  if (auto file = FList.PlayOutputVideo(SelectedRow()))
    OpenFile(*file);
  else if (SelectedRow() >= 0)
    ShowMessage({"This file has no converted output to play yet.", std::string(model::kApplicationTitle),
                 model::TMessageIcon::Information});
}

void TMainWindow::OpenOutputFolder() {
  const model::TOpenFolderAction action = FList.OpenOutputFolder(SelectedRow());
  if (action.Message) ShowMessage(*action.Message);
  if (action.Folder.empty()) return;
  OpenFolder(action.Folder);
}

void TMainWindow::ChooseOutputFolder() {
  const QString current = QString::fromStdString(FList.OutputFolder());
  // An empty start folder is passed when the current folder no longer exists.
  const QString folder = FHooks.ChooseFolder("Select Output Folder", QDir(current).exists() ? current : QString());
  if (folder.isEmpty()) return;
  // Example: "/videos/out" becomes "/videos/out/"; a folder that already ends in a slash is kept
  // as is.
  const QString withDelimiter = folder.endsWith('/') ? folder : folder + '/';
  if (auto message = FList.ChooseOutputFolder(withDelimiter.toStdString(), FolderVolume(folder))) ShowMessage(*message);
  // The stored value is read back from the list, not taken from the choice, so the store holds
  // whatever folder the list now has.
  model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  values.OutputFolder = FList.OutputFolder();
  model::SaveMainWindowValues(FStore, values);
  Refresh();
}

void TMainWindow::OpenFile(const std::string& FileName) {
  // The path is converted to a file URL, and the path itself is kept for a message if it cannot be
  // opened.
  OpenOnDesktop(model::TOpenTarget::File, FileName, QUrl::fromLocalFile(QString::fromStdString(FileName)).toString());
}

void TMainWindow::OpenFolder(const std::string& Folder) {
  OpenOnDesktop(model::TOpenTarget::Folder, Folder, QUrl::fromLocalFile(QString::fromStdString(Folder)).toString());
}

void TMainWindow::OpenAddress(const QString& Address) {
  // The guide is handled inside the program, not by the desktop.
  if (Address == kGuideAddress) {
    ShowHelp();
    return;
  }
  OpenOnDesktop(model::TOpenTarget::Address, Address.toStdString(), Address);
}

void TMainWindow::OpenOnDesktop(model::TOpenTarget Target, const std::string& What, const QString& Url) {
  // The outcome may arrive after the window is destroyed; the QPointer is then null and nothing is
  // logged or shown.
  FHooks.OpenUrl(Url, [window = QPointer<TMainWindow>(this), Target, What](model::TOpenOutcome Outcome) {
    const std::optional<model::TMessageBox> box = model::NotOpenedMessage(Target, What, Outcome);
    if (!window || !box) return;
    window->AppendLog({model::kLogWarning, "", box->Text});
    // Said later: the answer may come while the end of a run is handled,
    // which never waits for the user.
    QMetaObject::invokeMethod(window, [window, box] { window->ShowMessage(*box); }, Qt::QueuedConnection);
  });
}

// ---- conversion -----------------------------------------------------------

void TMainWindow::Convert() {
  // Convert may end the run at once, in which case its summary goes through RunEnded like a normal
  // end.
  const model::TConvertOutcome outcome = FRun.Convert();
  // Every file failed before the run could start: it ended at once.
  if (outcome.Summary) RunEnded(*outcome.Summary);
  Refresh();
  // The message comes after Refresh, so the list behind the box already shows the new state.
  if (outcome.Message) ShowMessage(*outcome.Message);
}

void TMainWindow::Stop() {
  FRun.Stop();
  Refresh();
}

void TMainWindow::Pause() {
  FRun.Pause();
  Refresh();
}

void TMainWindow::Resume() {
  FRun.Resume();
  Refresh();
}

void TMainWindow::Preview() {
  FRun.Preview();
  // The check mark is set from the run's state, so it stays right whatever Preview decided.
  FPreviewAction->setChecked(FRun.PreviewOn());
}

// Example: with the frame at (100,50) and the client area starting at (108,80), Frame gets a left
// margin of 8 and a top margin of 30.
TPreviewRoom TMainWindow::PreviewRoom() const {
  TPreviewRoom room;
  if (const QScreen* current = screen()) room.Screen = current->availableGeometry();
  room.Owner = frameGeometry();
  const QRect inside = geometry();
  // The preview window gets the frame the window system gave this window.
  room.Frame = QMargins(inside.left() - room.Owner.left(), inside.top() - room.Owner.top(),
                        room.Owner.right() - inside.right(), room.Owner.bottom() - inside.bottom());
  // The corner is the log when it shows, otherwise the list.
  const QWidget* corner = LogShown() ? FLogPanel : static_cast<QWidget*>(FView);
  room.Corner = QRect(corner->mapToGlobal(QPoint(0, 0)), corner->size());
  return room;
}

void TMainWindow::PreviewWindowClosed() {
  // Toggles only while Preview is on, so closing a window when Preview is already off cannot turn
  // it back on.
  if (FRun.PreviewOn()) FRun.Preview();
  FPreviewAction->setChecked(FRun.PreviewOn());
}

void TMainWindow::OnProgress(const TProgressInfo& Info) {
  FRun.ProgressEvent(Info);
  // The status line for the file is rebuilt after each progress notice, before Refresh shows it.
  FRun.FileProgressMessage();
  Refresh();
}

void TMainWindow::OnTerminate(const TTerminateInfo& Info) {
  // The run's model turns the notice into dialogs to show and, when the run is over, a summary.
  const model::TTerminateEffects effects = FRun.TerminateEvent(Info);
  // The terminate handling never waits for the user: the boxes come later.
  for (const model::TErrorDialogRequest& request : effects.Dialogs) {
    const model::TMessageBox box{request.Text, request.Caption, model::TMessageIcon::Warning};
    QMetaObject::invokeMethod(this, [this, box] { ShowMessage(box); }, Qt::QueuedConnection);
  }
  if (effects.Summary) RunEnded(*effects.Summary);
  Refresh();
}

void TMainWindow::RunEnded(const model::TRunSummary& Summary) {
  const QString summary = QString::fromStdString(model::SummaryText(Summary));
  const QString title = QString::fromStdString(model::RunEndCaption(Summary));
  // Notify and OpenOutputFolder act at once; showing a box is queued, so this method returns
  // without waiting for the user.
  switch (FSettings.WhenRunEnds) {
    case model::TRunEndAction::Nothing:
      break;
    case model::TRunEndAction::Notify:
      // Without a notification service the window says it itself, later, so
      // that the end of the run never waits for the user.
      if (!FHooks.Notify(title, summary)) {
        const model::TMessageBox box{summary.toStdString(), title.toStdString(), model::TMessageIcon::Information};
        QMetaObject::invokeMethod(this, [this, box] { ShowMessage(box); }, Qt::QueuedConnection);
      }
      break;
    case model::TRunEndAction::OpenOutputFolder:
      OpenFolder(FList.OutputFolder());
      break;
  }
  // A question about the run has lost its subject; the window stays, since
  // nobody said yes.
  if (FQuestion) FQuestion->done(QMessageBox::No);
}

// ---- settings, about, help, log ----------------------------------------------

bool TMainWindow::AskQuestion(const QString& Question, TDefaultAnswer Default) {
  // The box is modal on this window; FQuestion points at it only while exec runs, so RunEnded can
  // answer it with No.
  QMessageBox box(QMessageBox::Question, "Trevalo", Question, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(Default == TDefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
  FitCaption(box);
  FQuestion = &box;
  const bool yes = box.exec() == QMessageBox::Yes;
  FQuestion = nullptr;
  return yes;
}

void TMainWindow::ShowSettings() {
  // The dialog is shown only when the list allows Settings.
  if (!FSettingsDialog || !FList.HelpMenu().Settings) return;
  FSettingsDialog->ShowValues(FSettings);
  if (FSettingsDialog->exec() != QDialog::Accepted) return;
  const int cores = FSettings.Cores;
  // Cores is kept from the hardware, and the settings are saved only on acceptance.
  FSettings = FSettingsDialog->Values();
  FSettings.Cores = cores;
  model::SaveSettings(FStore, FSettings);
}

void TMainWindow::ShowAbout() {
  if (FAbout && FList.HelpMenu().About) FAbout->exec();
}

void TMainWindow::ShowHelp() { FHooks.ShowHelp(); }

void TMainWindow::SetShowLog(bool Show) {
  if (FShowLog->isChecked() != Show) FShowLog->setChecked(Show);
  // The height is remembered before hiding, while the panel still has its size.
  if (!Show && !FLogPanel->isHidden()) FLogHeight = FLogPanel->height();
  FLogPanel->setVisible(Show);
  // Applied only when visible, because the splitter has no real height before the window is laid
  // out; showEvent covers the first show.
  if (Show && isVisible()) ApplyLogHeight();
}

void TMainWindow::ApplyLogHeight() {
  // The log comes back at the height the user gave it; the list keeps the
  // rest, never less than its fewest rows.
  const int total = FSplitter->height();
  // Example: a 600 pixel splitter, a list minimum of 240 and a remembered height of 500 give
  // min(500, 360) = 360 for the log and 240 for the list.
  const int log = std::min(FLogHeight, std::max(total - FSplitter->widget(0)->minimumSizeHint().height(), 0));
  // The list always gets at least one pixel, even when the splitter has no height yet.
  FSplitter->setSizes({std::max(total - log, 1), log});
}

void TMainWindow::OnLogLine(uint32_t ThreadId, int Level, const std::string& Message) {
  // Captures by value, because delivery may happen later on the window's thread; the level filter
  // is checked at delivery.
  const auto deliver = [this, ThreadId, Level, Message] {
    if (!FSettings.ShowsEngineLine(Level)) return;
    // Lines of a conversion thread name the file it converts.
    AppendLog({Level, FRun.FileOfTask(FAdapter.TaskOfThread(ThreadId)), Message});
  };
  // On the window's thread, the line is delivered directly; from other threads, it is queued.
  if (QThread::currentThread() == thread())
    deliver();
  else
    QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
}

void TMainWindow::AppendLog(const model::TLogEntry& Entry) {
  // Lines are stamped with the local time of day at the moment they are appended, not when the
  // engine wrote them.
  const std::string time = QTime::currentTime().toString("HH:mm:ss").toStdString();
  FLog->appendPlainText(QString::fromStdString(model::FormatLogLine(time, Entry.Level, Entry.File, Entry.Text)));
}

QString TMainWindow::LogText() const { return FLog->toPlainText(); }

// Both are needed: the action can be checked before the panel has been shown.
bool TMainWindow::LogShown() const { return FShowLog->isChecked() && !FLogPanel->isHidden(); }

QString TMainWindow::RunStatusText() const { return FRunStatus->text(); }

// ---- helpers ----------------------------------------------------------------

void TMainWindow::ShowMessage(const model::TMessageBox& Box) { FHooks.ShowMessage(Box); }

// The engine's exception type is caught before std::exception, and the flag tells the model which
// kind it was. Other exception types are not caught here. Refresh runs after success and after a
// handled error.
void TMainWindow::Guarded(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const FFmpegException& e) {
    if (auto box = model::ApplicationErrorBox(e.what(), true, FSettings.SuppressErrorDialogs)) ShowMessage(*box);
  } catch (const std::exception& e) {
    if (auto box = model::ApplicationErrorBox(e.what(), false, FSettings.SuppressErrorDialogs)) ShowMessage(*box);
  }
  Refresh();
}

int TMainWindow::SelectedRow() const {
  const QModelIndexList rows = FView->selectionModel()->selectedRows();
  // -1 when nothing is selected; the list's commands take -1 as no row.
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TMainWindow::SelectRow(int Row) {
  if (Row < 0)
    FView->clearSelection();
  else
    FView->selectRow(Row);
}

void TMainWindow::Refresh() {
  // The table is refreshed before the commands, and every refresh also saves the list to the queue
  // file.
  FTable->Refresh();
  UpdateCommands();
  FSavedList.Save(FList);
}

// ---- the saved list ---------------------------------------------------------

void TMainWindow::OfferToRestoreQueue() {
  // Offer may add rows, so the window refreshes afterwards.
  FSavedList.Offer();
  Refresh();
}

// Returns a reason when the row cannot be restored and nullopt when it was added; the probe is
// closed on both paths after opening.
std::optional<std::string> TMainWindow::AddSavedRow(const model::TQueuedRow& Row, const model::TRestoredRow& Restored) {
  if (auto reason = OpenInProbe(Row.Source)) return reason;
  // The engine's records are built from the choices as when the row was
  // added, aimed at its planned name; the copy setting is the row's own.
  model::TOptionsDialogState state;
  state.RestoreChoices(Row.Choices);
  model::TProbedSource source = ProbedSource();
  source.FileName = Row.Source;
  const TInputOptions input = model::TranslateInputOptions(state, source);
  TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(),
                                                        Row.CopyStreams.value_or(FSettings.CopyStreams));
  // The stored planned name replaces the one the translation derived, so a restored row keeps its
  // output file.
  output.FileName = Row.Planned;
  const bool added = FList.AddFileRow(input, output, state, source);
  FEngine->Probe().Close();
  if (!added) return model::PlainOpenError(Row.Source, FAdapter.LastErrorMessage());
  // The new row is taken to be the last one, as AddFileRow appends it.
  const int index = FList.RowCount() - 1;
  FList.RestoreStatus(index, Restored.Status, Restored.Reason);
  FList.RestoreOutput(index, Row.Planned, Restored.KeptOutput);
  return std::nullopt;
}

void TMainWindow::UpdateCommands() {
  // Every enabled and visible state comes from the list's command states, so the window holds no
  // rules of its own.
  const model::TCommandStates& commands = FList.Commands();
  FAddAction->setEnabled(commands.AddVideo);
  FAddFolderAction->setEnabled(commands.AddVideo);
  FRemoveAction->setEnabled(commands.RemoveVideo);
  FClearAction->setEnabled(commands.ClearAll);
  FConvertAction->setEnabled(commands.Convert);
  // There is nothing to preview without files; a preview already on can still be switched off.
  FPreviewAction->setEnabled(FList.RowCount() > 0 || FRun.PreviewOn());
  FStopAction->setEnabled(commands.Stop);
  FPauseAction->setEnabled(commands.Pause);
  FPauseAction->setVisible(commands.PauseVisible);
  FResumeAction->setVisible(commands.ResumeVisible);
  const model::THelpMenuStates help = FList.HelpMenu();
  FSettingsAction->setEnabled(help.Settings);
  FAboutAction->setEnabled(help.About);
  // The bar, the title and the status line show the one overall figure.
  FOverallBar->setRange(0, 100);
  // The bar's range is set again on each update before the value is set.
  FOverallBar->setValue(FRun.OverallPercent());
  FOutPath->setText(QString::fromStdString(FList.OutputFolder()));
  setWindowTitle(QString::fromStdString(FRun.WindowTitle()));
  FRunStatus->setText(QString::fromStdString(FRun.StatusLine()));
}

void TMainWindow::UpdatePopupMenu() {
  // The states depend on the selected row; -1 gives the states for no selection.
  const model::TPopupMenuStates menu = FList.PopupMenu(SelectedRow());
  FPopupAdd->setEnabled(menu.AddVideo);
  FPopupRemove->setEnabled(menu.RemoveSelectedFile);
  FPopupEdit->setEnabled(menu.ConversionSettings);
  FPopupOpenFolder->setEnabled(menu.OpenOutputFolder);
  FPopupPlay->setEnabled(menu.PlayOutputVideo);
}

bool TMainWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FView->viewport()) {
    // Drags are accepted only when they carry URLs; other drags go on to the view.
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(Event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (Event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(Event);
      QStringList items;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) items << url.toLocalFile();
      drop->acceptProposedAction();
      // The drop's source waits for this event; the dialog opens after it.
      QMetaObject::invokeMethod(this, [this, items] { Guarded([this, items] { DropFiles(items); }); },
                                Qt::QueuedConnection);
      // Returning true keeps the view from handling the drop itself.
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TMainWindow::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The splitter has its height only once the window is laid out.
  if (LogShown()) QMetaObject::invokeMethod(this, [this] { ApplyLogHeight(); }, Qt::QueuedConnection);
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  // FClosed makes the saving run once; a later close goes straight to the base class.
  if (!FClosed) {
    // While the run needs confirmation, declining with the default No keeps the window open.
    if (FRun.CloseNeedsConfirmation() && !FHooks.Confirm(QString::fromUtf8(model::kStopAndQuitQuestion.data()), TDefaultAnswer::No)) {
      Event->ignore();
      return;
    }
    FClosed = true;
    // No notification is handled any more; every task stops and its worker ends.
    disconnect(&FAdapter, nullptr, this, nullptr);
    FRun.Close();
    // Saved after the run is closed, so the list holds its final statuses.
    FSavedList.Save(FList);
    model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
    values.OutputFolder = FList.OutputFolder();
    values.ShowLog = FShowLog->isChecked();
    model::SaveMainWindowValues(FStore, values);
    // The layout is saved while the widgets still have their sizes.
    SaveLayout();
  }
  QMainWindow::closeEvent(Event);
}

}  // namespace trevalo::windows
