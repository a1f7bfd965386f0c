// What the main window keeps between starts, and the settings it applies.
#include <QFile>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/model/DisplayText.h"
#include "ui/windows/FileTableModel.h"
#include "ui/model/ChoiceNames.h"
#include "ui/model/QueueFile.h"

namespace trevalo::windows::testing {
namespace {

// The output folder and the log pane are saved by the first window and read back by a second
// window on the same store.
TEST(PersistenceTest, OutputFolderAndLogPanelSurviveARestart) {
  test::TTempFolder settings;
  test::TTempFolder output;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  // The store is seeded with an output folder of /nowhere/ and the log pane off.
  model::SaveMainWindowValues(store, {"/nowhere/", false, ""});
  {
    // The window lives in a block so it is closed and destroyed before the second window reads the
    // store.
    TMainWindow window(store);
    EXPECT_FALSE(window.LogShown());
    EXPECT_EQ(window.List().OutputFolder(), "/nowhere/");
    TDesktopHooks hooks;
    // The hook returns the temporary folder in place of a folder picker.
    hooks.ChooseFolder = [&](const QString&, const QString&) { return QString::fromStdString(output.Dir()); };
    window.SetHooks(hooks);
    window.ChooseOutputFolder();
    window.SetShowLog(true);
    window.close();
  }
  TMainWindow window(store);
  EXPECT_TRUE(window.LogShown());
  // The chosen folder is stored with a trailing slash added.
  EXPECT_EQ(window.List().OutputFolder(), output.Dir() + "/");
}

TEST(PersistenceTest, TheLastInputFolderIsWhereAddStarts) {
  TWindowHarness harness;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  // The harness records the start folder of each Add. It must be the folder of the last added
  // file.
  harness.Window->AddVideo();
  ASSERT_EQ(harness.StartFolders.size(), 1);
  EXPECT_EQ(harness.StartFolders[0], QFileInfo(QString::fromStdString(test::Fixture("sorenson_mp3.flv"))).absolutePath());
  // The last input folder is written to the store right after the add, with no restart.
  EXPECT_FALSE(model::LoadMainWindowValues(*harness.Store()).LastInputFolder.empty());
}

TEST(PersistenceTest, AFreshStartPutsTheOutputIntoTheVideosFolder) {
  test::TTempFolder settings;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  TMainWindow window(store);
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // With an empty store, the output goes to the platform's Movies location plus "/Trevalo/".
  EXPECT_EQ(window.List().OutputFolder(), (videos + "/Trevalo/").toStdString());
  EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(PersistenceTest, StoredSettingsAreInForceForTheFirstAdd) {
  test::TTempFolder settings;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  model::SaveMainWindowValues(store, {settings.Dir() + "/", false, ""});
  model::TSettingsValues stored;
  stored.SuppressErrorDialogs = true;
  stored.LogLevelIndex = 4;  // "All"
  stored.PriorityIndex = 1;  // "Lowest"
  model::SaveSettings(store, stored);
  TMainWindow window(store);
  TOptionsDialog options(&window);
  // Only the options dialog is given. The other two windows are null, which this add does not
  // need.
  window.SetWindows(&options, nullptr, nullptr);
  TDesktopHooks hooks;
  // The hook reports the options dialog as accepted without showing it, so AddFiles runs to the
  // end.
  hooks.RunOptionsDialog = [](TOptionsDialog&) { return true; };
  window.SetHooks(hooks);
  EXPECT_TRUE(window.Settings().SuppressErrorDialogs);

  const TLogLevel before = TFFLogger::Get().LogLevel();
  window.AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  // After the add, the shared logger is at llWarning.
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llWarning);
  EXPECT_EQ(window.Table().rowCount(), 1);
  // TFFLogger::Get is shared across tests, so its earlier level is put back.
  TFFLogger::Get().SetLogLevel(before);
}

TEST(SettingsDialogTest, ShowsAndReturnsTheChoices) {
  TSettingsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Settings");
  // The dialog opens with log level button 2, priority button 2 and the errors box unticked.
  EXPECT_EQ(dialog.LogLevelGroup()->checkedId(), 2);
  EXPECT_EQ(dialog.PriorityGroup()->checkedId(), 2);
  EXPECT_FALSE(dialog.ErrorsCheck()->isChecked());
  dialog.LogLevelGroup()->button(4)->click();
  dialog.PriorityGroup()->button(0)->click();
  dialog.ErrorsCheck()->click();
  const model::TSettingsValues values = dialog.Values();
  EXPECT_EQ(values.LogLevelIndex, 4);
  EXPECT_EQ(values.PriorityIndex, 0);
  EXPECT_TRUE(values.SuppressErrorDialogs);
  EXPECT_EQ(dialog.SimultaneousCombo()->itemText(0), "Auto");
  dialog.SimultaneousCombo()->setCurrentIndex(1);
  // Run-end button 2 stands for OpenOutputFolder, as the check below shows.
  dialog.RunEndGroup()->button(2)->click();
  EXPECT_EQ(dialog.Values().SimultaneousIndex, 1);
  EXPECT_EQ(dialog.Values().WhenRunEnds, model::TRunEndAction::OpenOutputFolder);
  // As the checks below show, the fields are the errors flag, then the log level id, then the
  // priority id.
  dialog.ShowValues({false, 1, 3});
  EXPECT_EQ(dialog.LogLevelGroup()->checkedId(), 1);
  EXPECT_EQ(dialog.PriorityGroup()->checkedId(), 3);
  EXPECT_FALSE(dialog.ErrorsCheck()->isChecked());
}

TEST(SettingsDialogTest, CancelKeepsTheSettingsInForce) {
  TWindowHarness harness;
  const model::TSettingsValues before = harness.Window->Settings();
  // The dialog is answered while it is shown.
  QTimer::singleShot(0, [&] {
    harness.Settings->PriorityGroup()->button(0)->click();
    harness.Settings->reject();
  });
  // This returns only after the timer's callback has closed the dialog.
  harness.Window->ShowSettings();
  // Rejecting throws away the priority clicked in the dialog. Accepting applies it, here 0.
  EXPECT_EQ(harness.Window->Settings().PriorityIndex, before.PriorityIndex);
  QTimer::singleShot(0, [&] {
    harness.Settings->PriorityGroup()->button(0)->click();
    harness.Settings->accept();
  });
  harness.Window->ShowSettings();
  EXPECT_EQ(harness.Window->Settings().PriorityIndex, 0);
}

// Copying fitting streams is a program setting: turned off in the settings,
// it holds for the files added from then on and for the next start, while a
// file already in the list keeps what it was added with.
TEST(PersistenceTest, TheCopySettingHoldsForFilesAddedAfterIt) {
  TWindowHarness harness;
  // H.264 and AAC as Flash recorders write them: both fit the MOV entry.
  const QString clip = QString::fromStdString(test::Fixture("h264_high_aac48k.flv"));
  // Every options dialog opened by an add chooses MOV before it is accepted.
  harness.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.FormatButton(model::TFormatGroup::Mov)->click(); };
  EXPECT_TRUE(harness.Window->Settings().CopyStreams);
  harness.Window->AddFiles({clip});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  const TOutputOptions& before = harness.Window->List().FileData(0)->OutputOptions;
  EXPECT_TRUE(before.CopyVideo);
  EXPECT_TRUE(before.CopyAudio);

  // The box starts ticked, matching the setting in force, and is unticked before accept.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(harness.Settings->CopyStreamsCheck()->isChecked());
    harness.Settings->CopyStreamsCheck()->click();
    harness.Settings->accept();
  });
  harness.Window->ShowSettings();
  EXPECT_FALSE(harness.Window->Settings().CopyStreams);
  harness.Window->AddFiles({clip});
  ASSERT_EQ(harness.Window->Table().rowCount(), 2);
  const TOutputOptions& after = harness.Window->List().FileData(1)->OutputOptions;
  EXPECT_FALSE(after.CopyVideo);
  EXPECT_FALSE(after.CopyAudio);
  // The row added earlier keeps the copy flags it was added with.
  EXPECT_TRUE(harness.Window->List().FileData(0)->OutputOptions.CopyVideo);

  // The new setting is in the store at once, and a fresh window reads it back.
  EXPECT_FALSE(model::LoadSettings(*harness.Store()).CopyStreams);
  TMainWindow restarted(*harness.Store());
  EXPECT_FALSE(restarted.Settings().CopyStreams);
}

TEST(PersistenceTest, TheListSurvivesARestartAndADamagedOneIsSetAside) {
  test::TTempFolder data;
  const QString queue = QString::fromStdString(data.File("queue.txt"));
  {
    TWindowHarness first;
    first.Window->SetQueueFile(queue);
    // With no saved file, no restore question is asked.
    first.Window->OfferToRestoreQueue();  // nothing saved yet: no question
    EXPECT_TRUE(first.Questions.isEmpty());
    first.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.FormatButton(model::TFormatGroup::Mp4)->click(); };
    first.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv")),
                            QString::fromStdString(test::Fixture("h264_aac.flv"))});
    ASSERT_EQ(first.Window->Table().rowCount(), 2);
    // Saved as it changes: a kill now would leave this list behind.
    QFile saved(queue);
    // The queue file is read while the window is still open, so it must already be written after
    // the add.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const model::TQueueReading reading = model::ParseQueue(saved.readAll().toStdString());
    EXPECT_EQ(reading.Problem, "");
    EXPECT_EQ(reading.Rows.size(), 2u);
  }
  {
    TWindowHarness second;
    // A file of the restored row's output name, left by an earlier run: kept.
    const std::string earlier = second.OutputFolder() + "h264_aac.mp4";
    // A file already sits at the restored row's output name. The restore must not remove it.
    std::ofstream(earlier) << "an earlier output";
    second.Window->SetQueueFile(queue);
    second.Window->OfferToRestoreQueue();
    ASSERT_EQ(second.Questions.size(), 1);
    EXPECT_EQ(second.Questions[0], "The last session left 2 files not converted. Put the list back?");
    ASSERT_EQ(second.Window->Table().rowCount(), 2);
    EXPECT_EQ(second.Window->List().Row(1)->Output, "h264_aac.mp4");
    // The restored row carries the button name "bMp4", not an item number.
    EXPECT_EQ(second.Window->List().FileData(1)->FormatButton, "bMp4");
    EXPECT_EQ(second.Window->List().Row(1)->Status, model::TRowStatus::Queued);
    // The restored rows convert like added ones.
    second.Window->Convert();
    // The test stops here if the run did not end.
    ASSERT_TRUE(second.WaitForRunEnd());
    EXPECT_EQ(second.Window->List().Row(1)->Status, model::TRowStatus::Done);
    // Because h264_aac.mp4 is taken, the run writes h264_aac_(1).mp4 and leaves the earlier file
    // as it was.
    EXPECT_EQ(second.Window->List().Row(1)->Output, "h264_aac_(1).mp4");
    std::ifstream kept(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier output");
  }
  {
    // Everything was converted: nothing is offered.
    TWindowHarness third;
    third.Window->SetQueueFile(queue);
    third.Window->OfferToRestoreQueue();
    // Every row was converted in the second session, so nothing is offered.
    EXPECT_TRUE(third.Questions.isEmpty());
    EXPECT_EQ(third.Window->Table().rowCount(), 0);
  }

  // Damaged in every way a hand or a crash leaves it: the program says so,
  // keeps the file aside and starts with an empty list.
  const std::pair<std::string, std::string> damaged[] = {
      {"", "it is empty"},
      {"Trevalo queue 1\nrow\nsource /in/a.f", "it is cut short"},
      {"Trevalo queue 9\nend 0\n", "it was written by a newer version of Trevalo"},
      {"Trevalo queue 1\nrow\nsource /in/a.flv\nstatus Maybe\nend 1\n", "line 4 is damaged (an unknown status)"}};
  for (const auto& [text, problem] : damaged) {
    SCOPED_TRACE(text);
    // Each case starts in an emptied folder, so only its own set-aside file is counted.
    std::filesystem::remove_all(data.Dir());
    std::filesystem::create_directories(data.Dir());
    std::ofstream(data.File("queue.txt")) << text;
    TWindowHarness harness;
    harness.Window->SetQueueFile(queue);
    harness.Window->OfferToRestoreQueue();
    ASSERT_EQ(harness.Messages.size(), 1u);
    const std::string message = harness.Messages[0].Text;
    // The set-aside name ends in a suffix the test cannot know, so only its prefix is matched.
    EXPECT_NE(message.find("cannot be used: " + problem + ". It was set aside as " + data.File("queue.txt.unreadable-")),
              std::string::npos) << message;
    EXPECT_EQ(harness.Window->Table().rowCount(), 0);
    // The damaged text is kept as it was, beside a fresh, empty list.
    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data.Dir()))
      if (entry.path().filename().string().rfind("queue.txt.unreadable-", 0) == 0) {
        ++setAside;
        std::ifstream in(entry.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
      }
    EXPECT_EQ(setAside, 1);
    // The fresh list is exactly as long as an empty queue serialised.
    EXPECT_EQ(std::filesystem::file_size(data.File("queue.txt")), model::SerialiseQueue({}).size());
  }
}


// A saved list as a quit, a crash or a kill leaves it: one row of each
// status, the converted and the stopped ones with the files their runs left.
struct TSavedSession {
  // Members are initialised in declaration order. Data and Out must stay above the paths built
  // from them.
  test::TTempFolder Data;
  test::TTempFolder Out;
  QString Queue = QString::fromStdString(Data.File("queue.txt"));
  std::string Done = Out.File("h264_aac.mp4");
  std::string StoppedPlanned = Out.File("h264_high_aac48k.mp4");
  std::string StoppedPart = Out.File("h264_high_aac48k_partial.mp4");
  std::string FailedPlanned = Out.File("sorenson_mp3.mp4");
  std::string QueuedPlanned = Out.File("sorenson_mp3.avi");

  // Only the converted output and the stopped row's partial file exist on disk. The other planned
  // names start out absent.
  TSavedSession() {
    std::ofstream(Done) << std::string(70000, 'd');
    std::ofstream(StoppedPart) << std::string(3000, 's');
  }
  // The output starts equal to the planned name. The choices are built from just a format name,
  // and the Value of ChoicesOfNames is taken.
  model::TQueuedRow Row(const std::string& Source, const std::string& Planned, model::TRowStatus Status,
                        const std::string& Format) const {
    model::TQueuedRow row;
    row.Source = test::Fixture(Source);
    row.Planned = Planned;
    row.Output = Planned;
    row.Status = Status;
    model::TChoiceNames names;
    names.Format = Format;
    row.Choices = model::ChoicesOfNames(names).Value;
    return row;
  }
  // There is one row of each status. The stopped row's output is its partial file, not its planned
  // name, and the failed row carries a reason.
  std::vector<model::TQueuedRow> Rows() const {
    std::vector<model::TQueuedRow> rows = {
        Row("h264_aac.flv", Done, model::TRowStatus::Done, "mp4"),
        Row("h264_high_aac48k.flv", StoppedPlanned, model::TRowStatus::Stopped, "mp4"),
        Row("sorenson_mp3.flv", FailedPlanned, model::TRowStatus::Failed, "mp4"),
        Row("sorenson_mp3.flv", QueuedPlanned, model::TRowStatus::Queued, "avi")};
    rows[1].Output = StoppedPart;
    rows[2].Reason = "No space left on device.";
    return rows;
  }
  // The queue file is overwritten with the given text.
  void Write(const std::string& Text) const { std::ofstream(Data.File("queue.txt")) << Text; }
  std::string Saved() const { return test::ReadAll(Data.File("queue.txt")); }

  // Every row as it was left: the converted one shows and plays its own
  // output, never a "_(1)" of it; the others aim at their plain names.
  void ExpectRestored(const TWindowHarness& Harness) const {
    const model::TFileListModel& list = Harness.Window->List();
    ASSERT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.Row(0)->Status, model::TRowStatus::Done);
    EXPECT_EQ(list.Row(0)->Output, "h264_aac.mp4");
    EXPECT_EQ(list.OutputFile(0)->FileName, Done);
    // The size shown is that of the real 70000-byte output.
    EXPECT_EQ(list.Row(0)->Size, model::FormatFileSize(70000));
    EXPECT_TRUE(list.PopupMenu(0).PlayOutputVideo);
    EXPECT_EQ(list.PlayOutputVideo(0), Done);

    EXPECT_EQ(list.Row(1)->Status, model::TRowStatus::Stopped);
    EXPECT_EQ(list.OutputFile(1)->FileName, StoppedPart);
    EXPECT_EQ(list.FileData(1)->OutputOptions.FileName, StoppedPlanned);
    EXPECT_EQ(list.PlayOutputVideo(1), StoppedPart);

    EXPECT_EQ(list.Row(2)->Status, model::TRowStatus::Failed);
    EXPECT_EQ(list.Row(2)->Reason, "No space left on device.");
    EXPECT_EQ(list.FileData(2)->OutputOptions.FileName, FailedPlanned);
    EXPECT_EQ(list.Row(3)->Status, model::TRowStatus::Queued);
    EXPECT_EQ(list.FileData(3)->OutputOptions.FileName, QueuedPlanned);
    EXPECT_EQ(list.Row(3)->Output, "sorenson_mp3.avi");
    EXPECT_EQ(list.FileData(3)->FormatButton, "bAvi");
    // No restored row may point at a renamed copy of its output.
    for (int i = 0; i < list.RowCount(); ++i)
      EXPECT_EQ(list.Row(i)->Output.find("_(1)"), std::string::npos) << list.Row(i)->Output;
    // Restoring must not change any output on disk.
    EXPECT_EQ(test::ReadAll(Done), std::string(70000, 'd'));
    EXPECT_EQ(test::ReadAll(StoppedPart), std::string(3000, 's'));
  }
};

std::string FirstVersionText(const std::vector<model::TQueuedRow>& Rows) {
  // The first version kept the dialog's item numbers; "bMp4 0" is the mp4
  // entry, "bAvi 0" the avi one.
  std::string text = "Trevalo queue 1\n";
  for (const model::TQueuedRow& row : Rows) {
    // Each row is written as a "row" line, then its source, output and status lines.
    text += "row\nsource " + row.Source + "\noutput " + row.Output + "\nstatus " +
            std::string(model::StatusText(row.Status)) + "\n";
    if (!row.Reason.empty()) text += "reason " + row.Reason + "\n";
    // Any button other than bMp4 is written as bAvi, which is enough for the two formats used.
    text += std::string("choices ") + (row.Choices.FormatButton == "bMp4" ? "bMp4" : "bAvi") +
            " 0 0 0 0 0 0 0 0 -9999 0 0 -9999 -9999 0\n";
  }
  // The closing line carries the row count.
  return text + "end " + std::to_string(Rows.size()) + "\n";
}

// Both file versions are tried, and each is restored twice. The second start reads what the first
// start saved back.
TEST(PersistenceTest, EveryRowComesBackWithTheOutputItsRunLeftAcrossRestarts) {
  TSavedSession session;
  const std::vector<model::TQueuedRow> rows = session.Rows();
  const std::pair<std::string, std::string> lists[] = {
      {"the newest version", model::SerialiseQueue(rows)},
      {"the first version, which kept item numbers", FirstVersionText(rows)}};
  for (const auto& [version, text] : lists) {
    SCOPED_TRACE(version);
    session.Write(text);
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "first start" : "after a quit");
      TWindowHarness harness;
      harness.Window->SetQueueFile(session.Queue);
      harness.Window->OfferToRestoreQueue();
      ASSERT_EQ(harness.Questions.size(), 1);
      // Four rows are restored, but the converted one is not counted, hence 3.
      EXPECT_EQ(harness.Questions[0], "The last session left 3 files not converted. Put the list back?");
      EXPECT_EQ(harness.QuestionDefaults[0], TDefaultAnswer::Yes);
      EXPECT_TRUE(harness.Messages.empty());
      session.ExpectRestored(harness);
      // Saved again at once in the newest version, the real outputs with it.
      const model::TQueueReading saved = model::ParseQueue(session.Saved());
      // Whatever version was read, the file is rewritten at once in kQueueFileVersion.
      EXPECT_EQ(saved.Version, model::kQueueFileVersion);
      ASSERT_EQ(saved.Rows.size(), 4u);
      EXPECT_EQ(saved.Rows[0].Output, session.Done);
      EXPECT_EQ(saved.Rows[1].Output, session.StoppedPart);
      // A stopped row keeps its partial output and its planned name apart.
      EXPECT_EQ(saved.Rows[1].Planned, session.StoppedPlanned);
    }
  }
}

TEST(PersistenceTest, AConvertedRowWhoseOutputIsGoneWaitsAgainAndSaysWhy) {
  TSavedSession session;
  session.Write(model::SerialiseQueue(session.Rows()));
  // The converted output is deleted before the restore.
  std::filesystem::remove(session.Done);
  TWindowHarness harness;
  harness.Window->SetQueueFile(session.Queue);
  harness.Window->OfferToRestoreQueue();
  const model::TFileListModel& list = harness.Window->List();
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.Row(0)->Status, model::TRowStatus::Queued);
  // The row waits again, and its reason names the missing file.
  EXPECT_NE(list.Row(0)->Reason.find(session.Done + " is no longer there"), std::string::npos) << list.Row(0)->Reason;
  // With no output, the row's menu no longer offers to play it.
  EXPECT_FALSE(list.PopupMenu(0).PlayOutputVideo);
  EXPECT_TRUE(harness.Window->LogText().contains(QString::fromStdString(session.Done + " is no longer there")));
}

TEST(PersistenceTest, TheRestoreQuestionDefaultsToYesAndNoKeepsTheSavedList) {
  TSavedSession session;
  const std::string text = model::SerialiseQueue(session.Rows());
  session.Write(text);
  {
    // The window's own box: Enter puts the list back.
    TWindowHarness harness;
    harness.RealQuestions = true;
    bool yesIsDefault = false;
    // The timer runs inside the real message box's loop. It finds the visible box, notes its
    // default button and presses Return.
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
          yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
          QTest::keyClick(box, Qt::Key_Return);
        }
    });
    harness.Window->SetQueueFile(session.Queue);
    harness.Window->OfferToRestoreQueue();
    EXPECT_TRUE(yesIsDefault);
    EXPECT_EQ(harness.Window->List().RowCount(), 4);
  }
  // The first block's restore saved the list again, so the original text is written back.
  session.Write(text);
  {
    TWindowHarness harness;
    harness.ConfirmAnswer = false;
    harness.Window->SetQueueFile(session.Queue);
    harness.Window->OfferToRestoreQueue();
    EXPECT_EQ(harness.Window->List().RowCount(), 0);
    // Declining leaves the saved file byte for byte as it was.
    EXPECT_EQ(session.Saved(), text);
    // The first change to the list is saved as usual.
    harness.Window->AddFiles({QString::fromStdString(test::Fixture("h264_aac.flv"))});
    // The next change replaces it with the one-row list.
    EXPECT_EQ(model::ParseQueue(session.Saved()).Rows.size(), 1u);
  }
}

TEST(PersistenceTest, WhatAKilledRunLeftOfARowsOutputIsRemovedAndNothingElse) {
  TSavedSession session;
  std::vector<model::TQueuedRow> rows = session.Rows();
  // The queued row is marked Converting, as a killed run would leave it.
  rows[3].Status = model::TRowStatus::Converting;  // as a kill leaves it
  session.Write(model::SerialiseQueue(rows));
  // Named as the engine names its temporary files; no writer holds them.
  const std::string leftover = session.QueuedPlanned + ".abcdef.part";
  // These files must survive: a part file of an unlisted output, another suffix on the planned
  // name, and the planned output itself.
  const std::string others[] = {session.Out.File("unlisted.avi.abcdef.part"), session.QueuedPlanned + ".notes",
                                session.Out.File("sorenson_mp3.avi")};
  std::ofstream(leftover) << std::string(13000, 'p');
  for (const std::string& other : others) std::ofstream(other) << "kept";
  // The leftover goes whether the list is restored or declined.
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restored" : "declined");
    TWindowHarness harness;
    harness.ConfirmAnswer = restore;
    harness.Window->SetQueueFile(session.Queue);
    harness.Window->OfferToRestoreQueue();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(harness.Window->LogText().contains(QString::fromStdString(
        "1 temporary file that an interrupted conversion left for " + session.QueuedPlanned + " was removed.")))
        << harness.Window->LogText().toStdString();
    // The leftover is written again so the next pass has one to remove.
    std::ofstream(leftover) << std::string(13000, 'p');  // and killed once more
    for (const std::string& other : others) EXPECT_EQ(test::ReadAll(other), "kept") << other;
    EXPECT_EQ(test::ReadAll(session.Done), std::string(70000, 'd'));
  }
}

TEST(PersistenceTest, ABadListRestoresWhatItCanAndNamesTheRest) {
  TSavedSession session;
  std::vector<model::TQueuedRow> rows = session.Rows();
  // The failed row's source points at a file that does not exist.
  rows[2].Source = session.Out.File("gone.flv");
  std::string text = model::SerialiseQueue(rows);
  const std::string mp4 = "format mp4\n";
  // The stopped row's format is one the catalogue no longer has.
  text.replace(text.find(mp4, text.find(test::Fixture("h264_high_aac48k.flv"))), mp4.size(), "format avi-hd\n");
  session.Write(text);
  TWindowHarness harness;
  harness.Window->SetQueueFile(session.Queue);
  harness.Window->OfferToRestoreQueue();
  const model::TFileListModel& list = harness.Window->List();
  // Two rows are left out, leaving the converted row and the queued AVI row, which becomes index
  // 1.
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.OutputFile(0)->FileName, session.Done);
  EXPECT_EQ(list.Row(1)->Status, model::TRowStatus::Queued);
  ASSERT_EQ(harness.Messages.size(), 1u);
  const std::string message = harness.Messages[0].Text;
  EXPECT_NE(message.find(session.Out.File("gone.flv") + ": the file does not exist."), std::string::npos) << message;
  EXPECT_NE(message.find(test::Fixture("h264_high_aac48k.flv") + ": the format \"avi-hd\" is not known."),
            std::string::npos) << message;
  EXPECT_NE(message.find("No output file was changed."), std::string::npos) << message;
  // The rows left out stay in a copy of the list; no output went.
  int copies = 0;
  // The copy whose name starts with "left-out-" holds the whole list as written, including the
  // left-out rows.
  for (const auto& entry : std::filesystem::directory_iterator(session.Data.Dir()))
    if (entry.path().filename().string().rfind("queue.txt.left-out-", 0) == 0) {
      ++copies;
      EXPECT_EQ(test::ReadAll(entry.path().string()), text);
    }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(test::ReadAll(session.Done), std::string(70000, 'd'));
  EXPECT_EQ(test::ReadAll(session.StoppedPart), std::string(3000, 's'));
}

TEST(PersistenceTest, ClearAllAsksWhileRowsAreNotConverted) {
  TSavedSession session;
  const std::vector<model::TQueuedRow> rows = session.Rows();
  // Only the converted row and the queued row are saved.
  session.Write(model::SerialiseQueue({rows[0], rows[3]}));
  TWindowHarness harness;
  harness.Window->SetQueueFile(session.Queue);
  harness.Window->OfferToRestoreQueue();
  ASSERT_EQ(harness.Window->List().RowCount(), 2);

  harness.ConfirmAnswer = false;
  harness.Window->ClearAll();
  // Question 0 was the restore question. The clear question is index 1 and defaults to No.
  ASSERT_EQ(harness.Questions.size(), 2);
  EXPECT_EQ(harness.Questions[1], "1 file in the list is not converted yet. Clear the list all the same?");
  EXPECT_EQ(harness.QuestionDefaults[1], TDefaultAnswer::No);
  EXPECT_EQ(harness.Window->List().RowCount(), 2);
  // Declining leaves both the list and the saved file with 2 rows.
  EXPECT_EQ(model::ParseQueue(session.Saved()).Rows.size(), 2u);

  harness.ConfirmAnswer = true;
  harness.Window->ClearAll();
  EXPECT_EQ(harness.Questions.size(), 3);
  EXPECT_EQ(harness.Window->List().RowCount(), 0);

  // Only converted rows: cleared without a question.
  session.Write(model::SerialiseQueue({rows[0], rows[3]}));
  TWindowHarness again;
  again.Window->SetQueueFile(session.Queue);
  again.Window->OfferToRestoreQueue();
  // The queued row is removed, so only the converted row remains and ClearAll asks nothing.
  again.Window->SelectRow(1);
  again.Window->RemoveVideo();
  ASSERT_EQ(again.Window->List().RowCount(), 1);
  again.Window->ClearAll();
  EXPECT_EQ(again.Questions.size(), 1);  // the restore question only
  EXPECT_EQ(again.Window->List().RowCount(), 0);
  // Clearing the list leaves the outputs on disk.
  EXPECT_EQ(test::ReadAll(session.Done), std::string(70000, 'd'));
}

}  // namespace
}  // namespace trevalo::windows::testing
