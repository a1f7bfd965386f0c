// The Qt application of the window tests and a main window with its dialogs
// whose questions to the user are answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/EngineAdapter.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/SettingsDialog.h"
#include "ui/windows/SettingsStore.h"

namespace trevalo::windows::testing {

// One QApplication for the whole test program, delivering the engine's
// notices from its event loop like the real program.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_windows";
    static char* argv[] = {name, nullptr};
    FApplication = std::make_unique<QApplication>(argc, argv);
    RegisterNoticeTypes();
  }
  void TearDown() override { FApplication.reset(); }

 private:
  std::unique_ptr<QApplication> FApplication;
};

// A main window with its dialogs, storing its settings in a scratch folder
// that also takes the converted files.
class TWindowHarness {
 public:
  TWindowHarness() : FStore(QString::fromStdString(FSettingsDir.Dir())) {
    model::SaveMainWindowValues(FStore, {OutputFolder(), false, ""});
    Window = std::make_unique<TMainWindow>(FStore);
    Options = std::make_unique<TOptionsDialog>(Window.get());
    About = std::make_unique<TAboutWindow>(Window.get());
    Settings = std::make_unique<TSettingsDialog>(Window.get());
    Window->SetWindows(Options.get(), About.get(), Settings.get());
    TDesktopHooks hooks;
    hooks.RunOptionsDialog = [this](TOptionsDialog& Dialog) {
      ++DialogRuns;
      if (BeforeAccept) BeforeAccept(Dialog);
      return AcceptDialog;
    };
    hooks.ShowMessage = [this](const model::TMessageBox& Box) { Messages.push_back(Box); };
    hooks.OpenUrl = [this](const QString& Url, std::function<void(model::TOpenOutcome)> Done) {
      OpenedUrls << Url;
      if (Opener)
        Opener(Url, std::move(Done));
      else
        Done(UrlOutcome);
    };
    hooks.ChooseSourceFiles = [this](const QString& Start) {
      StartFolders << Start;
      return SourceFiles;
    };
    hooks.ChooseFolder = [this](const QString& Title, const QString&) {
      FolderTitles << Title;
      return ChosenFolder;
    };
    hooks.Confirm = [this](const QString& Question, TDefaultAnswer Default) {
      Questions << Question;
      QuestionDefaults.push_back(Default);
      if (RealQuestions) return Window->AskQuestion(Question, Default);
      return ConfirmAnswer;
    };
    hooks.Notify = [this](const QString& Title, const QString& Text) {
      if (NotificationServiceUp) {
        Notifications << Text;
        NotificationTitles << Title;
      }
      return NotificationServiceUp;
    };
    hooks.ShowHelp = [this] { ++HelpShown; };
    Window->SetHooks(hooks);
  }
  ~TWindowHarness() {
    // Closing stops any run and waits for its workers.
    ConfirmAnswer = true;
    RealQuestions = false;
    if (Window) Window->close();
    Settings.reset();
    About.reset();
    Options.reset();
    Window.reset();
  }

  std::string OutputFolder() const { return FOutputDir.Dir() + "/"; }
  model::ISettingsStore* Store() { return &FStore; }
  std::string SettingsFolder() const { return FSettingsDir.Dir(); }
  // Runs the event loop until the run has ended.
  bool WaitForRunEnd(int Milliseconds = 120000) {
    return QTest::qWaitFor([this] { return !Window->List().Converting(); }, Milliseconds);
  }

  bool AcceptDialog = true;
  int DialogRuns = 0;
  std::function<void(TOptionsDialog&)> BeforeAccept;
  std::vector<model::TMessageBox> Messages;
  QStringList OpenedUrls;
  model::TOpenOutcome UrlOutcome = model::TOpenOutcome::Opened;
  // When set, opens instead of answering UrlOutcome (a real opener, say).
  std::function<void(const QString& Url, std::function<void(model::TOpenOutcome)> Done)> Opener;
  QStringList StartFolders;
  QStringList Questions;
  std::vector<TDefaultAnswer> QuestionDefaults;  // the answer Enter gives, question by question
  bool ConfirmAnswer = true;
  bool RealQuestions = false;  // the window's own question box instead of ConfirmAnswer
  QStringList Notifications;
  QStringList NotificationTitles;
  bool NotificationServiceUp = true;
  int HelpShown = 0;
  QStringList SourceFiles;
  QString ChosenFolder;
  QStringList FolderTitles;  // the caption of each folder chooser, in order

  std::unique_ptr<TMainWindow> Window;
  std::unique_ptr<TOptionsDialog> Options;
  std::unique_ptr<TAboutWindow> About;
  std::unique_ptr<TSettingsDialog> Settings;

 private:
  test::TTempFolder FSettingsDir;
  test::TTempFolder FOutputDir;
  TQtSettingsStore FStore;
};

}  // namespace trevalo::windows::testing
