// The main window: menus, toolbar, the file list, run control and its
// display, the log panel, and what the window hands to the desktop.
#include "ui/windows/MainWindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTime>

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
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
#include <QPushButton>
#include <QStatusBar>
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

constexpr int kRowHeight = 24;

QString Qt6Text(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

QMessageBox::Icon BoxIcon(model::TMessageIcon Icon) {
  switch (Icon) {
    case model::TMessageIcon::Information: return QMessageBox::Information;
    case model::TMessageIcon::Warning: return QMessageBox::Warning;
    case model::TMessageIcon::Error: return QMessageBox::Critical;
    case model::TMessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// A notification through the desktop's notification service; false when
// the session has none.
bool SendDesktopNotification(const QString& Title, const QString& Text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = "org.freedesktop.Notifications";
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
  call << QString("Trevalo") << 0u << QString("trevalo") << Title << Text << QStringList() << QVariantMap() << -1;
  return bus.send(call);
}

// The user guide shipped with the program, in a window of its own.
void ShowGuide(QWidget* Owner) {
  QDialog dialog(Owner);
  dialog.setWindowTitle("Trevalo User Guide");
  auto* layout = new QVBoxLayout(&dialog);
  auto* browser = new QTextBrowser(&dialog);
  browser->setOpenExternalLinks(true);
  browser->setSource(QUrl("qrc:/trevalo/guide.html"));
  layout->addWidget(browser);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 560);
  dialog.exec();
}

TDesktopHooks DefaultHooks(QWidget* Owner) {
  TDesktopHooks hooks;
  hooks.RunOptionsDialog = [](TOptionsDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  hooks.ShowMessage = [Owner](const model::TMessageBox& Box) {
    QMessageBox box(BoxIcon(Box.Icon), QString::fromStdString(Box.Caption), QString::fromStdString(Box.Text),
                    QMessageBox::Ok, Owner);
    box.exec();
  };
  hooks.OpenUrl = [](const QString& Url) { return QDesktopServices::openUrl(QUrl(Url)); };
  hooks.ChooseSourceFiles = [Owner](const QString& StartFolder) {
    QFileDialog dialog(Owner, "Select files to convert", StartFolder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter("FLV/F4V and SWF Files (*.flv *.FLV *.swf *.SWF *.f4v *.F4V *.f4a *.F4A)");
    dialog.setOption(QFileDialog::ReadOnly, false);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  hooks.ChooseFolder = [Owner](const QString& Start) {
    return QFileDialog::getExistingDirectory(Owner, "Select Output Folder", Start);
  };
  hooks.Notify = SendDesktopNotification;
  hooks.ShowHelp = [Owner] { ShowGuide(Owner); };
  return hooks;
}

model::TMessageBox NoApplicationMessage(const std::string& Text) {
  return {model::AddFinalPeriod(Text), std::string(model::kApplicationTitle), model::TMessageIcon::Warning};
}

// "No application is set up to play .mp4 files", by the file's extension.
std::string NoPlayerText(const std::string& FileName) {
  const QString suffix = QFileInfo(QString::fromStdString(FileName)).suffix().toLower();
  if (suffix.isEmpty()) return "No application is set up to play this file";
  return "No application is set up to play ." + suffix.toStdString() + " files";
}

std::vector<std::string> ToStrings(const QStringList& Items) {
  std::vector<std::string> result;
  for (const QString& item : Items) result.push_back(item.toStdString());
  return result;
}

}  // namespace

bool IsOnCdRom(const QString& Folder) {
  const QStorageInfo storage(Folder);
  if (!storage.isValid()) return false;
  const QByteArray type = storage.fileSystemType().toLower();
  return type == "iso9660" || type == "udf" || storage.isReadOnly();
}

TMainWindow::TMainWindow(model::ISettingsStore& Store, QWidget* Parent)
    : QMainWindow(Parent),
      FStore(Store),
      FAdapter(*FEngine),
      FList(FAdapter, [this](const model::TLogEntry& Entry) { AppendLog(Entry); }),
      FRun(FList, FAdapter, FSettings),
      FHooks(DefaultHooks(this)) {
  FHooks.Confirm = [this](const QString& Question) { return AskQuestion(Question); };
  RegisterResources();
  setWindowTitle(Qt6Text(model::kMainWindowCaption));
  setWindowIcon(QIcon(":/trevalo/trevalo.svg"));
  FSettings.Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  setMinimumSize(820, 400);
  resize(1120, 600);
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
  TFFLogger::Get().SetOnLog(FLogLink.Bind(
      [](TMainWindow& Self, const void*, uint32_t ThreadId, TLogLevel Level, const std::string& Message) {
        Self.OnLogLine(ThreadId, static_cast<int>(Level), Message);
      }));

  // Each running task shows its pictures in a window of its own while Preview is on.
  // Closing one of them switches Preview off, so that none comes back for the next file.
  FEngine->SetPreviewWindowFactory(TPreviewWindow::Factory(this, [this] {
    QMetaObject::invokeMethod(this, [this] { PreviewWindowClosed(); }, Qt::QueuedConnection);
  }));
  LoadStoredValues();
  FQueueFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/queue.txt";
  UpdateCommands();
}

TMainWindow::~TMainWindow() {
  FLogLink.Cut();
  TFFLogger::Get().SetOnLog(nullptr);
  // Nothing queued for this window may run any more, then the run ends and the
  // engine goes while the models it reports to still exist.
  disconnect(&FAdapter, nullptr, this, nullptr);
  QCoreApplication::removePostedEvents(this);  // they may refer to dialogs already gone
  if (!FClosed) FRun.Close();
  FEngine.reset();
}

void TMainWindow::SetWindows(TOptionsDialog* Options, TAboutWindow* About, TSettingsDialog* Settings) {
  FOptions = Options;
  FAbout = About;
  FSettingsDialog = Settings;
  if (FSettingsDialog) FSettingsDialog->ShowValues(FSettings);
  if (FAbout) FAbout->SetLinkHandler([this](const QString& Address) { Guarded([&] { OpenAddress(Address); }); });
  for (QWidget* window : std::initializer_list<QWidget*>{Options, About, Settings})
    if (window) window->setWindowIcon(windowIcon());
}

void TMainWindow::SetHooks(TDesktopHooks Hooks) {
  const TDesktopHooks defaults = DefaultHooks(this);
  if (!Hooks.RunOptionsDialog) Hooks.RunOptionsDialog = defaults.RunOptionsDialog;
  if (!Hooks.ShowMessage) Hooks.ShowMessage = defaults.ShowMessage;
  if (!Hooks.OpenUrl) Hooks.OpenUrl = defaults.OpenUrl;
  if (!Hooks.ChooseSourceFiles) Hooks.ChooseSourceFiles = defaults.ChooseSourceFiles;
  if (!Hooks.ChooseFolder) Hooks.ChooseFolder = defaults.ChooseFolder;
  if (!Hooks.Confirm) Hooks.Confirm = [this](const QString& Question) { return AskQuestion(Question); };
  if (!Hooks.Notify) Hooks.Notify = defaults.Notify;
  if (!Hooks.ShowHelp) Hooks.ShowHelp = defaults.ShowHelp;
  FHooks = std::move(Hooks);
}

// ---- construction -------------------------------------------------------

void TMainWindow::BuildActions() {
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
  FResumeAction = action("&Resume", &TMainWindow::Resume, QKeySequence(Qt::CTRL | Qt::Key_P));
  FPreviewAction = action("Pre&view", &TMainWindow::Preview);
  FPreviewAction->setCheckable(true);
  FExitAction = new QAction("&Quit", this);
  FExitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(FExitAction, &QAction::triggered, this, &QWidget::close);
  FPopupAdd = action("&Add Video...", &TMainWindow::AddVideo);
  FPopupRemove = action("&Remove Selected File", &TMainWindow::RemoveVideo);
  FPopupEdit = action("Conversion &Settings...", &TMainWindow::EditRow);
  FPopupOpenFolder = action("Open Output &Folder", &TMainWindow::OpenOutputFolder);
  FPopupPlay = action("&Play Output Video", &TMainWindow::PlayOutputVideo);
  FHelpAction = action("Trevalo &Help", &TMainWindow::ShowHelp, QKeySequence::HelpContents);
  FSettingsAction = action("&Settings...", &TMainWindow::ShowSettings);
  FAboutAction = action("&About Trevalo", &TMainWindow::ShowAbout);
  FShowLog = new QAction("Show &Log", this);
  FShowLog->setCheckable(true);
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
  connect(file, &QMenu::aboutToShow, this, &TMainWindow::UpdatePopupMenu);
  QMenu* convert = menuBar()->addMenu("&Conversion");
  convert->addActions({FConvertAction, FStopAction, FPauseAction, FResumeAction, FPreviewAction});
  QMenu* settings = menuBar()->addMenu("&Settings");
  settings->addActions({FSettingsAction, FShowLog});
  FHelpMenu = menuBar()->addMenu("&Help");
  FHelpMenu->addAction(FHelpAction);
  FHelpMenu->addSeparator();
  FHelpMenu->addAction(FAboutAction);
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
}

void TMainWindow::BuildCentralWidget() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* banner = new QLabel(Qt6Text(model::kApplicationTitle) + "  —  Flash video converter", central);
  banner->setStyleSheet("font-size: 16pt; font-weight: bold; padding: 6px; color: white; background: #2b4f7a;");
  layout->addWidget(banner);

  FTable = new TFileTableModel(FList, this);
  FView = new QTableView(central);
  FView->setModel(FTable);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setSortingEnabled(false);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  FView->verticalHeader()->hide();
  FView->verticalHeader()->setDefaultSectionSize(kRowHeight);
  FView->horizontalHeader()->setFixedHeight(kRowHeight);
  FView->horizontalHeader()->setSectionsMovable(false);
  FView->horizontalHeader()->setStretchLastSection(false);
  FView->setItemDelegateForColumn(ColProgress, new TProgressDelegate(FView));
  FView->setItemDelegateForColumn(colStatus, new TStatusDelegate(FView));
  for (int column = 0; column < kColumnCount; ++column) FView->setColumnHidden(column, ColumnHidden(column));
  FView->horizontalHeader()->setSectionResizeMode(ColFile, QHeaderView::Stretch);
  FView->setColumnWidth(ColProgress, 110);
  for (int column : {ColTotalTime, ColTime, ColElapsed, ColTimeLeft, ColFPS}) FView->setColumnWidth(column, 72);
  FView->setColumnWidth(ColFileSize, 88);
  FView->setColumnWidth(ColSize, 88);
  FView->setColumnWidth(colStatus, 160);
  FView->horizontalHeader()->setMinimumSectionSize(60);
  FView->setAcceptDrops(true);
  FView->viewport()->setAcceptDrops(true);
  FView->viewport()->installEventFilter(this);
  connect(FView, &QTableView::doubleClicked, this, [this] { Guarded([this] { OpenRow(); }); });
  connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint& Position) {
    UpdatePopupMenu();
    FPopupMenu->popup(FView->viewport()->mapToGlobal(Position));
  });
  layout->addWidget(FView, 1);

  FOverallBar = new QProgressBar(central);
  FOverallBar->setFormat("%p %");
  layout->addWidget(FOverallBar);
  FRunStatus = new QLabel(central);
  layout->addWidget(FRunStatus);

  auto* folderLine = new QHBoxLayout;
  folderLine->addWidget(new QLabel("Output Folder:", central));
  FOutPath = new QLineEdit(central);
  FOutPath->setReadOnly(true);
  folderLine->addWidget(FOutPath, 1);
  FOutPathButton = new QPushButton("  ...", central);
  connect(FOutPathButton, &QPushButton::clicked, this, [this] { Guarded([this] { ChooseOutputFolder(); }); });
  folderLine->addWidget(FOutPathButton);
  layout->addLayout(folderLine);

  FLogPanel = BuildLogPanel();
  layout->addWidget(FLogPanel);
  setCentralWidget(central);
}

QWidget* TMainWindow::BuildLogPanel() {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QHBoxLayout;
  caption->addWidget(new QLabel("<b>Log</b>", panel));
  caption->addStretch();
  auto* close = new QToolButton(panel);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, [this] { FShowLog->setChecked(false); });
  caption->addWidget(close);
  layout->addLayout(caption);
  FLog = new QPlainTextEdit(panel);
  FLog->setReadOnly(true);
  FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FLog->setMinimumHeight(120);
  layout->addWidget(FLog);
  panel->hide();
  return panel;
}

void TMainWindow::LoadStoredValues() {
  const model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  FList.SetOutputFolder(values.OutputFolder);
  const int cores = FSettings.Cores;
  FSettings = model::LoadSettings(FStore);
  FSettings.Cores = cores;
  FLastInputFolder = QString::fromStdString(values.LastInputFolder);
  QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (videos.isEmpty()) videos = QDir::homePath() + "/Videos";
  FList.EnsureOutputFolder(DefaultOutputFolder(videos.toStdString()));
  FShowLog->setChecked(values.ShowLog);
  SetShowLog(values.ShowLog);
}

// ---- adding and editing files -------------------------------------------

bool TMainWindow::PrepareEngine() {
  if (!FAdapter.LoadLibraries()) {
    const std::string reason = FAdapter.LastErrorMessage();
    AppendLog({model::kLogError, "", reason});
    ShowMessage({"The FFmpeg libraries cannot be loaded, so no file can be opened: " + model::AddFinalPeriod(reason),
                 std::string(model::kApplicationTitle), model::TMessageIcon::Error});
    return false;
  }
  FAdapter.SetLogLevel(FSettings.LogLevelOrdinal());
  return true;
}

std::optional<std::string> TMainWindow::OpenInProbe(const std::string& FileName) {
  TAVProbe& probe = FEngine->Probe();
  if (probe.LoadFile(FileName)) return std::nullopt;
  const std::string reason = model::PlainOpenError(FileName, probe.LastError());
  AppendLog({model::kLogError, model::FileNameOnly(FileName), "Cannot be added: " + reason + " (" + probe.LastError() + ")"});
  return reason;
}

model::TProbedSource TMainWindow::ProbedSource() const { return DescribeLoadedFile(FEngine->Probe()); }

bool TMainWindow::RunOptionsDialog() {
  if (!FOptions) return false;
  return FHooks.RunOptionsDialog(*FOptions);
}

void TMainWindow::AddProbedFile(const std::string& FileName) {
  FList.DialogAccepted(FileName);
  model::TProbedSource source = ProbedSource();
  source.FileName = FileName;
  const model::TOptionsDialogState& state = FOptions->State();
  const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(), FSettings.CopyStreams);
  const TInputOptions input = model::TranslateInputOptions(state, source);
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
  FEngine->Probe().Close();
}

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
    FEngine->Probe().Close();
  }
  ReportNotAdded(failures);
  if (openable.empty()) return;
  if (openable.size() == 1) {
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
  ReportNotAdded(failures);
}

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

void TMainWindow::RememberInputFolder(const QString& File) {
  FLastInputFolder = QFileInfo(File).absolutePath();
  model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  values.LastInputFolder = FLastInputFolder.toStdString();
  model::SaveMainWindowValues(FStore, values);
}

void TMainWindow::AddVideo() {
  if (!FList.Commands().AddVideo || !PrepareEngine()) return;
  const QString start = QDir(FLastInputFolder).exists() ? FLastInputFolder : QDir::homePath();
  const QStringList files = FHooks.ChooseSourceFiles(start);
  AddFiles(files);
}

void TMainWindow::AddFolder() {
  if (!FList.Commands().AddVideo) return;
  const QString start = QDir(FLastInputFolder).exists() ? FLastInputFolder : QDir::homePath();
  const QString folder = FHooks.ChooseFolder(start);
  if (folder.isEmpty()) return;
  FLastInputFolder = folder;
  // A chosen folder is added as a dropped one: its supported files, in name order.
  DropFiles({folder});
}

void TMainWindow::AddFiles(const QStringList& Files) {
  if (Files.isEmpty() || !FList.Commands().AddVideo || !PrepareEngine()) return;
  RememberInputFolder(Files.front());
  const int before = FList.RowCount();
  if (Files.size() == 1)
    AddSingleFile(Files.front().toStdString());
  else
    AddSeveralFiles(ToStrings(Files));
  RowsAdded(before);
}

void TMainWindow::RowsAdded(int RowsBefore) {
  // The last run's summary no longer describes the list.
  if (FList.RowCount() > RowsBefore && !FList.Converting()) FLastSummary.clear();
  Refresh();
}

void TMainWindow::DropFiles(const QStringList& Items) {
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

void TMainWindow::EditRow(bool PlayWhenDone) {
  const model::TEditRowAction action = FList.EditRowAction(SelectedRow(), PlayWhenDone);
  if (action.Kind == model::TEditRowAction::Play) {
    OpenFile(action.FileToPlay);
    return;
  }
  if (action.Kind != model::TEditRowAction::Edit || !FOptions || !PrepareEngine()) return;
  const model::TFileRow* row = FList.Row(action.Row);
  const model::TOutFileData* data = FList.FileData(action.Row);
  if (!row || !data) return;
  const std::string path = row->FullPath;
  if (auto reason = OpenInProbe(path)) {
    ShowMessage({"\"" + row->File + "\" cannot be opened: " + *reason + ".", std::string(model::kApplicationTitle),
                 model::TMessageIcon::Warning});
    return;
  }
  FOptions->PrepareForFile(FEngine->Probe(), {QString::fromStdString(path)});
  FOptions->RestoreChoices(*data);
  if (RunOptionsDialog()) {
    FList.DialogAccepted(path);
    model::TProbedSource source = ProbedSource();
    source.FileName = path;
    const model::TOptionsDialogState& state = FOptions->State();
    const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(), FSettings.CopyStreams);
    const TInputOptions input = model::TranslateInputOptions(state, source);
    FList.StoreEditedOptions(action.Row, input, output, state);
  }
  FEngine->Probe().Close();
  Refresh();
}

// ---- list commands --------------------------------------------------------

void TMainWindow::RemoveVideo() {
  if (auto message = FList.RemoveVideo(SelectedRow())) ShowMessage(*message);
  Refresh();
}

void TMainWindow::ClearAll() {
  FList.ClearAll();
  Refresh();
}

void TMainWindow::PlayOutputVideo() {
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
  const QString folder = FHooks.ChooseFolder(QDir(current).exists() ? current : QString());
  if (folder.isEmpty()) return;
  const QString withDelimiter = folder.endsWith('/') ? folder : folder + '/';
  if (auto message = FList.ChooseOutputFolder(withDelimiter.toStdString(), IsOnCdRom(folder))) ShowMessage(*message);
  model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
  values.OutputFolder = FList.OutputFolder();
  model::SaveMainWindowValues(FStore, values);
  Refresh();
}

void TMainWindow::OpenFile(const std::string& FileName) {
  if (!FHooks.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(FileName)).toString()))
    ShowMessage(NoApplicationMessage(NoPlayerText(FileName) + ": " + FileName));
}

void TMainWindow::OpenFolder(const std::string& Folder) {
  if (!FHooks.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(Folder)).toString()))
    ShowMessage(NoApplicationMessage("No application is set up to open folders: " + Folder));
}

void TMainWindow::OpenAddress(const QString& Address) {
  if (Address == kGuideAddress) {
    ShowHelp();
    return;
  }
  if (!FHooks.OpenUrl(Address))
    ShowMessage(NoApplicationMessage("No application is set up to open " + Address.toStdString()));
}

// ---- conversion -----------------------------------------------------------

void TMainWindow::Convert() {
  FLastSummary.clear();
  const model::TConvertOutcome outcome = FRun.Convert();
  if (outcome.Message) ShowMessage(*outcome.Message);
  Refresh();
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
  FPreviewAction->setChecked(FRun.PreviewOn());
}

void TMainWindow::PreviewWindowClosed() {
  if (FRun.PreviewOn()) FRun.Preview();
  FPreviewAction->setChecked(FRun.PreviewOn());
}

void TMainWindow::OnProgress(const TProgressInfo& Info) {
  FRun.ProgressEvent(Info);
  FRun.FileProgressMessage();
  Refresh();
}

void TMainWindow::OnTerminate(const TTerminateInfo& Info) {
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
  FLastSummary = QString::fromStdString(model::SummaryText(Summary));
  const QString title = Summary.Failed > 0 ? "Trevalo: conversion ended with failures" : "Trevalo: conversion finished";
  switch (FSettings.WhenRunEnds) {
    case model::TRunEndAction::Nothing:
      break;
    case model::TRunEndAction::Notify:
      // Without a notification service the window says it itself, later, so
      // that the end of the run never waits for the user.
      if (!FHooks.Notify(title, FLastSummary)) {
        const model::TMessageBox box{FLastSummary.toStdString(), title.toStdString(), model::TMessageIcon::Information};
        QMetaObject::invokeMethod(this, [this, box] { ShowMessage(box); }, Qt::QueuedConnection);
      }
      break;
    case model::TRunEndAction::OpenOutputFolder:
      // Said later, so that the end of the run never waits for the user.
      if (!FHooks.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(FList.OutputFolder())).toString())) {
        const model::TMessageBox box =
            NoApplicationMessage("No application is set up to open folders: " + FList.OutputFolder());
        QMetaObject::invokeMethod(this, [this, box] { ShowMessage(box); }, Qt::QueuedConnection);
      }
      break;
  }
  statusBar()->showMessage(FLastSummary);
  // A question about the run has lost its subject; the window stays, since
  // nobody said yes.
  if (FQuestion) FQuestion->done(QMessageBox::No);
}

// ---- settings, about, help, log ----------------------------------------------

bool TMainWindow::AskQuestion(const QString& Question) {
  QMessageBox box(QMessageBox::Question, "Trevalo", Question, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  FQuestion = &box;
  const bool yes = box.exec() == QMessageBox::Yes;
  FQuestion = nullptr;
  return yes;
}

void TMainWindow::ShowSettings() {
  if (!FSettingsDialog || !FList.HelpMenu().Settings) return;
  FSettingsDialog->ShowValues(FSettings);
  if (FSettingsDialog->exec() != QDialog::Accepted) return;
  const int cores = FSettings.Cores;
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
  FLogPanel->setVisible(Show);
}

void TMainWindow::OnLogLine(uint32_t ThreadId, int Level, const std::string& Message) {
  const auto deliver = [this, ThreadId, Level, Message] {
    if (!FSettings.ShowsEngineLine(Level)) return;
    // Lines of a conversion thread name the file it converts.
    AppendLog({Level, FRun.FileOfTask(FAdapter.TaskOfThread(ThreadId)), Message});
  };
  if (QThread::currentThread() == thread())
    deliver();
  else
    QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
}

void TMainWindow::AppendLog(const model::TLogEntry& Entry) {
  const std::string time = QTime::currentTime().toString("HH:mm:ss").toStdString();
  FLog->appendPlainText(QString::fromStdString(model::FormatLogLine(time, Entry.Level, Entry.File, Entry.Text)));
}

QString TMainWindow::LogText() const { return FLog->toPlainText(); }

bool TMainWindow::LogShown() const { return FShowLog->isChecked() && !FLogPanel->isHidden(); }

QString TMainWindow::RunStatusText() const { return FRunStatus->text(); }

// ---- helpers ----------------------------------------------------------------

void TMainWindow::ShowMessage(const model::TMessageBox& Box) { FHooks.ShowMessage(Box); }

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
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TMainWindow::SelectRow(int Row) {
  if (Row < 0)
    FView->clearSelection();
  else
    FView->selectRow(Row);
}

void TMainWindow::Refresh() {
  FTable->Refresh();
  UpdateCommands();
  SaveQueue();
}

// ---- the saved list ---------------------------------------------------------

void TMainWindow::OfferToRestoreQueue() {
  FQueueReady = false;
  QFile file(FQueueFile);
  if (!FQueueFile.isEmpty() && file.exists()) {
    model::TQueueReading reading;
    if (!file.open(QIODevice::ReadOnly))
      reading.Problem = "it cannot be read (" + file.errorString().toStdString() + ")";
    else
      reading = model::ParseQueue(file.readAll().toStdString());
    file.close();
    const int waiting = model::RowsToRestore(reading.Rows);
    if (!reading.Problem.empty())
      SetQueueAside(reading.Problem);
    else if (waiting > 0 &&
             FHooks.Confirm(QString("The last session left %1 not converted. Put the list back?")
                                .arg(waiting == 1 ? QString("1 file") : QString("%1 files").arg(waiting))))
      RestoreQueue(reading.Rows);
  }
  FQueueReady = true;
  Refresh();
}

void TMainWindow::RestoreQueue(const std::vector<model::TQueuedRow>& Rows) {
  if (!PrepareEngine()) return;
  std::vector<std::pair<std::string, std::string>> failures;
  for (const model::TQueuedRow& row : Rows) {
    if (auto reason = OpenInProbe(row.Source)) {
      failures.push_back({row.Source, *reason});
      continue;
    }
    // The engine's records are built from the choices as when the row was added.
    model::TOptionsDialogState state;
    state.RestoreChoices(row.Choices);
    model::TProbedSource source = ProbedSource();
    source.FileName = row.Source;
    const TInputOptions input = model::TranslateInputOptions(state, source);
    TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder(), FSettings.CopyStreams);
    output.FileName = row.Output;
    if (FList.AddFileRow(input, output, state, source))
      FList.RestoreStatus(FList.RowCount() - 1, row.Status, row.Reason);
    else
      failures.push_back({row.Source, model::PlainOpenError(row.Source, FAdapter.LastErrorMessage())});
    FEngine->Probe().Close();
  }
  ReportNotAdded(failures);
}

void TMainWindow::SetQueueAside(const std::string& Problem) {
  const QString aside = FQueueFile + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  std::string text = "The saved list of files from the last session cannot be used: " + Problem + ". ";
  if (QFile::rename(FQueueFile, aside))
    text += "It was set aside as " + aside.toStdString() + ". No output file was changed.";
  else
    text += "It could not be set aside and will be replaced. No output file was changed.";
  AppendLog({model::kLogWarning, "", text});
  ShowMessage({text, std::string(model::kApplicationTitle), model::TMessageIcon::Warning});
}

void TMainWindow::SaveQueue() {
  if (!FQueueReady || FQueueFile.isEmpty()) return;
  const std::string text = model::SerialiseQueue(model::QueueOfList(FList));
  if (text == FSavedQueue) return;
  FSavedQueue = text;
  // Written beside and renamed over the old one, so that a crash leaves one whole list.
  QDir().mkpath(QFileInfo(FQueueFile).absolutePath());
  QSaveFile file(FQueueFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit())
    AppendLog({model::kLogWarning, "", "The list of files cannot be saved: " + file.errorString().toStdString()});
}

void TMainWindow::UpdateCommands() {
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
  const model::TProgressBarState& bar = FList.OverallBar();
  FOverallBar->setRange(0, qMax(bar.Max, 0));
  FOverallBar->setValue(qBound(0, bar.Position, qMax(bar.Max, 0)));
  FOutPath->setText(QString::fromStdString(FList.OutputFolder()));
  setWindowTitle(QString::fromStdString(FRun.WindowTitle()));
  QString status;
  if (FList.Converting()) {
    status = QString("%1 %: elapsed %2").arg(FRun.OverallPercent()).arg(QString::fromStdString(FRun.RunElapsedText()));
    const std::string left = FRun.RunTimeLeftText();
    if (!left.empty()) status += ", time left " + QString::fromStdString(left);
    if (FRun.Paused()) status += " (paused)";
  } else if (!FLastSummary.isEmpty()) {
    status = "Last run: " + FLastSummary + " Elapsed " + QString::fromStdString(FRun.RunElapsedText()) + ".";
  }
  FRunStatus->setText(status);
}

void TMainWindow::UpdatePopupMenu() {
  const model::TPopupMenuStates menu = FList.PopupMenu(SelectedRow());
  FPopupAdd->setEnabled(menu.AddVideo);
  FPopupRemove->setEnabled(menu.RemoveSelectedFile);
  FPopupEdit->setEnabled(menu.ConversionSettings);
  FPopupOpenFolder->setEnabled(menu.OpenOutputFolder);
  FPopupPlay->setEnabled(menu.PlayOutputVideo);
}

bool TMainWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FView->viewport()) {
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
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  if (!FClosed) {
    if (FRun.CloseNeedsConfirmation() && !FHooks.Confirm(QString::fromUtf8(model::kStopAndQuitQuestion.data()))) {
      Event->ignore();
      return;
    }
    FClosed = true;
    // No notification is handled any more; every task stops and its worker ends.
    disconnect(&FAdapter, nullptr, this, nullptr);
    FRun.Close();
    SaveQueue();
    model::TMainWindowValues values = model::LoadMainWindowValues(FStore);
    values.OutputFolder = FList.OutputFolder();
    values.ShowLog = FShowLog->isChecked();
    model::SaveMainWindowValues(FStore, values);
  }
  QMainWindow::closeEvent(Event);
}

}  // namespace trevalo::windows
