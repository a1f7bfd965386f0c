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
#include <QTimer>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/windows/FileTableModel.h"
#include "ui/model/QueueFile.h"

namespace trevalo::windows::testing {
namespace {

TEST(PersistenceTest, OutputFolderAndLogPanelSurviveARestart) {
  test::TTempFolder settings;
  test::TTempFolder output;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  model::SaveMainWindowValues(store, {"/nowhere/", false, ""});
  {
    TMainWindow window(store);
    EXPECT_FALSE(window.LogShown());
    EXPECT_EQ(window.List().OutputFolder(), "/nowhere/");
    TDesktopHooks hooks;
    hooks.ChooseFolder = [&](const QString&) { return QString::fromStdString(output.Dir()); };
    window.SetHooks(hooks);
    window.ChooseOutputFolder();
    window.SetShowLog(true);
    window.close();
  }
  TMainWindow window(store);
  EXPECT_TRUE(window.LogShown());
  EXPECT_EQ(window.List().OutputFolder(), output.Dir() + "/");
}

TEST(PersistenceTest, TheLastInputFolderIsWhereAddStarts) {
  TWindowHarness harness;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  harness.Window->AddVideo();
  ASSERT_EQ(harness.StartFolders.size(), 1);
  EXPECT_EQ(harness.StartFolders[0], QFileInfo(QString::fromStdString(test::Fixture("sorenson_mp3.flv"))).absolutePath());
  EXPECT_FALSE(model::LoadMainWindowValues(*harness.Store()).LastInputFolder.empty());
}

TEST(PersistenceTest, AFreshStartPutsTheOutputIntoTheVideosFolder) {
  test::TTempFolder settings;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  TMainWindow window(store);
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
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
  window.SetWindows(&options, nullptr, nullptr);
  TDesktopHooks hooks;
  hooks.RunOptionsDialog = [](TOptionsDialog&) { return true; };
  window.SetHooks(hooks);
  EXPECT_TRUE(window.Settings().SuppressErrorDialogs);

  const TLogLevel before = TFFLogger::Get().LogLevel();
  window.AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llWarning);
  EXPECT_EQ(window.Table().rowCount(), 1);
  TFFLogger::Get().SetLogLevel(before);
}

TEST(SettingsDialogTest, ShowsAndReturnsTheChoices) {
  TSettingsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Settings");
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
  dialog.RunEndGroup()->button(2)->click();
  EXPECT_EQ(dialog.Values().SimultaneousIndex, 1);
  EXPECT_EQ(dialog.Values().WhenRunEnds, model::TRunEndAction::OpenOutputFolder);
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
  harness.Window->ShowSettings();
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
  harness.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.FormatButton(model::TFormatGroup::Mov)->click(); };
  EXPECT_TRUE(harness.Window->Settings().CopyStreams);
  harness.Window->AddFiles({clip});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  const TOutputOptions& before = harness.Window->List().FileData(0)->OutputOptions;
  EXPECT_TRUE(before.CopyVideo);
  EXPECT_TRUE(before.CopyAudio);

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
  EXPECT_TRUE(harness.Window->List().FileData(0)->OutputOptions.CopyVideo);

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
    first.Window->OfferToRestoreQueue();  // nothing saved yet: no question
    EXPECT_TRUE(first.Questions.isEmpty());
    first.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.FormatButton(model::TFormatGroup::Mp4)->click(); };
    first.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv")),
                            QString::fromStdString(test::Fixture("h264_aac.flv"))});
    ASSERT_EQ(first.Window->Table().rowCount(), 2);
    // Saved as it changes: a kill now would leave this list behind.
    QFile saved(queue);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const model::TQueueReading reading = model::ParseQueue(saved.readAll().toStdString());
    EXPECT_EQ(reading.Problem, "");
    EXPECT_EQ(reading.Rows.size(), 2u);
  }
  {
    TWindowHarness second;
    // A file of the restored row's output name, left by an earlier run: kept.
    const std::string earlier = second.OutputFolder() + "h264_aac.mp4";
    std::ofstream(earlier) << "an earlier output";
    second.Window->SetQueueFile(queue);
    second.Window->OfferToRestoreQueue();
    ASSERT_EQ(second.Questions.size(), 1);
    EXPECT_EQ(second.Questions[0], "The last session left 2 files not converted. Put the list back?");
    ASSERT_EQ(second.Window->Table().rowCount(), 2);
    EXPECT_EQ(second.Window->List().Row(1)->Output, "h264_aac.mp4");
    EXPECT_EQ(second.Window->List().FileData(1)->FormatButton, "bMp4");
    EXPECT_EQ(second.Window->List().Row(1)->Status, model::TRowStatus::Queued);
    // The restored rows convert like added ones.
    second.Window->Convert();
    ASSERT_TRUE(second.WaitForRunEnd());
    EXPECT_EQ(second.Window->List().Row(1)->Status, model::TRowStatus::Done);
    EXPECT_EQ(second.Window->List().Row(1)->Output, "h264_aac_(1).mp4");
    std::ifstream kept(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier output");
  }
  {
    // Everything was converted: nothing is offered.
    TWindowHarness third;
    third.Window->SetQueueFile(queue);
    third.Window->OfferToRestoreQueue();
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
    std::filesystem::remove_all(data.Dir());
    std::filesystem::create_directories(data.Dir());
    std::ofstream(data.File("queue.txt")) << text;
    TWindowHarness harness;
    harness.Window->SetQueueFile(queue);
    harness.Window->OfferToRestoreQueue();
    ASSERT_EQ(harness.Messages.size(), 1u);
    const std::string message = harness.Messages[0].Text;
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
    EXPECT_EQ(std::filesystem::file_size(data.File("queue.txt")), model::SerialiseQueue({}).size());
  }
}

}  // namespace
}  // namespace trevalo::windows::testing
