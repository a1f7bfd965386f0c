// What the conversion does to the decoded pictures and samples: volume, hooks, audio sync.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// The same audio is written twice as 16-bit PCM WAV, once with AudioVolume 64; 20·log10(4) is
// about 12.04 dB, so the peak levels must differ by that within 0.5 dB.
TEST_F(TranscodeTest, VolumeScalesTheDecodedSamples) {
  TOutputOptions loud, quiet;
  loud.AudioCodec = quiet.AudioCodec = "pcm_s16le";
  loud.FileFormat = quiet.FileFormat = "wav";
  quiet.AudioVolume = 64;
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("loud.wav"), loud).Completed);
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("quiet.wav"), quiet).Completed);
  // With reset=0 astats accumulates over the whole file, so the last frame's tag, kept by tail -1,
  // is the peak of the entire file in dB.
  auto peak = [&](const std::string& File) {
    const std::string text = RunCommand("ffprobe -v error -f lavfi -i 'amovie=" + File +
                                        ",astats=metadata=1:reset=0' -show_entries "
                                        "frame_tags=lavfi.astats.Overall.Peak_level -of csv=p=0 | tail -1");
    return std::stod(text);
  };
  // A quarter of the amplitude is 12 dB less.
  EXPECT_NEAR(peak(Dir.File("loud.wav")) - peak(Dir.File("quiet.wav")), 12.04, 0.5);
}

// Mean luma of every picture of a file.
std::vector<double> LumaMeans(const std::string& File) {
  // Each output line holds one picture's YAVG; empty lines are skipped and a last line without a
  // newline is still read.
  const std::string text = RunCommand("ffprobe -v error -f lavfi -i 'movie=" + File +
                                      ",signalstats' -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
  std::vector<double> means;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) means.push_back(std::stod(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return means;
}

// The hook records each call, throws on picture 5, blackens the others, marks picture 7 as not
// taken and stops after picture 10; pictures 1 to 10 except 5 and 7 must then be dark in the
// output, while 5, 7, 11 and 12 keep their brightness.
TEST_F(TranscodeTest, CustomHookDrawsIntoTheEncodedPictures) {
  test::TLogCapture log(llError);
  std::vector<int> numbers;
  std::vector<int64_t> times;
  Engine.OnCustomHook = [&](TFFmpegEngine&, PHookInfo Info) {
    numbers.push_back(Info->FrameNumber);
    times.push_back(Info->PTS);
    // The exception comes before Fill, so picture 5 stays unchanged; the conversion must carry on
    // and log it.
    if (Info->FrameNumber == 5) throw std::runtime_error("boom");
    Info->Bitmap->Fill(0, 0, 0);
    Info->Update = Info->FrameNumber != 7;  // picture 7 is drawn on but not taken
    // After picture 10 the hook is not called again, which the count of 10 below checks.
    Info->StopHook = Info->FrameNumber == 10;
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CustomHook = true;
  const std::string output = Dir.File("hooked.avi");
  const TTerminateInfo info = Convert("video_only.flv", output, options);
  ExpectConverted(info);

  // Every picture up to the one that stopped the hook, numbered from 1, with its time.
  ASSERT_EQ(numbers.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(numbers[i], i + 1);
    // At 25 pictures per second each picture is 40000 microseconds after the one before, so
    // picture i + 1 has PTS i * 40000.
    EXPECT_EQ(times[i], i * 40000);
  }
  const auto errors = log.At(llError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Error occurs OnCustomHook: boom"), errors.end());

  const std::vector<double> luma = LumaMeans(output);
  ASSERT_EQ(luma.size(), 50u);
  for (int i = 0; i < 12; ++i) {
    // Indices 4 and 6 are pictures 5 and 7; black means a mean luma under 25, while untouched
    // pictures must exceed 40.
    const bool black = i < 10 && i != 4 && i != 6;
    if (black)
      EXPECT_LT(luma[i], 25.0) << "picture " << i + 1;
    else
      EXPECT_GT(luma[i], 40.0) << "picture " << i + 1;
  }
}

// The first run sets AudioSync 1 and verbose logging; the audio must then start before 0.05 s, and
// the log must report about 21000 samples of silence, close to 0.475 s at 44100 Hz, about 20948.
// Without AudioSync the second run keeps the first audio packet near 0.475 s.
TEST_F(TranscodeTest, AudioSyncFillsAStartGapWithSilenceOrKeepsTheGap) {
  // Video from 0 s, audio from about half a second on.
  const std::string input = Dir.File("late.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -itsoffset 0.5 "
             "-f lavfi -i sine=sample_rate=44100:duration=1.5 -c:v flv1 -c:a libmp3lame -f flv '" + input + "'");
  ASSERT_TRUE(std::filesystem::exists(input));
  const auto firstAudioTime = [&](const std::string& File) {
    return std::stod(RunCommand("ffprobe -v error -select_streams a -show_entries packet=pts_time "
                                "-read_intervals %+#1 -of csv=p=0 '" + File + "'"));
  };
  {
    test::TLogCapture log(llVerbose);
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "libmp3lame";
    options.AudioSync = 1;
    options.ExtOptions = "v=3";
    const std::string output = Dir.File("filled.mkv");
    ASSERT_TRUE(ConvertFile(input, output, options).Completed);
    EXPECT_LT(firstAudioTime(output), 0.05);
    int silence = -1;
    for (const auto& line : log.At(llVerbose))
      if (std::sscanf(line.c_str(), "adding %d audio samples of silence", &silence) == 1) break;
    EXPECT_NEAR(silence, 21000, 2500);
  }
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  const std::string output = Dir.File("restamped.mkv");
  ASSERT_TRUE(ConvertFile(input, output, options).Completed);
  EXPECT_NEAR(firstAudioTime(output), 0.475, 0.06);
}

}  // namespace
}  // namespace trevalo
