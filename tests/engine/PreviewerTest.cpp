// The preview windows of tasks, through a recording window: when pictures
// reach them, and what closing a window or switching Preview off does.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "ffmpeg/FFmpegApi.h"

namespace trevalo {
namespace {

// The run's clock while a test replaces the library's: every reading moves it
// on by a fixed step, so that the preview's interval is measured in readings
// and no longer in how fast the machine is. The tasks run in the test's own
// thread, which also shows their pictures: the time a window sees is the one
// the run read when it decided to show the picture.
std::atomic<int64_t> gFakeNowUs{0};
constexpr int64_t kFakeStepUs = 5000;
int64_t FakeGetTime() { return gFakeNowUs += kFakeStepUs; }

// What every window made for the test saw, by window number.
struct TWindowLog {
  struct TShown {
    int64_t WhenUs;  // the run's clock
    int FrameNumber;
    int64_t PTS;
    int Width, Height;
  };
  struct TWindow {
    std::vector<TShown> Shown;
    std::function<void()> Close;  // what the user's close does
    bool Destroyed = false;
  };
  std::vector<TWindow> Windows;
};

class TRecordingWindow : public IPreviewWindow {
 public:
  TRecordingWindow(TWindowLog& Log, size_t Number) : FLog(Log), FNumber(Number) {}
  ~TRecordingWindow() override { FLog.Windows[FNumber].Destroyed = true; }
  void ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override {
    FLog.Windows[FNumber].Shown.push_back({gFakeNowUs.load(), FrameNumber, PTS, Bitmap.Width(), Bitmap.Height()});
  }

 private:
  TWindowLog& FLog;
  size_t FNumber;
};

class PreviewerTest : public test::TLibraryTest {
 protected:
  void SetUp() override {
    test::TLibraryTest::SetUp();
    // Every run of these tests reads the stepping clock.
    FLibraryClock = ff::av_gettime;
    ff::av_gettime = FakeGetTime;
    Engine.SetProgressInterval(100);
    Engine.SetPreviewWindowFactory([this](const std::string& FileName,
                                          std::function<void()> ClosedByUser) -> std::unique_ptr<IPreviewWindow> {
      // The window is told which file its task converts.
      EXPECT_EQ(FileName, test::Fixture("calm_busy.avi"));
      Log.Windows.push_back({{}, std::move(ClosedByUser), false});
      return std::make_unique<TRecordingWindow>(Log, Log.Windows.size() - 1);
    });
  }
  int AddTask(const std::string& Output) {
    const int task = Engine.AddTask(test::Fixture("calm_busy.avi"), nullptr);
    EXPECT_GE(task, 0) << Engine.LastErrorMessage();
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    EXPECT_TRUE(Engine.SetOutputFile(task, Dir.File(Output), &options)) << Engine.LastErrorMessage();
    return task;
  }

  void TearDown() override {
    if (FLibraryClock) ff::av_gettime = FLibraryClock;
  }

  test::TTempFolder Dir;
  TWindowLog Log;
  TFFmpegEngine Engine;

 private:
  decltype(ff::av_gettime) FLibraryClock = nullptr;
};

TEST_F(PreviewerTest, EachTaskShowsItsPicturesAtMostEveryTenthOfASecond) {
  Engine.SetPreview(true);
  AddTask("first.avi");
  AddTask("second.avi");
  Engine.StartTask(0);

  ASSERT_EQ(Log.Windows.size(), 2u);  // one window per task, made on its first picture
  for (const auto& window : Log.Windows) {
    // A hundred pictures, of which a few are shown: not every one, not only the first.
    ASSERT_GE(window.Shown.size(), 5u);
    EXPECT_LT(window.Shown.size(), 50u);
    for (size_t i = 1; i < window.Shown.size(); ++i) {
      EXPECT_GT(window.Shown[i].WhenUs - window.Shown[i - 1].WhenUs, 100000) << "picture " << i;
      EXPECT_GT(window.Shown[i].FrameNumber, window.Shown[i - 1].FrameNumber);
      EXPECT_GT(window.Shown[i].PTS, window.Shown[i - 1].PTS);
    }
    EXPECT_EQ(window.Shown[0].Width, 320);
    EXPECT_EQ(window.Shown[0].Height, 240);
    EXPECT_TRUE(window.Destroyed);  // with the end of its task
  }
}

TEST_F(PreviewerTest, ClosingAWindowStopsThatTasksPicturesOnly) {
  Engine.SetPreview(true);
  AddTask("first.avi");
  AddTask("second.avi");
  // The user closes the first task's window after its second picture.
  Engine.OnProgress = [this](TFFmpegEngine&, PProgressInfo) {
    if (Log.Windows.size() == 1 && Log.Windows[0].Shown.size() >= 2 && Log.Windows[0].Close) {
      Log.Windows[0].Close();
      Log.Windows[0].Close = nullptr;
    }
  };
  Engine.StartTask(0);
  ASSERT_EQ(Log.Windows.size(), 2u);  // no second window for the first task
  EXPECT_LE(Log.Windows[0].Shown.size(), 4u);
  EXPECT_TRUE(Log.Windows[0].Destroyed);
  EXPECT_GE(Log.Windows[1].Shown.size(), 5u);  // the other task keeps its own
}

TEST_F(PreviewerTest, PreviewOffFreesTheOpenWindowAndPreviewBitmapsComeFirst) {
  Engine.SetPreview(true);
  AddTask("first.avi");
  size_t shownWhenOff = 0;
  Engine.OnProgress = [&](TFFmpegEngine& Sender, PProgressInfo) {
    if (Sender.Preview() && !Log.Windows.empty() && Log.Windows[0].Shown.size() >= 2) {
      Sender.SetPreview(false);
      shownWhenOff = Log.Windows[0].Shown.size();
      EXPECT_TRUE(Log.Windows[0].Destroyed);
    }
  };
  Engine.StartTask(0);
  ASSERT_EQ(Log.Windows.size(), 1u);
  EXPECT_EQ(Log.Windows[0].Shown.size(), shownWhenOff);

  // With the bitmap event on as well, only the bitmaps go out.
  Log.Windows.clear();
  Engine.OnProgress = nullptr;
  int bitmaps = 0;
  Engine.OnPreviewBitmap = [&](TFFmpegEngine&, const TPreviewInfo&) { ++bitmaps; };
  Engine.ClearTasks();
  Engine.SetPreview(true);
  Engine.SetPreviewBitmap(true);
  AddTask("second.avi");
  Engine.StartTask(0);
  EXPECT_GE(bitmaps, 5);
  EXPECT_TRUE(Log.Windows.empty());
}

}  // namespace
}  // namespace trevalo
