// Runs stopped, paused and run side by side, and encoders on threads of their own.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

TEST_F(TranscodeTest, StopDuringAThreadedRunKeepsAValidPartialFile) {
  // Twenty seconds read at their own pace: the stop comes long before the end.
  const std::string input = Make("twenty.flv", "-f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi "
                                               "-i sine=duration=20 -c:v flv1 -c:a libmp3lame -ar 44100");
  Engine.TriggerEventInMainThread = false;
  Engine.SetProgressInterval(0);
  // The first report past a second and a half stops the run from the worker
  // itself: the stop comes at that point however busy the machine is, and
  // the part holds more than the second a stopped file needs to be kept.
  Engine.OnProgress = [&](TFFmpegEngine& Sender, TProgressInfo* Info) {
    if (Info->CurrentDuration >= 1500000) Sender.Stop(false);
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string output = Dir.File("stopped.avi");
  const int task = Engine.AddTask(input, nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options));
  Engine.StartTask(1);
  // In thread mode the task's notice comes from a thread of its own, maybe after the final one.
  test::DeliverUntil(Engine, TaskDone);
  test::DeliverUntil(Engine, Final);
  std::lock_guard lock(Mutex);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;
  // The trailer was written: the part is a readable AVI, shorter than the
  // source, under a name that says so; the plain name stays free.
  const std::string partial = Dir.File("stopped_partial.avi");
  ASSERT_EQ(Notices[0].OutputFiles, std::vector<std::string>{partial});
  EXPECT_FALSE(std::filesystem::exists(output));
  const TProbed probed = Probe(partial);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GE(std::stoi(video->at("nb_read_frames")), 25);
  EXPECT_LT(std::stoi(video->at("nb_read_frames")), 500);
}

// The decoded pictures and samples of a file, one checksum line each.
std::string DecodedChecksums(const std::string& File) {
  return RunCommand("ffmpeg -nostdin -loglevel error -i '" + File + "' -f framemd5 - | grep -v '^#'");
}

TEST_F(TranscodeTest, TasksSideBySideGiveWhatOneAtATimeGives) {
  const std::vector<std::string> inputs = {"sorenson_mp3.flv", "h264_aac.flv", "video.f4v"};
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = "threads=2";  // an explicit count: the same encoding whatever runs beside it
  // Runs every input into Folder, one at a time (0) or side by side; the notices in order of arrival.
  const auto runAll = [&](const std::string& Folder, int Threads) {
    Engine.ClearTasks();
    Final.Reset();
    {
      std::lock_guard lock(Mutex);
      Notices.clear();
    }
    std::filesystem::create_directory(Folder);
    for (const auto& input : inputs) {
      const int task = Engine.AddTask(Fixture(input), nullptr);
      EXPECT_GE(task, 0) << Engine.LastErrorMessage();
      TOutputOptions copy = options;
      EXPECT_TRUE(Engine.SetOutputFile(task, Folder + "/" + input + ".avi", &copy)) << Engine.LastErrorMessage();
    }
    Engine.StartTask(Threads);
    test::DeliverUntil(Engine, Final);
  };

  runAll(Dir.File("one"), 0);
  std::vector<int> arrival;  // every notice of the side-by-side run, the end of the run included
  const auto harness = Engine.OnTerminate;
  Engine.OnTerminate = [&](TFFmpegEngine& Sender, const TTerminateInfo& Info) {
    {
      std::lock_guard lock(Mutex);
      arrival.push_back(Info.TaskIndex);
    }
    harness(Sender, Info);
  };
  runAll(Dir.File("side"), 2);
  {
    std::lock_guard lock(Mutex);
    ASSERT_EQ(arrival.size(), inputs.size() + 1);
    EXPECT_EQ(arrival.back(), -1);
  }
  // Two at a time: each task's codecs left automatic would get half of the cores.
  const int share = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  for (int i = 0; i < Engine.TaskCount(); ++i) EXPECT_EQ(Engine.Task(i).CodecThreads(), share);
  {
    std::lock_guard lock(Mutex);
    ASSERT_EQ(Notices.size(), inputs.size());  // exactly one end notice per task, and the end of the run after them
    std::vector<int> indexes;
    for (const auto& notice : Notices) {
      ExpectConverted(notice);
      indexes.push_back(notice.TaskIndex);
    }
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  }
  for (const auto& input : inputs) {
    const std::string alone = DecodedChecksums(Dir.File("one/" + input + ".avi"));
    EXPECT_GT(alone.size(), 100u) << input;
    EXPECT_EQ(DecodedChecksums(Dir.File("side/" + input + ".avi")), alone) << input;
  }
}

// Two cores or more give the encoders threads of their own; one thread keeps
// them in line. Encoders without threads of their own give the same pictures,
// samples and packets either way: nothing is lost, repeated or reordered. The
// scaled case has an encoder that holds pictures back for its B-frames while
// more wait in its queue, and scaled pictures whose buffers are used again:
// its pictures decode the same both ways (the MPEG-2 encoder's packets may
// differ by a byte between a run in line and one on its own thread). At twice
// the source's rate with constant rate each picture goes to the encoder twice.
TEST_F(TranscodeTest, EncodersOnTheirOwnThreadsGiveWhatInLineEncodingGives) {
  struct TCase {
    const char* Name;
    const char* VideoCodec;
    const char* AudioCodec;
    const char* FrameSize;
    const char* CodecOptions;
    bool SamePackets;
    const char* FrameRate = "";
    int VideoSync = -1;
    size_t MinPictures = 0;  // the fewest pictures the output may have (the source has 50)
  };
  const TCase cases[] = {
      {"same size", "flv", "libmp3lame", "", "", true},
      {"scaled, with B-frames", "mpeg2video", "mp2", "320x240", "\nbf=2", false},
      {"scaled, each picture twice", "flv", "libmp3lame", "160x120", "", true, "50", 1, 96},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutputOptions options;
    options.VideoCodec = c.VideoCodec;
    options.AudioCodec = c.AudioCodec;
    options.FrameSize = c.FrameSize;
    options.FrameRate = c.FrameRate;
    options.VideoSync = c.VideoSync;
    const std::string inLine = Dir.File(std::string("in-line-") + c.Name + ".avi");
    const std::string ownThreads = Dir.File(std::string("own-threads-") + c.Name + ".avi");
    options.ExtOptions = std::string("threads=1") + c.CodecOptions;
    ExpectConverted(Convert("sorenson_mp3.flv", inLine, options));
    options.ExtOptions = std::string("threads=2") + c.CodecOptions;
    ExpectConverted(Convert("sorenson_mp3.flv", ownThreads, options));
    const std::string expected = DecodedChecksums(inLine);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(DecodedChecksums(ownThreads), expected);
    EXPECT_GE(test::ProbeLines(ownThreads, "v", "packet=pts").size(), c.MinPictures);
    if (c.SamePackets) {
      for (const char* stream : {"v", "a"}) {
        EXPECT_EQ(test::ProbeLines(ownThreads, stream, "packet=pts,size"),
                  test::ProbeLines(inLine, stream, "packet=pts,size"))
            << stream;
      }
    }
  }
}

TEST_F(TranscodeTest, PauseHoldsTheRunBetweenPacketsUntilResumed) {
  TEvent firstReport(false);
  std::atomic<int> reports{0};
  Engine.TriggerEventInMainThread = false;
  Engine.SetProgressInterval(0);  // a report every tenth of a second while the run goes on
  // The first report pauses the run from the worker itself, so that the run is held in its middle
  // however busy the machine is, and no report can be under way once it is held.
  Engine.OnProgress = [&](TFFmpegEngine& Sender, TProgressInfo*) {
    if (++reports == 1) {
      Sender.Pause();
      firstReport.Set();
    }
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "re";
  const std::string output = Dir.File("paused.avi");
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options));
  Engine.StartTask(1);
  ASSERT_TRUE(firstReport.WaitFor(120000));
  // Held: a run going on would report again within a tenth of a second, and end within two.
  EXPECT_FALSE(TaskDone.WaitFor(500));
  EXPECT_EQ(reports, 1);
  Engine.Resume();
  test::DeliverUntil(Engine, TaskDone);
  test::DeliverUntil(Engine, Final);
  std::lock_guard lock(Mutex);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::stoi(video->at("nb_read_frames")), 50);
}

}  // namespace
}  // namespace trevalo
