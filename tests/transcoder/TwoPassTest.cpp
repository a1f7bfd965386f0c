// Two-pass encoding: the statistics log of the first pass, the second pass
// reading it back, and what that does to the bit rate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "base/OutputLedger.h"
#include "transcoder/ConversionSupport.h"
#include "transcoder/TwoPassFiles.h"

namespace trevalo {
namespace {

using test::Fixture;

TEST(TwoPassFiles, LogNamesFollowThePrefixAndTheStreamPosition) {
  struct TCase {
    const char* Prefix;
    int Position;
    const char* Expected;
  };
  const TCase cases[] = {
      {"", 0, "/logs/ffmpeg2pass-0.log"},
      {"job7", 1, "/logs/job7-1.log"},
      {"/elsewhere/job7", 1, "/elsewhere/job7-1.log"},  // a prefix that names a place is kept
      {"sub/job", 12, "sub/job-12.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(TwoPassLogFileName(c.Prefix, c.Position, "/logs"), c.Expected);
  EXPECT_EQ(TwoPassLogFileName(std::string(2000, 'p'), 0, "").size(), 1023u);
}

class TwoPassTest : public test::TConversionTest {
 protected:
  // Video bit rate of a file in bit/s, from the sizes of its packets over its duration.
  static double VideoBitRate(const std::string& File, double Seconds) {
    double bytes = 0;
    for (const std::string& size : test::ProbeLines(File, "v:0", "packet=size")) bytes += std::stod(size);
    return bytes * 8 / Seconds;
  }
  TOutputOptions Options(const char* Codec, const std::string& PassLines) const {
    TOutputOptions options;
    options.VideoCodec = Codec;
    options.VideoBitrate = kBitRateKbps * 1000;
    options.ExtOptions = PassLines;
    return options;
  }
  static constexpr int kBitRateKbps = 600;
  static constexpr double kSeconds = 8.0;
};

TEST_F(TwoPassTest, TheSecondPassMeetsTheBitRateBetterThanOnePass) {
  struct TCase {
    const char* Codec;
    const char* Extension;
  };
  const TCase cases[] = {{"mpeg4", ".avi"}, {"libx264", ".mp4"}};
  const std::string input = Fixture("calm_busy.avi");
  const double asked = kBitRateKbps * 1000.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Codec);
    const std::string prefix = Dir.File(std::string("job_") + c.Codec);
    const std::string single = Dir.File(std::string("single_") + c.Codec + c.Extension);
    const std::string first = Dir.File(std::string("first_") + c.Codec + c.Extension);
    const std::string second = Dir.File(std::string("second_") + c.Codec + c.Extension);

    ExpectConverted(Convert(input, single, Options(c.Codec, "")));
    ExpectConverted(Convert(input, first, Options(c.Codec, "pass=1\npasslogfile=" + prefix)));
    // The log of the first (and only) output stream.
    const std::string log = prefix + "-0.log";
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_GT(std::filesystem::file_size(log), 0u);
    ExpectConverted(Convert(input, second, Options(c.Codec, "pass=2\npasslogfile=" + prefix)));

    const double singleRate = VideoBitRate(single, kSeconds);
    const double secondRate = VideoBitRate(second, kSeconds);
    RecordProperty(std::string(c.Codec) + "_single_bps", std::to_string(singleRate));
    RecordProperty(std::string(c.Codec) + "_two_pass_bps", std::to_string(secondRate));
    EXPECT_LT(std::abs(secondRate - asked), std::abs(singleRate - asked))
        << "single pass " << singleRate << " bit/s, two passes " << secondRate << " bit/s";
    EXPECT_LT(std::abs(secondRate - asked) / asked, 0.1);
  }
}

TEST_F(TwoPassTest, TheFirstPassLogsEveryEncodedPictureOutsideTheOutputFolder) {
  // Without a prefix the log goes to our own folder, not next to the output.
  const std::string log = TwoPassLogFileName(DefaultPassLogPrefix({Fixture("video_only.flv")}), 0, TwoPassLogFolder());
  std::filesystem::remove(log);
  ExpectConverted(Convert(Fixture("video_only.flv"), Dir.File("first.avi"), Options("mpeg4", "pass=1")));
  ASSERT_TRUE(std::filesystem::exists(log)) << log;
  std::ifstream in(log);
  const auto lines = std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  EXPECT_EQ(lines, 50);  // one statistics line per encoded picture, the drained ones included
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Dir())) {
    if (entry.path().filename() != kLedgerName) {  // beside the record of our outputs
      EXPECT_EQ(entry.path().filename(), "first.avi");
    }
  }
  // The second pass finds the same file.
  ExpectConverted(Convert(Fixture("video_only.flv"), Dir.File("second.avi"), Options("mpeg4", "pass=2")));
  std::filesystem::remove(log);
}

TEST_F(TwoPassTest, TheLogIsNamedByTheVideoStreamsPositionInTheOutput) {
  // The file is set up with its audio only and gets its video stream added
  // after it, so the video is at position 1.
  const std::string input = Fixture("sorenson_mp3.flv");
  const std::string prefix = Dir.File("audio_first");
  const auto options = [&](const char* Pass) {
    TOutputOptions o = Options("mpeg4", "newvideo=\npasslogfile=" + prefix + "\n" + Pass);
    o.DisableVideo = true;
    return o;
  };
  ExpectConverted(Convert(input, Dir.File("first.avi"), options("pass=1")));
  ASSERT_TRUE(std::filesystem::exists(prefix + "-1.log"));
  EXPECT_GT(std::filesystem::file_size(prefix + "-1.log"), 0u);
  EXPECT_FALSE(std::filesystem::exists(prefix + "-0.log"));  // the audio keeps no statistics

  const std::string second = Dir.File("second.avi");
  ExpectConverted(Convert(input, second, options("pass=2")));
  EXPECT_EQ(test::ProbeLines(second, "v:0", "stream=index"), std::vector<std::string>{"1"});
  // It is that file the second pass reads.
  std::filesystem::remove(prefix + "-1.log");
  const TTerminateInfo info = Convert(input, Dir.File("again.avi"), options("pass=2"));
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage, "Cannot read file: Error reading log file \"" + prefix + "-1.log\" for pass-2 encoding");
}

TEST_F(TwoPassTest, JobsWithoutAPrefixKeepTheirLogsApart) {
  // Both passes of a job read the same inputs, however they are spelled.
  const std::string relative = std::filesystem::relative(Fixture("video_only.flv")).string();
  EXPECT_EQ(DefaultPassLogPrefix({relative}), DefaultPassLogPrefix({Fixture("video_only.flv")}));
  EXPECT_NE(DefaultPassLogPrefix({Fixture("video_only.flv")}), DefaultPassLogPrefix({Fixture("ntsc.flv")}));
  // Two first passes of other files, the second after the first: each log holds its own job's pictures.
  const std::string folder = TwoPassLogFolder();
  const std::string fifty = TwoPassLogFileName(DefaultPassLogPrefix({Fixture("video_only.flv")}), 0, folder);
  const std::string thirty = TwoPassLogFileName(DefaultPassLogPrefix({Fixture("ntsc.flv")}), 0, folder);
  ExpectConverted(Convert(Fixture("video_only.flv"), Dir.File("a.avi"), Options("mpeg4", "pass=1")));
  ExpectConverted(Convert(Fixture("ntsc.flv"), Dir.File("b.avi"), Options("mpeg4", "pass=1")));
  auto lines = [](const std::string& File) {
    std::ifstream in(File);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  EXPECT_EQ(lines(fifty), 50);
  EXPECT_EQ(lines(thirty), 30);
  std::filesystem::remove(fifty);
  std::filesystem::remove(thirty);
}

// A second pass at 300 kbit/s of busy 640x480 pictures logged at that rate:
// the library's rate control refuses it and, in this version, then frees its
// state twice. The run must end with a message, not bring the program down.
TEST_F(TwoPassTest, ASecondPassTheEncoderWouldCrashOnIsRefusedBeforeItOpens) {
  const std::string prefix = Dir.File("busy");
  const std::string input = Fixture("busy_640x480.avi");
  TOutputOptions options = Options("mpeg4", "pass=1\npasslogfile=" + prefix);
  options.VideoBitrate = 300000;
  ExpectConverted(Convert(input, Dir.File("first.avi"), options));
  options.ExtOptions = "pass=2\npasslogfile=" + prefix;
  const TTerminateInfo info = Convert(input, Dir.File("second.avi"), options);
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage.rfind("The second pass cannot use the statistics in \"" + prefix + "-0.log\"", 0), 0u)
      << info.ErrorMessage;
  EXPECT_NE(info.ErrorMessage.find("bitrate too low"), std::string::npos) << info.ErrorMessage;
  // Nothing of the second pass is left: no output, no temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Dir()))
    EXPECT_NE(entry.path().filename().string().rfind("second", 0), 0u) << entry.path();
}

TEST_F(TwoPassTest, ASecondPassWithoutAUsableLogFailsNamingIt) {
  const std::string prefix = Dir.File("job");
  const std::string log = prefix + "-0.log";
  const std::string expected = "Cannot read file: Error reading log file \"" + log + "\" for pass-2 encoding";
  // No log at all.
  TTerminateInfo info = Convert(Fixture("video_only.flv"), Dir.File("missing.avi"), Options("mpeg4", "pass=2\npasslogfile=" + prefix));
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage, expected);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("missing.avi")));
  // A damaged one: the encoder cannot use its statistics, and says why.
  std::ofstream(log) << "in:0 out:0 type:1 q:garbage\nnot statistics at all\n";
  info = Convert(Fixture("video_only.flv"), Dir.File("damaged.avi"), Options("mpeg4", "pass=2\npasslogfile=" + prefix));
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage.rfind(expected + ". The encoder says: ", 0), 0u) << info.ErrorMessage;
  // A bit rate far below what the logged pictures need (the library would fail and crash on it).
  ExpectConverted(Convert(Fixture("video_only.flv"), Dir.File("first.avi"), Options("mpeg4", "pass=1\npasslogfile=" + prefix)));
  TOutputOptions starved = Options("mpeg4", "pass=2\npasslogfile=" + prefix);
  starved.VideoBitrate = 1000;
  info = Convert(Fixture("video_only.flv"), Dir.File("starved.avi"), starved);
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage.rfind("The video bit rate of 1000 bit/s is too low for the pictures logged in \"" + log + "\"", 0), 0u)
      << info.ErrorMessage;
  // A first pass that cannot write its log.
  info = Convert(Fixture("video_only.flv"), Dir.File("nowhere.avi"),
                 Options("mpeg4", "pass=1\npasslogfile=" + Dir.File("no/such/folder/job")));
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage, "Cannot write log file " + Dir.File("no/such/folder/job-0.log") + " for pass-1 encoding");
}

}  // namespace
}  // namespace trevalo
