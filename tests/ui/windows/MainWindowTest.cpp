// The main window over the real engine: adding files, the table it shows,
// whole conversions with their notifications, stopping.
#include <sys/mount.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenuBar>
#include <algorithm>
#include <fstream>
#include <QComboBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <mutex>
#include <set>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/model/DisplayText.h"
#include "ui/windows/DesktopOpener.h"
#include "ui/windows/FileTableModel.h"

namespace trevalo::windows::testing {
namespace {

QString Cell(const TWindowHarness& Harness, int Row, int Column, int Role = Qt::DisplayRole) {
  const TFileTableModel& table = Harness.Window->Table();
  return table.data(table.index(Row, Column), Role).toString();
}

TEST(MainWindowTest, AddedFilesShowTheirProbedDurationAndSize) {
  TWindowHarness harness;
  const std::string first = test::Fixture("sorenson_mp3.flv");
  const std::string second = test::Fixture("h264_aac.flv");
  harness.SourceFiles = {QString::fromStdString(first), QString::fromStdString(test::Fixture("random.flv")),
                         QString::fromStdString(second)};
  harness.Window->AddVideo();

  // Several files: one dialog, titled with the files it is for and showing
  // the first; the unreadable one is named with its reason and skipped.
  EXPECT_EQ(harness.DialogRuns, 1);
  EXPECT_EQ(harness.Options->windowTitle(), "Output Options - 2 files: sorenson_mp3.flv, h264_aac.flv");
  EXPECT_TRUE(harness.Options->Preview().PictureShowsFrame);
  TFileTableModel& table = harness.Window->Table();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(harness.Window->Engine().TaskCount(), 2);
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Text, "\"random.flv\" was not added: the file is damaged or is not a video file.");
  EXPECT_TRUE(harness.Window->LogText().contains("Error    random.flv: Cannot be added"));
  EXPECT_EQ(Cell(harness, 0, ColFile), "sorenson_mp3.flv");
  EXPECT_EQ(Cell(harness, 1, ColFile), "h264_aac.flv");
  EXPECT_EQ(Cell(harness, 0, ColTotalTime), "00:00:02");
  EXPECT_EQ(Cell(harness, 0, ColFileSize),
            QString::fromStdString(model::FormatFileSize(std::filesystem::file_size(first))));
  EXPECT_EQ(Cell(harness, 0, ColTime), "00:00:00");
  EXPECT_EQ(Cell(harness, 0, ColSize), "");
  EXPECT_EQ(table.data(table.index(0, ColProgress)).toInt(), 0);
  EXPECT_EQ(Cell(harness, 0, colStatus), "Queued");
  EXPECT_EQ(Cell(harness, 1, ColOutput), "h264_aac.avi");
  EXPECT_FALSE(Cell(harness, 1, ColFormat).isEmpty());
  EXPECT_TRUE(Cell(harness, 1, ColFile, Qt::ToolTipRole).startsWith(QString::fromStdString(second)));

  EXPECT_EQ(table.headerData(ColFileSize, Qt::Horizontal).toString(), "Source Size");
  EXPECT_EQ(table.headerData(ColSize, Qt::Horizontal).toString(), "Output Size");
  EXPECT_EQ(table.headerData(ColTimeLeft, Qt::Horizontal).toString(), "Time Left");
  for (int column = 0; column < kColumnCount; ++column) EXPECT_FALSE(harness.Window->View()->isColumnHidden(column));
  EXPECT_TRUE(harness.Window->ConvertAction()->isEnabled());

  // Removing the first row moves the second into its place in the table and the engine.
  harness.Window->SelectRow(0);
  harness.Window->RemoveVideo();
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(Cell(harness, 0, ColFile), "h264_aac.flv");
  EXPECT_EQ(harness.Window->Engine().TaskCount(), 1);
  harness.Window->ClearAll();
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(harness.Window->Engine().TaskCount(), 0);
  EXPECT_FALSE(harness.Window->ConvertAction()->isEnabled());
}

TEST(MainWindowTest, CancelAndUnsupportedDropsAddNothing) {
  TWindowHarness harness;
  harness.AcceptDialog = false;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  EXPECT_EQ(harness.DialogRuns, 1);
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
  EXPECT_EQ(harness.Window->Engine().TaskCount(), 0);

  const std::string text = harness.OutputFolder() + "notes.txt";
  std::ofstream(text) << "x";
  harness.Window->DropFiles({QString::fromStdString(text)});
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(harness.Messages[0].Text).contains("notes.txt: Not supported file!"));
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
  harness.Window->RemoveVideo();  // nothing selected
  ASSERT_EQ(harness.Messages.size(), 2u);
  EXPECT_EQ(harness.Messages[1].Text, "Select the video.");
}

TEST(MainWindowTest, EditingARowPutsTheDialogBackAsChosen) {
  TWindowHarness harness;
  harness.BeforeAccept = [](TOptionsDialog& Dialog) {
    Dialog.FormatButton(model::TFormatGroup::Mp4)->click();
    Dialog.FormatCombo()->setCurrentIndex(1);
    Dialog.QualityCombo()->setCurrentIndex(2);
  };
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("h264_aac.flv"))});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  EXPECT_EQ(harness.Window->List().FileData(0)->FormatButton, "bMp4");

  // The dialog moves on to other choices; editing the row brings its own back.
  harness.Options->FormatButton(model::TFormatGroup::Avi)->click();
  int shownFormat = -1;
  int shownQuality = -1;
  bool mp4Down = false;
  harness.BeforeAccept = [&](TOptionsDialog& Dialog) {
    mp4Down = Dialog.FormatButton(model::TFormatGroup::Mp4)->isChecked();
    shownFormat = Dialog.FormatCombo()->currentIndex();
    shownQuality = Dialog.QualityCombo()->currentIndex();
  };
  harness.Window->SelectRow(0);
  harness.Window->EditRow();
  EXPECT_EQ(harness.DialogRuns, 2);
  EXPECT_TRUE(mp4Down);
  EXPECT_EQ(shownFormat, 1);
  EXPECT_EQ(shownQuality, 2);
  EXPECT_TRUE(harness.Window->LogText().contains("h264_aac.flv: Conversion settings changed."));
}

TEST(MainWindowTest, ConversionReachesDoneWithNotificationsInTheWindowThread) {
  TWindowHarness harness;
  const std::string source = test::Fixture("sorenson_mp3.flv");
  harness.Window->AddFiles({QString::fromStdString(source)});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);

  // Where the engine reports from, and where the window receives it.
  std::mutex mutex;
  std::set<QThread*> emitters;
  std::set<QThread*> receivers;
  int progressSeen = 0;
  QObject::connect(&harness.Window->Engine(), &TEngineAdapter::Terminated, &harness.Window->Engine(),
                   [&](const TTerminateInfo&) {
                     std::lock_guard lock(mutex);
                     emitters.insert(QThread::currentThread());
                   }, Qt::DirectConnection);
  QObject::connect(&harness.Window->Engine(), &TEngineAdapter::Progress, harness.Window.get(),
                   [&](const TProgressInfo&) {
                     receivers.insert(QThread::currentThread());
                     ++progressSeen;
                   }, Qt::QueuedConnection);

  harness.Window->ConvertAction()->trigger();
  EXPECT_TRUE(harness.Window->List().Converting());
  EXPECT_FALSE(harness.Window->ConvertAction()->isEnabled());
  EXPECT_TRUE(harness.Window->StopAction()->isEnabled());
  EXPECT_TRUE(harness.Window->windowTitle().endsWith("% - Trevalo"));
  ASSERT_TRUE(harness.WaitForRunEnd());

  const model::TFileRow& row = *harness.Window->List().Row(0);
  EXPECT_EQ(row.Progress, 100);
  EXPECT_EQ(Cell(harness, 0, colStatus), "Done (copied)");  // its MP3 sound goes into the AVI as it is
  EXPECT_FALSE(row.Elapsed.empty());
  EXPECT_EQ(harness.Window->windowTitle(), "Trevalo");
  // The end of the run is announced.
  ASSERT_EQ(harness.Notifications.size(), 1);
  EXPECT_EQ(harness.Notifications[0], "1 file converted.");
  EXPECT_TRUE(harness.Window->RunStatusText().contains("1 file converted."));
  // The log names the file at its start and end.
  EXPECT_TRUE(harness.Window->LogText().contains("Info     sorenson_mp3.flv: Conversion started"));
  EXPECT_TRUE(harness.Window->LogText().contains("Info     sorenson_mp3.flv: Done in 00:00:"));
  EXPECT_EQ(harness.Window->Table().data(harness.Window->Table().index(0, ColProgress)).toInt(), 100);
  const std::string output = harness.OutputFolder() + "sorenson_mp3.avi";
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_GT(std::filesystem::file_size(output), 10000u);
  // The row shows what the disk holds, not a figure the writes left behind.
  EXPECT_EQ(Cell(harness, 0, ColSize).toStdString(),
            model::FormatFileSize(static_cast<int64_t>(std::filesystem::file_size(output))));
  EXPECT_EQ(harness.Window->OverallBar()->value(), 100);
  EXPECT_EQ(harness.Window->OverallBar()->text(), "100 %");
  EXPECT_TRUE(harness.Window->ClearAllAction()->isEnabled());
  EXPECT_FALSE(harness.Window->ConvertAction()->isEnabled());  // nothing left to convert
  EXPECT_TRUE(harness.Window->AddAction()->isEnabled());
  EXPECT_TRUE(harness.Messages.empty());
  {
    std::lock_guard lock(mutex);
    // The engine's queue is delivered by the window thread's event loop: no
    // notice is handled on a worker.
    EXPECT_EQ(emitters, std::set<QThread*>{QThread::currentThread()});
  }
  EXPECT_GT(progressSeen, 0);
  EXPECT_EQ(receivers, std::set<QThread*>{QThread::currentThread()});

  // A double click on a converted row plays its output.
  harness.Window->SelectRow(0);
  harness.Window->OpenRow();
  EXPECT_EQ(harness.DialogRuns, 1);
  ASSERT_EQ(harness.OpenedUrls.size(), 1);
  EXPECT_EQ(harness.OpenedUrls[0], QUrl::fromLocalFile(QString::fromStdString(output)).toString());
}

TEST(MainWindowTest, AFailedFileStaysWithItsReasonAndConvertsAgain) {
  TWindowHarness harness;
  // A source of the longest name a file may have: while its output's plain
  // name is taken, the next free one is too long, and the file fails at its end.
  test::TTempFolder sources;
  const std::string stem(251, 's');
  const std::string input = sources.File(stem + ".flv");
  std::filesystem::copy_file(test::Fixture("sorenson_mp3.flv"), input);
  const std::string output = harness.OutputFolder() + stem + ".avi";
  std::ofstream(output) << "taken";
  harness.Window->AddFiles({QString::fromStdString(input)});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  QTest::qWait(50);  // the error box is shown after the terminate handling
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  EXPECT_EQ(Cell(harness, 0, colStatus), "Failed");
  const QString tip = Cell(harness, 0, ColFile, Qt::ToolTipRole);
  EXPECT_TRUE(tip.contains("Failed: ")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("File name too long")) << tip.toStdString();
  EXPECT_TRUE(harness.Window->LogText().contains(QString::fromStdString("Error    " + stem + ".flv: Failed after")));
  ASSERT_GE(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Icon, model::TMessageIcon::Warning);
  EXPECT_TRUE(QString::fromStdString(harness.Messages[0].Text).startsWith(QString::fromStdString("\"" + stem + ".flv\" could not be converted")));
  EXPECT_EQ(harness.Notifications.value(0), "0 files converted, 1 failed.");
  EXPECT_EQ(harness.NotificationTitles.value(0), "Trevalo: conversion failed");

  EXPECT_EQ(test::ReadAll(output), "taken");

  // Once the plain name is free, Convert converts the failed row again.
  std::filesystem::remove(output);
  EXPECT_TRUE(harness.Window->ConvertAction()->isEnabled());
  harness.Window->ConvertAction()->trigger();
  ASSERT_TRUE(harness.WaitForRunEnd());
  EXPECT_EQ(Cell(harness, 0, colStatus), "Done (copied)");
  EXPECT_TRUE(std::filesystem::is_regular_file(output));
}

// A source deleted before the next run: the row drops what the last run
// showed and says that its source is missing, the others convert, and the
// run's summary counts the file as failed.
TEST(MainWindowTest, ASourceDeletedBeforeTheNextRunIsShownAndCounted) {
  TWindowHarness harness;
  // A first run that converts the whole file and then fails, as a source of
  // the longest name does while its output's plain name is taken.
  test::TTempFolder sources;
  const std::string stem(251, 's');
  const std::string input = sources.File(stem + ".flv");
  std::filesystem::copy_file(test::Fixture("sorenson_mp3.flv"), input);
  std::ofstream(harness.OutputFolder() + stem + ".avi") << "taken";
  harness.Window->AddFiles({QString::fromStdString(input)});
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.Messages.empty(); }, 60000));
  ASSERT_EQ(harness.Window->List().Row(0)->Status, model::TRowStatus::Failed);
  ASSERT_GT(harness.Window->List().Row(0)->Progress, 0);
  ASSERT_FALSE(Cell(harness, 0, ColSize).isEmpty());
  harness.Messages.clear();
  harness.Notifications.clear();
  harness.NotificationTitles.clear();

  harness.Window->AddFiles({QString::fromStdString(test::Fixture("h264_aac.flv"))});
  ASSERT_EQ(harness.Window->Table().rowCount(), 2);
  std::filesystem::remove(input);
  harness.Window->Convert();
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Text, "\"" + stem + ".flv\" cannot be converted: the file does not exist.");
  EXPECT_EQ(Cell(harness, 0, colStatus), "Source missing");
  EXPECT_EQ(harness.Window->Table().data(harness.Window->Table().index(0, ColProgress)).toInt(), 0);
  EXPECT_EQ(Cell(harness, 0, ColSize), "");
  EXPECT_EQ(Cell(harness, 0, ColTime), "00:00:00");
  EXPECT_TRUE(Cell(harness, 0, ColFile, Qt::ToolTipRole)
                  .endsWith("Source missing: The source cannot be opened: the file does not exist."));
  ASSERT_TRUE(harness.WaitForRunEnd());
  EXPECT_EQ(Cell(harness, 1, colStatus), "Done");
  EXPECT_EQ(Cell(harness, 0, colStatus), "Source missing");
  EXPECT_EQ(harness.Notifications.value(0), "1 file converted, 1 failed.");
  EXPECT_EQ(harness.NotificationTitles.value(0), "Trevalo: conversion ended with failures");
  EXPECT_TRUE(harness.Window->RunStatusText().contains("1 file converted, 1 failed."));

  // With every source gone the run ends before it starts, and says so.
  harness.Messages.clear();
  harness.Notifications.clear();
  harness.Window->Convert();
  EXPECT_FALSE(harness.Window->List().Converting());
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Text,
            "Nothing was converted. \"" + stem + ".flv\" cannot be converted: the file does not exist.");
  EXPECT_EQ(harness.Notifications.value(0), "0 files converted, 1 failed.");
  EXPECT_EQ(harness.Window->RunStatusText(), "Last run: 0 files converted, 1 failed.");
}

// Only a CD or DVD is called one: any other read-only folder is named and
// refused as a folder that cannot be written to.
TEST(MainWindowTest, AReadOnlyFolderIsNamedWhenChosen) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs the administrator";
  TWindowHarness harness;
  test::TTempFolder place;
  const std::string mountPoint = place.MakeFolder("ro");
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a read-only file system here";
  const std::string before = harness.Window->List().OutputFolder();
  harness.ChosenFolder = QString::fromStdString(mountPoint);
  harness.Window->ChooseOutputFolder();
  umount(mountPoint.c_str());
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Text, "The folder \"" + mountPoint + "/\" cannot be written to: it is on a read-only "
                                      "disk. The output folder stays \"" + before + "\".");
  EXPECT_EQ(harness.Messages[0].Icon, model::TMessageIcon::Warning);
  EXPECT_EQ(harness.Window->List().OutputFolder(), before);
}

TEST(MainWindowTest, AnUnwritableOutputFolderIsRefusedWhenChosen) {
  TWindowHarness harness;
  const std::string before = harness.Window->List().OutputFolder();
  const std::string file = harness.OutputFolder() + "plain-file";
  std::ofstream(file) << "x";
  harness.ChosenFolder = QString::fromStdString(file);
  harness.Window->ChooseOutputFolder();
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(harness.Messages[0].Text).contains("a file with this name already exists"));
  EXPECT_EQ(harness.Window->List().OutputFolder(), before);
}

TEST(MainWindowTest, ClosingDuringARunAsksFirst) {
  TWindowHarness harness;
  const std::string source = harness.OutputFolder() + "long.flv";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                              "testsrc2=size=640x480:rate=25:duration=180 -c:v flv1 -an -f flv '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  harness.Window->AddFiles({QString::fromStdString(source)});
  harness.Window->show();
  harness.Window->Convert();
  ASSERT_TRUE(harness.Window->List().Converting());

  harness.ConfirmAnswer = false;
  EXPECT_FALSE(harness.Window->close());
  ASSERT_EQ(harness.Questions.size(), 1);
  EXPECT_EQ(harness.Questions[0], "Conversions are running. Stop them and quit?");
  EXPECT_TRUE(harness.Window->isVisible());
  EXPECT_TRUE(harness.Window->List().Converting());

  harness.ConfirmAnswer = true;
  EXPECT_TRUE(harness.Window->close());
  EXPECT_EQ(harness.Questions.size(), 2);
  EXPECT_FALSE(harness.Window->isVisible());
}

TEST(MainWindowTest, TheQuitQuestionGoesAwayWhenTheRunEndsByItself) {
  TWindowHarness harness;
  const std::string source = harness.OutputFolder() + "short.flv";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                              "testsrc2=size=320x240:rate=25:duration=3 -c:v flv1 -an -f flv '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  harness.Window->AddFiles({QString::fromStdString(source)});
  harness.Window->show();
  harness.Window->Convert();
  ASSERT_TRUE(harness.Window->List().Converting());

  // Should the question stay, the test fails instead of waiting for ever.
  bool questionStayed = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      questionStayed = true;
      modal->close();
    }
  });
  watchdog.start(90000);
  harness.RealQuestions = true;
  // The question waits in its own event loop; the run ends meanwhile.
  EXPECT_FALSE(harness.Window->close());
  EXPECT_FALSE(questionStayed);
  EXPECT_EQ(harness.Questions.size(), 1);
  EXPECT_FALSE(harness.Window->List().Converting());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(harness.Window->isVisible());
  EXPECT_EQ(harness.Window->List().Row(0)->Status, model::TRowStatus::Done);
}

TEST(MainWindowTest, KeyboardShortcutsAndMenus) {
  TWindowHarness harness;
  const std::pair<QAction*, QKeySequence> shortcuts[] = {
      {harness.Window->AddAction(), QKeySequence(Qt::CTRL | Qt::Key_O)},
      {harness.Window->RemoveAction(), QKeySequence(Qt::Key_Delete)},
      {harness.Window->ExitAction(), QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {harness.Window->HelpAction(), QKeySequence(Qt::Key_F1)},
      {harness.Window->ConvertAction(), QKeySequence(Qt::CTRL | Qt::Key_Return)},
  };
  for (const auto& [action, keys] : shortcuts) EXPECT_EQ(action->shortcut(), keys) << action->text().toStdString();
  // Every menu title has a mnemonic.
  for (QAction* menu : harness.Window->menuBar()->actions()) EXPECT_TRUE(menu->text().contains('&')) << menu->text().toStdString();

  // Pressed in the window, they run their commands.
  harness.Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.Window.get()));
  harness.Window->activateWindow();
  harness.SourceFiles = {QString::fromStdString(test::Fixture("h264_aac.flv"))};
  QTest::keyClick(harness.Window->View(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  QTest::keyClick(harness.Window->View(), Qt::Key_F1);
  EXPECT_EQ(harness.HelpShown, 1);
  harness.Window->SelectRow(0);
  QTest::keyClick(harness.Window->View(), Qt::Key_Delete);
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
  QTest::keyClick(harness.Window->View(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(harness.Window->isVisible());
}

TEST(MainWindowTest, WithoutANotificationServiceTheWindowSaysItItself) {
  TWindowHarness harness;
  harness.NotificationServiceUp = false;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.Messages.empty(); }, 60000));
  EXPECT_EQ(harness.Messages.back().Text, "1 file converted.");
  EXPECT_EQ(harness.Notifications.size(), 0);
}

// On a desktop without a program for a kind of file, xdg-open only writes to
// standard error: the window says what could not be opened, each time.
TEST(MainWindowTest, CommandsSayWhenNoProgramOpensWhatTheyOpen) {
  TWindowHarness harness;
  test::TTempFolder bin;
  const std::string script = bin.File("xdg-open");
  std::ofstream(script) << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  TDesktopOpener opener(nullptr, QString::fromStdString(script));
  opener.SetDecisionTimeMs(600000);
  harness.Opener = [&](const QString& Url, std::function<void(model::TOpenOutcome)> Done) {
    opener.Open(Url, std::move(Done));
  };
  const auto nextMessage = [&](size_t Count) {
    return QTest::qWaitFor([&] { return harness.Messages.size() >= Count; }, 60000) &&
           harness.Messages.size() == Count;
  };

  // The end of the run opens the output folder, as chosen in the settings.
  QTimer::singleShot(0, [&] {
    model::TSettingsValues values = harness.Settings->Values();
    values.WhenRunEnds = model::TRunEndAction::OpenOutputFolder;
    harness.Settings->ShowValues(values);
    harness.Settings->accept();
  });
  harness.Window->ShowSettings();
  ASSERT_EQ(harness.Window->Settings().WhenRunEnds, model::TRunEndAction::OpenOutputFolder);
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  const std::string folderText =
      "The folder \"" + harness.OutputFolder() + "\" cannot be opened: no program is set to open folders.";
  ASSERT_TRUE(nextMessage(1));
  EXPECT_EQ(harness.Messages[0].Text, folderText);
  EXPECT_EQ(harness.Messages[0].Icon, model::TMessageIcon::Warning);

  // The commands, one after the other.
  harness.Window->SelectRow(0);
  harness.Window->PlayOutputVideo();
  ASSERT_TRUE(nextMessage(2));
  harness.Window->OpenOutputFolder();
  ASSERT_TRUE(nextMessage(3));
  harness.About->ClickLink("https://ffmpeg.org/");
  ASSERT_TRUE(nextMessage(4));
  const std::string output = harness.OutputFolder() + "sorenson_mp3.avi";
  EXPECT_EQ(harness.Messages[1].Text, "\"" + output + "\" cannot be played: no program is set to open .avi files.");
  EXPECT_EQ(harness.Messages[2].Text, folderText);
  EXPECT_EQ(harness.Messages[3].Text, "https://ffmpeg.org/ cannot be opened: no program is set to open web addresses.");
  // The log keeps what the boxes said.
  EXPECT_TRUE(harness.Window->LogText().contains(QString::fromStdString(folderText)));
  // The about window's own page is the guide that comes with the program.
  harness.About->ClickLink(kGuideAddress);
  EXPECT_EQ(harness.HelpShown, 1);
  QTest::qWait(0);
  EXPECT_EQ(harness.Messages.size(), 4u);
}

TEST(MainWindowTest, AConvertedFileIsConvertedAgainWithNewSettings) {
  TWindowHarness harness;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  harness.Window->SelectRow(0);
  ASSERT_EQ(harness.Window->List().Row(0)->Status, model::TRowStatus::Done);
  ASSERT_EQ(harness.Window->OverallBar()->value(), 100);
  // "Conversion Settings" opens the options, where a double click plays.
  harness.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.FormatButton(model::TFormatGroup::Mp4)->click(); };
  harness.Window->EditRow();
  EXPECT_EQ(harness.DialogRuns, 2);
  EXPECT_TRUE(harness.OpenedUrls.isEmpty());
  EXPECT_EQ(harness.Window->List().Row(0)->Status, model::TRowStatus::Queued);
  EXPECT_EQ(harness.Window->List().Row(0)->Output, "sorenson_mp3.mp4");
  // The finished run's figures do not stand beside a file to convert.
  EXPECT_EQ(harness.Window->OverallBar()->value(), 0);
  EXPECT_EQ(harness.Window->RunStatusText(), "");
  ASSERT_TRUE(harness.Window->ConvertAction()->isEnabled());
  harness.Window->Convert();
  // Title, bar and status line show the new run's one figure, and nothing of the last run.
  const QString percent = QString::number(harness.Window->Run().OverallPercent());
  EXPECT_EQ(harness.Window->OverallBar()->text(), percent + " %");
  EXPECT_EQ(harness.Window->windowTitle(), percent + "% - Trevalo");
  EXPECT_TRUE(harness.Window->RunStatusText().startsWith(percent + " %: elapsed")) << harness.Window->RunStatusText().toStdString();
  EXPECT_EQ(harness.Window->statusBar()->currentMessage(), "");
  ASSERT_TRUE(harness.WaitForRunEnd());
  EXPECT_EQ(harness.Window->List().Row(0)->Status, model::TRowStatus::Done);
  // Both outputs are there: the first is not lost to the second.
  EXPECT_TRUE(std::filesystem::exists(harness.OutputFolder() + "sorenson_mp3.avi"));
  EXPECT_TRUE(std::filesystem::exists(harness.OutputFolder() + "sorenson_mp3.mp4"));
  harness.Window->OpenRow();
  EXPECT_EQ(harness.DialogRuns, 2);
  ASSERT_EQ(harness.OpenedUrls.size(), 1);
  EXPECT_TRUE(harness.OpenedUrls[0].endsWith("sorenson_mp3.mp4"));
}

TEST(MainWindowTest, FilesThatCannotBeConvertedAreNamedBeforeTheDialogOpens) {
  TWindowHarness harness;
  std::vector<std::string> order;
  harness.BeforeAccept = [&](TOptionsDialog&) { order.push_back("dialog with " + std::to_string(harness.Messages.size()) + " message"); };
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("empty.flv")),
                            QString::fromStdString(test::Fixture("sorenson_mp3.flv")),
                            QString::fromStdString(test::Fixture("random.flv")),
                            QString::fromStdString(test::Fixture("h264_aac.flv"))});
  EXPECT_EQ(order, (std::vector<std::string>{"dialog with 1 message"}));
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(harness.Messages[0].Text).contains("empty.flv: the file is empty"));
  EXPECT_TRUE(QString::fromStdString(harness.Messages[0].Text).contains("random.flv"));
  EXPECT_EQ(harness.Window->Table().rowCount(), 2);

  // A folder chosen with Add Folder adds its supported files.
  harness.ChosenFolder = QString::fromStdString(std::filesystem::path(test::Fixture("h264_aac.flv")).parent_path().string());
  harness.Window->AddFolder();
  EXPECT_GT(harness.Window->Table().rowCount(), 4);
  // Its chooser says what the folder is for: not the output folder's caption.
  EXPECT_EQ(harness.FolderTitles, QStringList{"Select a Folder of Videos to Add"});
}

TEST(MainWindowTest, FilesAFormatCannotTakeAreNamedAndTheOthersAdded) {
  // MP3 for several files, one of them without sound: it is named in words,
  // the others are added.
  TWindowHarness harness;
  harness.BeforeAccept = [](TOptionsDialog& Dialog) { Dialog.State().PressFormatButton(model::TFormatGroup::Mp3); };
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv")),
                            QString::fromStdString(test::Fixture("video_only.flv")),
                            QString::fromStdString(test::Fixture("h264_aac.flv"))});
  EXPECT_EQ(harness.Window->Table().rowCount(), 2);
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Text, "\"video_only.flv\" was not added: video_only.flv has no sound; MP3 needs sound.");
}

TEST(AboutWindowTest, NamesVersionLicenceAndCredits) {
  TAboutWindow about;
  const QString text = about.Text();
  for (const char* part : {"GNU General Public License", "FFmpeg", "Qt", "Lesser General Public License"})
    EXPECT_TRUE(text.contains(part)) << part;
  EXPECT_FALSE(text.contains("example.org"));
  const QList<QLabel*> labels = about.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* Label) { return Label->text().contains("Version " TREVALO_TEST_VERSION); }));
}

TEST(MainWindowTest, StopDuringARunEndsItWithThePartialOutput) {
  TWindowHarness harness;
  // Long enough that the run is still going when Stop is pressed.
  const std::string source = harness.OutputFolder() + "long.flv";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                              "testsrc2=size=640x480:rate=25:duration=180 -c:v flv1 -an -f flv '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  harness.ChosenFolder = QString::fromStdString(harness.OutputFolder() + "out");
  std::filesystem::create_directories(harness.OutputFolder() + "out");
  harness.Window->ChooseOutputFolder();
  harness.Window->AddFiles({QString::fromStdString(source)});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);

  harness.Window->Convert();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return harness.Window->List().Row(0)->Status == model::TRowStatus::Converting; }, 60000));
  harness.Window->Pause();
  EXPECT_EQ(Cell(harness, 0, colStatus), "Paused");
  // A report that was on its way when the pause came may still arrive (the one already queued, then the
  // one the worker was handing over); after that nothing moves. Running on, the size would change with
  // every report, a few times a second.
  std::string paused = harness.Window->List().Row(0)->Size;
  int changes = 0;
  for (int i = 0; i < 60; ++i) {
    QTest::qWait(50);
    if (const std::string size = harness.Window->List().Row(0)->Size; size != paused) {
      paused = size;
      ++changes;
    }
  }
  EXPECT_LE(changes, 2);
  // Resume must set the conversion going again: the output grows.
  harness.Window->Resume();
  EXPECT_TRUE(QTest::qWaitFor([&] { return harness.Window->List().Row(0)->Size != paused; }, 60000));
  // Two seconds converted: more than the second a stopped file needs to be kept.
  EXPECT_TRUE(QTest::qWaitFor([&] { return harness.Window->List().Row(0)->Time >= "00:00:02"; }, 60000));
  harness.Window->StopAction()->trigger();
  EXPECT_TRUE(harness.Window->Run().StoppedByUser());
  EXPECT_FALSE(harness.Window->StopAction()->isEnabled());
  ASSERT_TRUE(harness.WaitForRunEnd());
  QTest::qWait(50);

  const model::TFileRow& row = *harness.Window->List().Row(0);
  EXPECT_EQ(Cell(harness, 0, colStatus), "Stopped");
  EXPECT_LT(row.Progress, 100);
  EXPECT_NE(harness.Window->OverallBar()->value(), 0);
  EXPECT_TRUE(harness.Window->List().OutputFile(0)->Converted);
  // The part is kept under a name that says so, and the row shows it; the plain name stays free.
  EXPECT_TRUE(std::filesystem::exists(harness.OutputFolder() + "out/long_partial.avi"));
  EXPECT_FALSE(std::filesystem::exists(harness.OutputFolder() + "out/long.avi"));
  EXPECT_EQ(row.Output, "long_partial.avi");
  EXPECT_EQ(harness.Window->List().OutputFile(0)->FileName, harness.OutputFolder() + "out/long_partial.avi");
  EXPECT_TRUE(harness.Window->ClearAllAction()->isEnabled());
  EXPECT_TRUE(harness.Window->ConvertAction()->isEnabled());  // the stopped row can be converted again
  EXPECT_TRUE(harness.Messages.empty());
  EXPECT_EQ(harness.Notifications.value(0), "0 files converted, 1 stopped.");
  EXPECT_EQ(harness.NotificationTitles.value(0), "Trevalo: conversion stopped");
  harness.Window->ClearAll();
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
}

}  // namespace
}  // namespace trevalo::windows::testing
