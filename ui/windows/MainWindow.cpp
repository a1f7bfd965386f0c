#include "ui/windows/MainWindow.h"

#include <QCoreApplication>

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

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ui/model/DisplayText.h"
#include "ui/model/OptionTranslation.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/FileTableModel.h"
#include "ui/windows/ListDelegates.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/SettingsDialog.h"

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

TDesktopHooks DefaultHooks(QWidget* Owner) {
  TDesktopHooks hooks;
  hooks.RunOptionsDialog = [](TOptionsDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  hooks.ShowMessage = [Owner](const model::TMessageBox& Box) {
    QMessageBox box(BoxIcon(Box.Icon), QString::fromStdString(Box.Caption), QString::fromStdString(Box.Text),
                    QMessageBox::Ok, Owner);
    box.exec();
  };
  hooks.OpenUrl = [](const QString& Url) { QDesktopServices::openUrl(QUrl(Url)); };
  hooks.ChooseSourceFiles = [Owner] {
    QFileDialog dialog(Owner, "Select files to convert");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter("FLV/F4V and SWF Files (*.flv *.FLV *.swf *.SWF *.f4v *.F4V *.f4a *.F4A)");
    dialog.setOption(QFileDialog::ReadOnly, false);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  hooks.ChooseFolder = [Owner](const QString& Start) {
    return QFileDialog::getExistingDirectory(Owner, "Select Output Folder", Start);
  };
  return hooks;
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
      FList(FAdapter, [this](const std::string& Line) { AppendLog(Line); }),
      FRun(FList, FAdapter, FSettings),
      FHooks(DefaultHooks(this)) {
  setWindowTitle(Qt6Text(model::kMainWindowCaption));
  setMinimumSize(820, 400);
  resize(900, 560);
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

  LoadStoredValues();
  UpdateCommands();
}

TMainWindow::~TMainWindow() {
  FLogLink.Cut();
  TFFLogger::Get().SetOnLog(nullptr);
  // Nothing queued for this window may run any more, then the run ends and the
  // engine goes while the models it reports to still exist.
  disconnect(&FAdapter, nullptr, this, nullptr);
  QCoreApplication::removePostedEvents(this);  // they may refer to dialogs already gone
  if (!FClosed) FRun.Close(true);
  FEngine.reset();
}

void TMainWindow::SetWindows(TOptionsDialog* Options, TAboutWindow* About, TSettingsDialog* Settings) {
  FOptions = Options;
  FAbout = About;
  FSettingsDialog = Settings;
  if (FSettingsDialog) FSettingsDialog->ShowValues(FSettings);
}

void TMainWindow::SetHooks(TDesktopHooks Hooks) {
  const TDesktopHooks defaults = DefaultHooks(this);
  if (!Hooks.RunOptionsDialog) Hooks.RunOptionsDialog = defaults.RunOptionsDialog;
  if (!Hooks.ShowMessage) Hooks.ShowMessage = defaults.ShowMessage;
  if (!Hooks.OpenUrl) Hooks.OpenUrl = defaults.OpenUrl;
  if (!Hooks.ChooseSourceFiles) Hooks.ChooseSourceFiles = defaults.ChooseSourceFiles;
  if (!Hooks.ChooseFolder) Hooks.ChooseFolder = defaults.ChooseFolder;
  FHooks = std::move(Hooks);
}

// ---- construction -------------------------------------------------------

void TMainWindow::BuildActions() {
  const auto action = [this](const QString& Text, void (TMainWindow::*Command)()) {
    auto* result = new QAction(Text, this);
    connect(result, &QAction::triggered, this, [this, Command] { Guarded([this, Command] { (this->*Command)(); }); });
    return result;
  };
  FAddAction = action("Add Video", &TMainWindow::AddVideo);
  FRemoveAction = action("Remove Video", &TMainWindow::RemoveVideo);
  FClearAction = action("Clear All", &TMainWindow::ClearAll);
  FConvertAction = action("Convert", &TMainWindow::Convert);
  FStopAction = action("Stop", &TMainWindow::Stop);
  FPauseAction = action("Pause", &TMainWindow::Pause);
  FResumeAction = action("Resume", &TMainWindow::Resume);
  FPreviewAction = action("Preview", &TMainWindow::Preview);
  FExitAction = new QAction("Exit", this);
  connect(FExitAction, &QAction::triggered, this, &QWidget::close);
  FPopupAdd = action("Add Video", &TMainWindow::AddVideo);
  FPopupRemove = action("Remove Selected File", &TMainWindow::RemoveVideo);
  FPopupEdit = action("Conversion Settings", &TMainWindow::EditRow);
  FPopupOpenFolder = action("Open Output Folder", &TMainWindow::OpenOutputFolder);
  FPopupPlay = action("Play Output Video", &TMainWindow::PlayOutputVideo);
  FOnlineHelp = new QAction("&Online Help", this);
  connect(FOnlineHelp, &QAction::triggered, this, [this] { FHooks.OpenUrl(kOnlineHelpUrl); });
  FHomePage = new QAction("&Home Page of Trevalo", this);
  connect(FHomePage, &QAction::triggered, this, [this] { FHooks.OpenUrl(kHomePageUrl); });
  FUpdate = new QAction("&Update", this);
  connect(FUpdate, &QAction::triggered, this, [this] { FHooks.OpenUrl(kHomePageUrl); });
  FSettingsAction = action("Settings", &TMainWindow::ShowSettings);
  FAboutAction = action("&About", &TMainWindow::ShowAbout);
  FShowLog = new QAction("Show Log", this);
  FShowLog->setCheckable(true);
  connect(FShowLog, &QAction::toggled, this, &TMainWindow::SetShowLog);
}

void TMainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addActions({FAddAction, FRemoveAction, FClearAction});
  file->addSeparator();
  file->addAction(FExitAction);
  QMenu* convert = menuBar()->addMenu("&Conversion");
  convert->addActions({FConvertAction, FStopAction, FPauseAction, FResumeAction, FPreviewAction});
  FHelpMenu = menuBar()->addMenu("Help && Settings");
  FHelpMenu->addActions({FOnlineHelp, FHomePage, FUpdate});
  FHelpMenu->addSeparator();
  FHelpMenu->addActions({FSettingsAction, FShowLog});
  FHelpMenu->addSeparator();
  FHelpMenu->addAction(FAboutAction);
  connect(FHelpMenu, &QMenu::aboutToShow, this, &TMainWindow::UpdateCommands);

  FPopupMenu = new QMenu(this);
  FPopupMenu->addActions({FPopupAdd, FPopupRemove, FPopupEdit});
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
  auto* help = new QToolButton(bar);
  help->setText("Help && Settings");
  help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  help->setPopupMode(QToolButton::InstantPopup);
  help->setMenu(FHelpMenu);
  bar->addWidget(help);
  bar->addAction(FExitAction);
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
  FView->setColumnWidth(ColProgress, 140);
  FView->setAcceptDrops(true);
  FView->viewport()->setAcceptDrops(true);
  FView->viewport()->installEventFilter(this);
  connect(FView, &QTableView::doubleClicked, this, [this] { Guarded([this] { EditRow(); }); });
  connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint& Position) {
    UpdatePopupMenu();
    FPopupMenu->popup(FView->viewport()->mapToGlobal(Position));
  });
  layout->addWidget(FView, 1);

  FOverallBar = new QProgressBar(central);
  layout->addWidget(FOverallBar);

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
  FSettings = model::LoadSettings(FStore);
  FList.EnsureOutputFolder(model::DefaultOutputFolder(QDir::homePath().toStdString()));
  FShowLog->setChecked(values.ShowLog);
  SetShowLog(values.ShowLog);
}

// ---- adding and editing files -------------------------------------------

bool TMainWindow::PrepareEngine() {
  if (!FAdapter.LoadLibraries()) {
    AppendLog(FAdapter.LastErrorMessage());
    return false;
  }
  FAdapter.SetLogLevel(FSettings.LogLevelOrdinal());
  return true;
}

bool TMainWindow::OpenInProbe(const std::string& FileName) {
  TAVProbe& probe = FEngine->Probe();
  if (probe.LoadFile(FileName)) return true;
  AppendLog("");
  AppendLog("***File load error: " + probe.LastError());
  AppendLog("");
  return false;
}

model::TProbedSource TMainWindow::ProbedSource() const {
  TAVProbe& probe = FEngine->Probe();
  model::TProbedSource source;
  source.FileName = probe.FileName();
  source.FormatName = probe.FormatName();
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  source.Duration = file.Duration;
  source.FileSize = probe.FileSize();
  if (probe.FirstVideoStream() >= 0) {
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(-1, video);
    source.VideoBitRate = video.BitRate;
  }
  if (probe.FirstAudioStream() >= 0) {
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(-1, audio);
    source.AudioBitRate = audio.BitRate;
  }
  return source;
}

bool TMainWindow::RunOptionsDialog() {
  if (!FOptions) return false;
  return FHooks.RunOptionsDialog(*FOptions);
}

void TMainWindow::AddProbedFile(const std::string& FileName) {
  FList.DialogAccepted(FileName);
  model::TProbedSource source = ProbedSource();
  source.FileName = FileName;
  const model::TOptionsDialogState& state = FOptions->State();
  const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder());
  const TInputOptions input = model::TranslateInputOptions(state, source);
  FList.AddFileRow(input, output, state, source);
}

void TMainWindow::AddSingleFile(const std::string& FileName) {
  if (!FOptions || !OpenInProbe(FileName)) return;
  FOptions->PrepareForFile(FEngine->Probe());
  if (RunOptionsDialog()) AddProbedFile(FileName);
  FEngine->Probe().Close();
}

void TMainWindow::AddSeveralFiles(const std::vector<std::string>& Files) {
  if (!FOptions) return;
  FOptions->PrepareWithoutFile();
  if (!RunOptionsDialog()) return;
  for (const std::string& file : Files) {
    if (!OpenInProbe(file)) continue;
    AddProbedFile(file);
    FEngine->Probe().Close();
  }
}

void TMainWindow::AddVideo() {
  if (!FList.Commands().AddVideo || !PrepareEngine()) return;
  const QStringList files = FHooks.ChooseSourceFiles();
  AddFiles(files);
}

void TMainWindow::AddFiles(const QStringList& Files) {
  if (Files.isEmpty() || !FList.Commands().AddVideo || !PrepareEngine()) return;
  if (Files.size() == 1)
    AddSingleFile(Files.front().toStdString());
  else
    AddSeveralFiles(ToStrings(Files));
  Refresh();
}

void TMainWindow::DropFiles(const QStringList& Items) {
  if (FList.Converting()) return;
  if (!PrepareEngine()) return;
  const model::TDropPlan plan = model::PlanDrop(ToStrings(Items), FList.Converting());
  if (plan.Message) {
    ShowMessage(*plan.Message);
    return;
  }
  if (!plan.ShowDialog) {
    for (const model::TDropStep& step : plan.Steps)
      if (!step.FileToAdd.empty()) AddSingleFile(step.FileToAdd);
    Refresh();
    return;
  }
  if (!FOptions) return;
  FOptions->PrepareWithoutFile();
  if (!RunOptionsDialog()) return;
  for (const model::TDropStep& step : plan.Steps) {
    if (!step.LogLine.empty()) AppendLog(step.LogLine);
    if (step.FileToAdd.empty() || !OpenInProbe(step.FileToAdd)) continue;
    AddProbedFile(step.FileToAdd);
    FEngine->Probe().Close();
  }
  Refresh();
}

void TMainWindow::EditRow() {
  const model::TEditRowAction action = FList.EditRowAction(SelectedRow());
  if (action.Kind == model::TEditRowAction::Play) {
    OpenFile(action.FileToPlay);
    return;
  }
  if (action.Kind != model::TEditRowAction::Edit || !FOptions || !PrepareEngine()) return;
  const model::TFileRow* row = FList.Row(action.Row);
  const model::TOutFileData* data = FList.FileData(action.Row);
  if (!row || !data || !OpenInProbe(row->FullPath)) return;
  FOptions->PrepareForFile(FEngine->Probe());
  FOptions->RestoreChoices(*data);
  if (RunOptionsDialog()) {
    FList.DialogAccepted(row->FullPath);
    model::TProbedSource source = ProbedSource();
    source.FileName = row->FullPath;
    const model::TOptionsDialogState& state = FOptions->State();
    const TOutputOptions output = model::TranslateOutputOptions(state, source, FList.OutputFolder());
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
  if (auto file = FList.PlayOutputVideo(SelectedRow())) OpenFile(*file);
}

void TMainWindow::OpenOutputFolder() {
  const model::TOpenFolderAction action = FList.OpenOutputFolder(SelectedRow());
  if (action.Message) ShowMessage(*action.Message);
  if (!action.Folder.empty()) FHooks.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(action.Folder)).toString());
}

void TMainWindow::ChooseOutputFolder() {
  const QString current = QString::fromStdString(FList.OutputFolder());
  const QString folder = FHooks.ChooseFolder(QDir(current).exists() ? current : QString());
  if (folder.isEmpty()) return;
  const QString withDelimiter = folder.endsWith('/') ? folder : folder + '/';
  if (auto message = FList.ChooseOutputFolder(withDelimiter.toStdString(), IsOnCdRom(folder))) ShowMessage(*message);
  Refresh();
}

void TMainWindow::OpenFile(const std::string& FileName) {
  FHooks.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(FileName)).toString());
}

// ---- conversion -----------------------------------------------------------

void TMainWindow::Convert() {
  FRun.Convert();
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

void TMainWindow::Preview() { FRun.Preview(); }

void TMainWindow::OnProgress(const TProgressInfo& Info) {
  FRun.ProgressEvent(Info);
  FRun.FileProgressMessage();
  Refresh();
}

void TMainWindow::OnTerminate(const TTerminateInfo& Info) {
  const model::TTerminateEffects effects = FRun.TerminateEvent(Info);
  if (effects.PostFileDone) {
    const int index = effects.FinishedIndex;
    const int64_t time = effects.FinishedTime;
    QMetaObject::invokeMethod(
        this, [this, index, time] {
          FRun.FileDoneMessage(index, time);
          Refresh();
        },
        Qt::QueuedConnection);
  }
  // The terminate handling never waits for the user: the boxes come later.
  for (const model::TErrorDialogRequest& request : effects.Dialogs) {
    const model::TMessageBox box{request.Text, request.Caption, model::TMessageIcon::Warning};
    QMetaObject::invokeMethod(this, [this, box] { ShowMessage(box); }, Qt::QueuedConnection);
  }
  Refresh();
}

// ---- settings, about, log --------------------------------------------------

void TMainWindow::ShowSettings() {
  if (!FSettingsDialog || !FList.HelpMenu().Settings) return;
  FSettingsDialog->ShowValues(FSettings);
  FSettingsDialog->exec();
  FSettings = FSettingsDialog->Values();
  model::SaveSettings(FStore, FSettings);
}

void TMainWindow::ShowAbout() {
  if (FAbout && FList.HelpMenu().About) FAbout->exec();
}

void TMainWindow::SetShowLog(bool Show) {
  if (FShowLog->isChecked() != Show) FShowLog->setChecked(Show);
  FLogPanel->setVisible(Show);
}

void TMainWindow::OnLogLine(uint32_t ThreadId, int Level, const std::string& Message) {
  const std::string line = model::FormatLogLine(ThreadId, Level, Message);
  if (QThread::currentThread() == thread())
    AppendLog(line);
  else
    QMetaObject::invokeMethod(this, [this, line] { AppendLog(line); }, Qt::QueuedConnection);
}

void TMainWindow::AppendLog(const std::string& Line) { FLog->appendPlainText(QString::fromStdString(Line)); }

QString TMainWindow::LogText() const { return FLog->toPlainText(); }

bool TMainWindow::LogShown() const { return FShowLog->isChecked() && !FLogPanel->isHidden(); }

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
}

void TMainWindow::UpdateCommands() {
  const model::TCommandStates& commands = FList.Commands();
  FAddAction->setEnabled(commands.AddVideo);
  FRemoveAction->setEnabled(commands.RemoveVideo);
  FClearAction->setEnabled(commands.ClearAll);
  FConvertAction->setEnabled(commands.Convert);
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
    FClosed = true;
    // No notification is handled any more; every task stops and its worker ends.
    disconnect(&FAdapter, nullptr, this, nullptr);
    FRun.Close(model::LoadDontShowAgain(FStore));
    model::SaveMainWindowValues(FStore, {FList.OutputFolder(), FShowLog->isChecked()});
  }
  QMainWindow::closeEvent(Event);
}

}  // namespace trevalo::windows
