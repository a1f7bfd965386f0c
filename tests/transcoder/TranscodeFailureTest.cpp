// Conversions that cannot be made or whose input is damaged: the reason, and what is left.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

TEST_F(TranscodeTest, AnUnopenableEncoderFailsTheRunAndLeavesNoEmptyFile) {
  // H.263 accepts only a few picture sizes: opening it for 320x240 fails.
  TOutputOptions options;
  options.VideoCodec = "h263";
  options.FileFormat = "avi";
  const std::string output = Dir.File("bad.avi");
  const TTerminateInfo info = Convert("video_only.flv", output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_NE(info.ErrorMessage.find("Error while opening encoder for output stream #0.0 (Video)"), std::string::npos)
      << info.ErrorMessage;
  // A failed run leaves no file at the name, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(TranscodeTest, AnEncoderRefusingDamagedInputParametersBlamesTheInput) {
  // A WAV header whose channel count is 0: the encoder takes the input's count and refuses it.
  std::string wav = test::ReadAll(Fixture("tone.wav"));
  ASSERT_GT(wav.size(), 44u);
  // Bytes 22 and 23 of a WAV header hold the little-endian 16-bit channel count, so zeroing both
  // gives 0 channels; the size check above keeps the edit inside the 44-byte header.
  wav[22] = wav[23] = 0;
  const std::string input = Dir.File("no_channels.wav");
  std::ofstream(input, std::ios::binary) << wav;
  TOutputOptions options;
  options.AudioCodec = "libmp3lame";
  options.FileFormat = "mp3";
  const TTerminateInfo info = ConvertFile(input, Dir.File("out.mp3"), options);
  EXPECT_TRUE(info.Failed);
  EXPECT_NE(info.ErrorMessage.find("the input's stream #0.0 has missing or damaged parameters (0 channels"),
            std::string::npos)
      << info.ErrorMessage;
  // The reason must point at the input, not fall back on the general hint about incorrect encoder
  // parameters.
  EXPECT_EQ(info.ErrorMessage.find("maybe incorrect parameters"), std::string::npos) << info.ErrorMessage;
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.mp3")));
}

TEST_F(TranscodeTest, TruncatedInputGivesWhatItHas) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string output = Dir.File("truncated.avi");
  const TTerminateInfo info = Convert("truncated.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  // At least one picture must be read back from the output, so what the cut input held still
  // reached it.
  EXPECT_GE(std::stoi(video->at("nb_read_frames")), 1);
}

// Set-ups that cannot be converted: the run fails with the reason and no output is left.
struct TRefusalCase {
  // Also the suffix of each instance's test name, so it may hold only letters, digits and
  // underscores.
  const char* Name;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* ExtOptions;
  const char* Message;
};

// Each TRefusalCase runs once through RunFailsWithTheReason below.
class TranscodeRefusalTest : public TranscodeTest, public ::testing::WithParamInterface<TRefusalCase> {};

// Lets gtest show a case by its Name in its messages instead of as raw bytes.
void PrintTo(const TRefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeRefusalTest, RunFailsWithTheReason) {
  const TRefusalCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = c.VideoCodec;
  options.AudioCodec = c.AudioCodec;
  // Extra options, one key=value per line, as in the cases below.
  options.ExtOptions = c.ExtOptions;
  const std::string output = Dir.File("refused.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  // The whole message is compared, so any change to its wording fails the case.
  EXPECT_EQ(info.ErrorMessage, c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// The cases are a map that sends the input's first stream, an audio stream, to a video encoder;
// copied audio with a volume change, which needs decoded frames; and a VP9 bitstream filter on a
// copied video stream of another codec.
const TRefusalCase kRefusalCases[] = {
    {"MapCrossesMediaTypes", "mpeg4", "", "map=0:0\nmap=0:1",
     "Codec type mismatch for mapping #0.0 (Audio) -> #0.0 (Video)"},
    {"CopiedAudioWithVolume", "mpeg4", "copy", "vol=512",
     "-acodec copy and -vol are incompatible (frames are not decoded)"},
    {"BitstreamFilterForAnotherCodec", "copy", "", "vbsf=vp9_superframe_split",
     "Bitstream filter vp9_superframe_split: Invalid data found when processing input"},
};

// Names each instance by its case, e.g.
// SetUp/TranscodeRefusalTest.RunFailsWithTheReason/CopiedAudioWithVolume.
INSTANTIATE_TEST_SUITE_P(
    SetUp, TranscodeRefusalTest, ::testing::ValuesIn(kRefusalCases),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trevalo
