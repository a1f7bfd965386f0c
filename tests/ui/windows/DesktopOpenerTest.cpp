// Handing files to the desktop's opener: its exit status becomes the outcome
// that the main window reports, with stand-in openers that end as xdg-open does.
#include <signal.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ui/windows/DesktopOpener.h"
#include "ui/windows/WindowsTestSupport.h"

namespace trevalo::windows::testing {
namespace {

// An executable shell script in Folder.
std::string Script(const test::TTempFolder& Folder, const std::string& Name, const std::string& Body) {
  const std::string file = Folder.File(Name);
  std::ofstream(file) << "#!/bin/sh\n" << Body << "\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return file;
}

// Opens Url and waits for the outcome; the wait only bounds a hang.
std::optional<model::TOpenOutcome> OpenAndWait(TDesktopOpener& Opener, const QString& Url) {
  std::optional<model::TOpenOutcome> outcome;
  int calls = 0;
  Opener.Open(Url, [&](model::TOpenOutcome Outcome) {
    outcome = Outcome;
    ++calls;
  });
  if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 60000)) ADD_FAILURE() << "the opener gave no outcome";
  QTest::qWait(0);
  EXPECT_LE(calls, 1);
  return outcome;
}

TEST(DesktopOpenerTest, TheOpenersExitStatusBecomesTheOutcome) {
  test::TTempFolder bin;
  const struct {
    std::string Body;
    model::TOpenOutcome Outcome;
  } kCases[] = {
      {"[ \"$1\" = file:///out/clip.avi ] || exit 1", model::TOpenOutcome::Opened},
      {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", model::TOpenOutcome::NoProgram},
      {"echo \"xdg-open: file '$1' does not exist\" >&2; exit 2", model::TOpenOutcome::Missing},
      {"exit 4", model::TOpenOutcome::Failed},
      {"kill -9 $$", model::TOpenOutcome::Failed},
  };
  int number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Body);
    TDesktopOpener opener(nullptr, QString::fromStdString(Script(bin, "opener" + std::to_string(++number), c.Body)));
    // Long enough for any machine: only an opener that runs on is cut short.
    opener.SetDecisionTimeMs(600000);
    EXPECT_EQ(OpenAndWait(opener, "file:///out/clip.avi"), c.Outcome);
  }
  // No opener to run: nothing can open anything.
  TDesktopOpener missing(nullptr, QString::fromStdString(bin.File("no-such-opener")));
  EXPECT_EQ(OpenAndWait(missing, "file:///out/clip.avi"), model::TOpenOutcome::NoProgram);
}

// xdg-open on a desktop it does not know runs the program in the foreground:
// the file is open while the opener still runs, and quitting Trevalo leaves
// the program running.
TEST(DesktopOpenerTest, AnOpenerThatRunsOnHasOpenedAndItsProgramOutlivesUs) {
  test::TTempFolder bin;
  const std::string pidFile = bin.File("player.pid");
  const std::string opener =
      Script(bin, "opener", "sleep 600 & echo $! > '" + pidFile + "'; wait; exit 4");
  pid_t player = 0;
  {
    TDesktopOpener desktop(nullptr, QString::fromStdString(opener));
    desktop.SetDecisionTimeMs(100);
    EXPECT_EQ(OpenAndWait(desktop, "file:///out/clip.avi"), model::TOpenOutcome::Opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::ReadAll(pidFile).empty(); }, 60000));
    player = std::stoi(test::ReadAll(pidFile));
  }
  ASSERT_GT(player, 0);
  EXPECT_EQ(::kill(player, 0), 0) << "the program that the opener started was ended with it";
  ::kill(player, SIGKILL);
}

}  // namespace
}  // namespace trevalo::windows::testing
