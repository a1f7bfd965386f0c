// What the main window keeps between starts, and the settings it applies.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/windows/FileTableModel.h"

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

}  // namespace
}  // namespace trevalo::windows::testing
