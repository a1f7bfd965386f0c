// Options that end the conversion early, by time, frames or file size.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// Options that end the conversion early, and what the output then holds.
struct TLimitCase {
  // Used both by PrintTo and as the generated test name.
  const char* Name;
  const char* ExtOptions;
  int64_t StartTime;  // microseconds, or kNoTimestamp
  int Frames;         // decoded video frames
  // Expected output duration in seconds, checked within 0.25 s; Frames is checked within one.
  double Duration;
};

class TranscodeLimitTest : public TranscodeTest, public ::testing::WithParamInterface<TLimitCase> {};

void PrintTo(const TLimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The same fixture is converted to MPEG-4 under one row's limit, then the frame count and duration
// of the written file are compared with the row.
TEST_P(TranscodeLimitTest, ConversionStopsAtTheLimit) {
  const TLimitCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = c.ExtOptions;
  options.StartTime = c.StartTime;
  const std::string output = Dir.File("limit.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), c.Frames, 1);
  EXPECT_NEAR(probed.Duration(), c.Duration, 0.25);
}

// vframes=10 at 25 pictures per second gives 10 frames lasting 0.4 s; a start time of 1000000
// microseconds skips the first second of the 50 pictures, leaving 25 and 1.0 s.
const TLimitCase kLimitCases[] = {
    {"VideoFrameLimit", "vframes=10", kNoTimestamp, 10, 0.4},
    {"StartTimeSkipsTheBeginning", "", 1000000, 25, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Limits, TranscodeLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });


// The fs=20000 run must still complete, and its file must end past 20000 bytes yet under half the
// size of the unlimited run.
TEST_F(TranscodeTest, FileSizeLimitEndsTheRunEarly) {
  TOutputOptions full, limited;
  full.VideoCodec = limited.VideoCodec = "mpeg4";
  limited.ExtOptions = "fs=20000";
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("full.avi"), full).Completed);
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("limited.avi"), limited).Completed);
  const auto size = std::filesystem::file_size(Dir.File("limited.avi"));
  EXPECT_GT(size, 20000u);
  EXPECT_LT(size, std::filesystem::file_size(Dir.File("full.avi")) / 2);
}

}  // namespace
}  // namespace trevalo
