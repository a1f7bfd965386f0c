// The main window over the real engine: adding files, the table it shows,
// whole conversions with their notifications, stopping.
#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>
#include <QTableView>
#include <QThread>
#include <filesystem>
#include <mutex>
#include <set>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/model/DisplayText.h"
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

  // Several files: one dialog; the unreadable one is logged and skipped.
  EXPECT_EQ(harness.DialogRuns, 1);
  TFileTableModel& table = harness.Window->Table();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(harness.Window->Engine().TaskCount(), 2);
  EXPECT_TRUE(harness.Window->LogText().contains("***File load error: "));
  EXPECT_EQ(Cell(harness, 0, ColFile), " sorenson_mp3.flv");
  EXPECT_EQ(Cell(harness, 1, ColFile), " h264_aac.flv");
  EXPECT_EQ(Cell(harness, 0, ColTotalTime), "00:00:02");
  EXPECT_EQ(Cell(harness, 0, ColFileSize),
            QString::fromStdString(model::FormatFileSize(std::filesystem::file_size(first))));
  EXPECT_EQ(Cell(harness, 0, ColTime), "00:00:00");
  EXPECT_EQ(Cell(harness, 0, ColSize), "");
  EXPECT_EQ(table.data(table.index(0, ColProgress)).toInt(), 0);
  EXPECT_EQ(Cell(harness, 0, colStatus), "0");
  EXPECT_EQ(Cell(harness, 0, colFulPath), QString::fromStdString(first));
  EXPECT_EQ(Cell(harness, 1, ColOutput), "h264_aac.avi");
  EXPECT_EQ(Cell(harness, 1, ColFile, Qt::ToolTipRole), QString::fromStdString(second));

  EXPECT_EQ(table.headerData(ColFile, Qt::Horizontal).toString(), " File");
  EXPECT_EQ(table.headerData(ColProgress, Qt::Horizontal).toString(), " Progress");
  EXPECT_EQ(table.headerData(colStatus, Qt::Horizontal).toString(), " Status");
  EXPECT_TRUE(harness.Window->View()->isColumnHidden(ColOutput));
  EXPECT_TRUE(harness.Window->View()->isColumnHidden(colFulPath));
  EXPECT_FALSE(harness.Window->View()->isColumnHidden(ColProgress));
  EXPECT_TRUE(harness.Window->ConvertAction()->isEnabled());

  // Removing the first row moves the second into its place in the table and the engine.
  harness.Window->SelectRow(0);
  harness.Window->RemoveVideo();
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(Cell(harness, 0, ColFile), " h264_aac.flv");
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
  EXPECT_EQ(harness.Messages[0].Text, "Not supported file!");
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
  EXPECT_TRUE(harness.Window->LogText().contains("***File has been edited to convert list."));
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
  ASSERT_TRUE(harness.WaitForRunEnd());
  // The finished-file notice is queued behind the end of the run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness.Window->List().Row(0)->Status == "2"; }, 10000));

  const model::TFileRow& row = *harness.Window->List().Row(0);
  EXPECT_EQ(row.Progress, 100);
  EXPECT_EQ(Cell(harness, 0, colStatus), "2");
  EXPECT_EQ(harness.Window->Table().data(harness.Window->Table().index(0, ColProgress)).toInt(), 100);
  const std::string output = harness.OutputFolder() + "sorenson_mp3.avi";
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_GT(std::filesystem::file_size(output), 10000u);
  EXPECT_EQ(harness.Window->OverallBar()->value(), harness.Window->OverallBar()->maximum());
  EXPECT_EQ(harness.Window->OverallBar()->maximum(), 2);
  EXPECT_TRUE(harness.Window->ClearAllAction()->isEnabled());
  EXPECT_FALSE(harness.Window->ConvertAction()->isEnabled());
  EXPECT_TRUE(harness.Messages.empty());
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(emitters.empty());
    EXPECT_EQ(emitters.count(QThread::currentThread()), 0u) << "terminate notices come from the engine's threads";
  }
  EXPECT_GT(progressSeen, 0);
  EXPECT_EQ(receivers, std::set<QThread*>{QThread::currentThread()});

  // A converted row plays its output instead of opening the dialog.
  harness.Window->SelectRow(0);
  harness.Window->EditRow();
  EXPECT_EQ(harness.DialogRuns, 1);
  ASSERT_EQ(harness.OpenedUrls.size(), 1);
  EXPECT_EQ(harness.OpenedUrls[0], QUrl::fromLocalFile(QString::fromStdString(output)).toString());
}

TEST(MainWindowTest, FailedFileLeavesTheListAndIsReported) {
  TWindowHarness harness;
  harness.Window->AddFiles({QString::fromStdString(test::Fixture("sorenson_mp3.flv"))});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);
  // An output folder that cannot be written makes the file fail when it runs.
  harness.ChosenFolder = QString::fromStdString(harness.OutputFolder() + "missing/deeper");
  harness.Window->ChooseOutputFolder();
  harness.Window->Convert();
  ASSERT_TRUE(harness.WaitForRunEnd());
  QTest::qWait(50);  // the error box is shown after the terminate handling
  EXPECT_TRUE(harness.Window->LogText().contains("ERROR: "));
  EXPECT_TRUE(harness.Window->LogText().contains("(VIDEO REMOVED:  sorenson_mp3.flv)"));
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
  ASSERT_EQ(harness.Messages.size(), 1u);
  EXPECT_EQ(harness.Messages[0].Icon, model::TMessageIcon::Warning);
  EXPECT_EQ(harness.Messages[0].Caption, "Trevalo");
}

TEST(MainWindowTest, StopDuringARunEndsItWithThePartialOutput) {
  TWindowHarness harness;
  // Long enough that the run is still going when Stop is pressed.
  const std::string source = harness.OutputFolder() + "long.flv";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                              "testsrc=size=320x240:rate=25:duration=120 -c:v flv1 -an -f flv '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  harness.ChosenFolder = QString::fromStdString(harness.OutputFolder() + "out");
  std::filesystem::create_directories(harness.OutputFolder() + "out");
  harness.Window->ChooseOutputFolder();
  harness.Window->AddFiles({QString::fromStdString(source)});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);

  harness.Window->Convert();
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness.Window->List().Row(0)->Status == "1"; }, 60000));
  harness.Window->Pause();
  harness.Window->Resume();
  harness.Window->StopAction()->trigger();
  EXPECT_TRUE(harness.Window->Run().StoppedByUser());
  EXPECT_FALSE(harness.Window->StopAction()->isEnabled());
  ASSERT_TRUE(harness.WaitForRunEnd());
  QTest::qWait(50);

  const model::TFileRow& row = *harness.Window->List().Row(0);
  EXPECT_EQ(row.Status, "1");  // stopped, not done
  EXPECT_TRUE(harness.Window->List().OutputFile(0)->Converted);
  EXPECT_TRUE(std::filesystem::exists(harness.OutputFolder() + "out/long.avi"));
  EXPECT_TRUE(harness.Window->ClearAllAction()->isEnabled());
  EXPECT_TRUE(harness.Messages.empty());
  harness.Window->ClearAll();
  EXPECT_EQ(harness.Window->Table().rowCount(), 0);
}

}  // namespace
}  // namespace trevalo::windows::testing
