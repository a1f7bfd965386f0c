// The adapters between the engine, the probe, the settings store and the models.
#include <QFile>
#include <QDir>
#include <QSettings>
#include <QThread>

#include "ui/windows/WindowsTestSupport.h"
#include "ui/model/DisplayText.h"
#include "ui/windows/FileTableModel.h"
#include "ui/windows/ProbeAdapter.h"

namespace trevalo::windows::testing {
namespace {

// Registering the environment during static initialization has gtest run its set-up once before
// any test in this binary. The variable exists only to force the call.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The first store is destroyed at the closing brace before the second opens the same folder. The
// values must therefore have reached the file, not just the first object. The brace list fills
// SuppressErrorDialogs, LogLevelIndex and PriorityIndex in that order.
TEST(SettingsStoreTest, ValuesSurviveANewStoreOnTheSameFolder) {
  test::TTempFolder folder;
  const QString root = QString::fromStdString(folder.Dir());
  {
    TQtSettingsStore store(root);
    model::SaveSettings(store, {true, 4, 0});
    model::SaveMainWindowValues(store, {"/some/out/", true, ""});
    model::SaveDontShowAgain(store, true);
  }
  TQtSettingsStore store(root);
  const model::TSettingsValues settings = model::LoadSettings(store);
  EXPECT_TRUE(settings.SuppressErrorDialogs);
  EXPECT_EQ(settings.LogLevelIndex, 4);
  EXPECT_EQ(settings.PriorityIndex, 0);
  const model::TMainWindowValues main = model::LoadMainWindowValues(store);
  EXPECT_EQ(main.OutputFolder, "/some/out/");
  EXPECT_TRUE(main.ShowLog);
  EXPECT_TRUE(model::LoadDontShowAgain(store));
  // A name that was never written reads back as an empty optional, not as an empty text.
  EXPECT_FALSE(store.ReadValue(model::kMainStoragePath, model::kOptionsSection, "missing").has_value());

  // One file for the whole program, the storage path and section as groups.
  EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{"Trevalo.conf"});
  // Reading the file directly with QSettings checks the layout on disk, where path, section and
  // name join into one slash-separated key. The boolean is upper-cased so the test does not depend
  // on the letter case of the stored word.
  QSettings file(root + "/Trevalo.conf", QSettings::IniFormat);
  EXPECT_EQ(file.value("MainWindow/Options/OutputFolder").toString(), "/some/out/");
  EXPECT_EQ(file.value("Settings/Options/LogLevel").toString(), "4");
  EXPECT_EQ(file.value("Settings/Options/DontShowAgain").toString().toUpper(), "TRUE");
}

TEST(SettingsStoreTest, FreshStoreGivesTheInitialValues) {
  test::TTempFolder folder;
  TQtSettingsStore store(QString::fromStdString(folder.Dir()));
  const model::TSettingsValues settings = model::LoadSettings(store);
  EXPECT_FALSE(settings.SuppressErrorDialogs);
  EXPECT_EQ(settings.LogLevelIndex, 2);
  EXPECT_EQ(settings.PriorityIndex, 2);
  EXPECT_FALSE(model::LoadMainWindowValues(store).ShowLog);
}

// Task indices follow insertion order from 0. A file that cannot be opened gets a negative result
// and a message but takes no index, so the first real file is still 0.
TEST(EngineAdapterTest, TasksRefusalsAndDurations) {
  TFFmpegEngine engine;
  TEngineAdapter adapter(engine);
  ASSERT_TRUE(adapter.LoadLibraries()) << adapter.LastErrorMessage();
  EXPECT_LT(adapter.AddTask(test::Fixture("no_such_file.flv"), TInputOptions{}), 0);
  EXPECT_FALSE(adapter.LastErrorMessage().empty());

  TInputOptions input;
  input.FileName = test::Fixture("sorenson_mp3.flv");
  EXPECT_EQ(adapter.AddTask(input.FileName, input), 0);
  input.FileName = test::Fixture("h264_aac.flv");
  EXPECT_EQ(adapter.AddTask(input.FileName, input), 1);
  EXPECT_EQ(adapter.TaskCount(), 2);
  // Two seconds of synthetic media.
  EXPECT_NEAR(adapter.TaskDuration(0), 2000000, 100000);
  // Bad indices are reported, not thrown: a duration of -1, and false from remove and from
  // set-output.
  EXPECT_EQ(adapter.TaskDuration(5), -1);
  EXPECT_FALSE(adapter.RemoveTask(7));
  EXPECT_FALSE(adapter.LastErrorMessage().empty());
  EXPECT_FALSE(adapter.SetOutputFile(9, "/tmp/x.avi", TOutputOptions{}));
  EXPECT_TRUE(adapter.RemoveTask(0));
  EXPECT_EQ(adapter.TaskCount(), 1);
  adapter.ClearTasks();
  EXPECT_EQ(adapter.TaskCount(), 0);
}

// Both calls take ordinals, and the adapter maps them onto the shared logger and the engine's
// priority. An ordinal outside the table changes nothing, as the unchanged level after 99 and the
// idle priority after -3 show.
TEST(EngineAdapterTest, LevelsAndPrioritiesByOrdinal) {
  TFFmpegEngine engine;
  TEngineAdapter adapter(engine);
  const TLogLevel before = TFFLogger::Get().LogLevel();
  adapter.SetLogLevel(4);  // "All"
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llWarning);
  adapter.SetLogLevel(99);  // out of range: unchanged
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llWarning);
  // The logger is shared by the whole process, so the earlier level is put back for the tests that
  // follow.
  TFFLogger::Get().SetLogLevel(before);
  adapter.SetThreadPriority(0);
  EXPECT_EQ(engine.ThreadPriority.load(), tpIdle);
  adapter.SetThreadPriority(-3);
  EXPECT_EQ(engine.ThreadPriority.load(), tpIdle);
}

// The adapter only reports on the probe that the engine owns, so loading and closing the file go
// through the probe itself. Before a load it gives a duration of -1 and no frame.
TEST(ProbeAdapterTest, ReportsTheProbedFile) {
  TFFmpegEngine engine;
  ASSERT_TRUE(engine.LoadLibraries(""));
  TAVProbe& probe = engine.Probe();
  TPreviewProbeAdapter adapter(probe);
  EXPECT_EQ(adapter.FileDuration(), -1);  // nothing loaded
  EXPECT_FALSE(adapter.DecodeNextFrame());
  ASSERT_NO_THROW(probe.LoadFile(test::Fixture("sorenson_mp3.flv")));
  EXPECT_NEAR(adapter.FileDuration(), 2000000, 100000);
  EXPECT_EQ(adapter.InputFormatName(), "flv");
  EXPECT_GE(adapter.FirstVideoStream(), 0);
  EXPECT_GE(adapter.FirstAudioStream(), 0);
  const model::TPreviewVideoInfo info = adapter.FirstVideoStreamInfo();
  EXPECT_EQ(info.FrameRateNum * 1.0 / info.FrameRateDen, 25.0);
  // A backward seek lands at or before 1 s, so frames are decoded forward until the timestamp
  // reaches 1000000. At 25 frames per second one frame lasts 40000, which is the tolerance used
  // below.
  ASSERT_TRUE(adapter.Seek(1000000, model::kSeekBackward));
  int64_t stamp = -1;
  do {
    ASSERT_TRUE(adapter.DecodeNextFrame());
    stamp = adapter.FrameTimestamp();
  } while (stamp < 1000000);
  EXPECT_NEAR(stamp, 1000000, 40000);
  TBitmap bitmap;
  ASSERT_TRUE(adapter.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(bitmap.Height(), 240);
  probe.Close();
}

TEST(BitmapToImageTest, ReadsBgrRowsWithTheirPadding) {
  // Five pixels need 15 bytes a row, padded to 16: a wrong stride shears the picture.
  TBitmap bitmap(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + x * 3;
      pixel[0] = static_cast<uint8_t>(10 * x);       // blue
      pixel[1] = static_cast<uint8_t>(50 + 10 * y);  // green
      pixel[2] = 200;                                // red
    }
  const QImage image = BitmapToImage(bitmap);
  ASSERT_EQ(image.size(), QSize(5, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.pixelColor(x, y), QColor(200, 50 + 10 * y, 10 * x)) << x << "," << y;
  // A default bitmap has no pixels and converts to a null image.
  EXPECT_TRUE(BitmapToImage(TBitmap()).isNull());
}

}  // namespace
}  // namespace trevalo::windows::testing
