// What a running conversion reports: progress, status lines, statistics and preview pictures.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// With the interval at 0 every report is kept. All but the last must come from file index 0, with
// frame numbers from 1 and frame counts and sizes that never fall; the last, with FileIndex -1, is
// the final report, holding 50 frames, about two seconds in microseconds and exactly the size of
// the file on disk.
TEST_F(TranscodeTest, ProgressIsReportedAndEndsWithTheFinalReport) {
  std::vector<TProgressInfo> reports;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "re";  // read at the input's own pace: reports come at least 100 ms apart
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("p.avi"), options).Completed);
  ASSERT_GE(reports.size(), 5u);
  // Neighbours are compared only up to the one before the last, so the final report, whose
  // FileIndex is -1, is left out of these checks.
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].FileIndex, 0);
    EXPECT_GE(reports[i].FrameNumber, 1);
    EXPECT_LE(reports[i].FrameNumber, reports[i + 1].FrameNumber);
    EXPECT_LE(reports[i].CurrentSize, reports[i + 1].CurrentSize);
  }
  // The size while running counts what the output holds in its buffer too,
  // not only what has reached the disk.
  EXPECT_LT(reports.front().CurrentSize, reports[reports.size() - 2].CurrentSize);
  const TProgressInfo& last = reports.back();
  EXPECT_EQ(last.FileIndex, -1);
  EXPECT_EQ(last.FrameNumber, 50);
  EXPECT_GE(last.CurrentDuration, 10000);
  EXPECT_NEAR(static_cast<double>(last.CurrentDuration), 2000000.0, 150000.0);
  EXPECT_NEAR(static_cast<double>(last.TotalDuration), 2000000.0, 100000.0);
  EXPECT_EQ(last.CurrentSize, static_cast<int64_t>(std::filesystem::file_size(Dir.File("p.avi"))));
  EXPECT_GT(last.BitRate, 0.0f);
}

// With the task's progress hook removed, the status goes to the log at verbose level: the line for
// frame 50 containing " L" must carry PSNR, size and bitrate, and the summary line starting
// "video:" must give the audio size and muxing overhead.
TEST_F(TranscodeTest, WithoutAProgressHookTheStatusGoesToTheLog) {
  test::TLogCapture log(llVerbose);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "psnr\nqphist";
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("logged.avi"), &options));
  // Cleared after SetOutputFile and before StartTask, so the run starts with no hook.
  Engine.Task(task).OnProgressHook = nullptr;
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  const auto lines = log.At(llVerbose);
  std::string last, summary;
  for (const auto& line : lines) {
    // rfind at position 0 tests that the line starts with the prefix; later matches overwrite
    // earlier ones, so the last one is kept.
    if (line.rfind("frame=   50 ", 0) == 0 && line.find(" L") != std::string::npos) last = line;
    if (line.rfind("video:", 0) == 0) summary = line;
  }
  EXPECT_NE(last.find("PSNR=Y:"), std::string::npos) << last;
  EXPECT_NE(last.find("size="), std::string::npos) << last;
  EXPECT_NE(last.find("bitrate="), std::string::npos) << last;
  EXPECT_NE(summary.find(" audio:"), std::string::npos) << summary;
  EXPECT_NE(summary.find("muxing overhead"), std::string::npos) << summary;
}

// An MP3 output of audio-only input: every report must give -1 for frame number, frame rate and
// quality, and the last must still be the final one with FileIndex -1.
TEST_F(TranscodeTest, AudioOnlyProgressHasNoVideoFigures) {
  std::vector<TProgressInfo> reports;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("a.mp3"), TOutputOptions{}).Completed);
  ASSERT_FALSE(reports.empty());
  for (const auto& report : reports) {
    EXPECT_EQ(report.FrameNumber, -1);
    EXPECT_EQ(report.FPS, -1);
    EXPECT_EQ(report.Quality, -1.0f);
  }
  EXPECT_EQ(reports.back().FileIndex, -1);
}

// Preview is turned on for the engine and the task's interval set to 0 after AddTask; each of the
// 50 encoded pictures must then arrive at 160x120, numbered from 1, in 40000 microsecond steps.
TEST_F(TranscodeTest, PreviewBitmapsShowTheEncodedPicturesWithTheirTimes) {
  struct TSeen {
    int FrameNumber;
    int64_t PTS;
    int Width, Height;
  };
  std::vector<TSeen> seen;
  Engine.OnPreviewBitmap = [&](TFFmpegEngine&, const TPreviewInfo& Info) {
    seen.push_back({Info.FrameNumber, Info.PTS, Info.Bitmap->Width(), Info.Bitmap->Height()});
  };
  Engine.SetPreviewBitmap(true);
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("video_only.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  Engine.Task(task).SetPreviewIntervalUs(0);  // every encoded picture
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.FrameSize = "160x120";
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("previewed.avi"), &options)) << Engine.LastErrorMessage();
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;

  // The pictures as the encoder takes them, counted from 1, at the times the encoder gave them.
  ASSERT_EQ(seen.size(), 50u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].FrameNumber, static_cast<int>(i) + 1);
    EXPECT_EQ(seen[i].PTS, static_cast<int64_t>(i) * 40000);
    EXPECT_EQ(seen[i].Width, 160);
    EXPECT_EQ(seen[i].Height, 120);
  }
}

TEST_F(TranscodeTest, VideoStatisticsGetOneLinePerEncodedFrame) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string stats = Dir.File("stats.log");
  options.ExtOptions = "vstats_file=" + stats + "\npsnr";
  ASSERT_TRUE(Convert("video_only.flv", Dir.File("stats.avi"), options).Completed);
  std::ifstream file(stats);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u);
  int frame = 0;
  double psnr = 0;
  char type = 0;
  // Fields written as %* are matched but not stored, so a full match assigns only frame, PSNR and
  // type, returning 3.
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "frame= %d q= %*f PSNR= %lf f_size= %*d s_size= %*fkB time= %*f br= %*fkbits/s "
                                          "avg_br= %*fkbits/s type= %c", &frame, &psnr, &type), 3) << lines[0];
  EXPECT_EQ(frame, 1);
  EXPECT_GT(psnr, 25.0);
  EXPECT_LT(psnr, 99.0);
  EXPECT_EQ(type, 'I');
  // Here the frame number is padded with four spaces, one more than in the log's status line.
  EXPECT_EQ(lines[49].rfind("frame=    50 ", 0), 0u) << lines[49];
}

}  // namespace
}  // namespace trevalo
