// Timestamps through the conversion: repeated pictures, joined inputs, fine time bases, jumps and bitstream
// filters.
#include "transcoder/TranscodeSupport.h"

namespace trevalo {
namespace {

using namespace test;

// AVI keeps no picture times: a repeated picture is an empty chunk that the
// muxer writes, not a picture encoded again.
TEST_F(TranscodeTest, AviRepeatsPicturesWithoutEncodingThemAgain) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.FrameRate = "50";  // the fixture has 25 pictures a second: every other one is a repeat
  options.AudioCodec = "libmp3lame";
  const std::string output = Dir.File("doubled.avi");
  ExpectConverted(Convert("sorenson_mp3.flv", output, options));
  const TProbed sourceProbe = Probe(Fixture("sorenson_mp3.flv"));
  const TProbed outputProbe = Probe(output);
  const TFields* source = sourceProbe.First("video");
  const TFields* video = outputProbe.First("video");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->at("avg_frame_rate"), "50/1");
  // Every source picture is encoded once; the repeats take no packet of their own.
  const int sourcePictures = std::stoi(source->at("nb_read_frames"));
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), sourcePictures, 1);
  EXPECT_NEAR(outputProbe.Duration(), sourceProbe.Duration(), 0.2);
}

TEST_F(TranscodeTest, JoinedInputsFollowEachOtherInOneOutput) {
  std::vector<TProgressInfo> reports;
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0);
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.Join = true;
  const std::string output = Dir.File("joined.avi");
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options)) << Engine.LastErrorMessage();
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;

  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Streams.size(), 2u);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), 100, 2);
  ASSERT_NE(probed.First("audio"), nullptr);
  EXPECT_NEAR(probed.Duration(), 4.0, 0.25);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_EQ(reports.back().FrameNumber, 100);
  EXPECT_NEAR(static_cast<double>(reports.back().TotalDuration), 4000000.0, 200000.0);
}

TEST_F(TranscodeTest, JoinedStreamCopyKeepsTheTimestampsRising) {
  // H.264 with B-frames starts below zero: the second file's first dts lies behind the first file's last one.
  const std::string input = Make("b.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                          "sine=duration=1 -c:v libx264 -bf 2 -c:a aac");
  TOutputOptions options;
  options.VideoCodec = "copy";
  options.AudioCodec = "copy";
  const std::string output = Dir.File("joined_copy.mp4");
  const TTerminateInfo info = Join({input, input}, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "nb_read_frames");
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 50);
  EXPECT_NEAR(Probe(output).Duration(), 2.0, 0.15);
}

TEST_F(TranscodeTest, JoinRefusesAnInputWithoutItsOutputGroup) {
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0);
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.Join = true;
  const std::string output = Dir.File("late.avi");
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options)) << Engine.LastErrorMessage();
  // Opened after the joining output: no output group is fed from it.
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Failed);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_EQ(Notices[0].ErrorMessage, "Cannot join 3 input files into 2 output groups");
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(TranscodeTest, CopiedVideoWithAFineTimeBaseTakesThePictureStep) {
  // MP4 counts in 1/12800 s; AVI keeps one index entry per tick of its time base.
  const std::string input = Make("fine.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264");
  TOutputOptions options;
  options.VideoCodec = "copy";
  const std::string output = Dir.File("copied.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "time_base,nb_frames,nb_read_frames");
  ASSERT_EQ(video.count("time_base"), 1u);
  EXPECT_EQ(video.at("time_base"), "1/25");
  EXPECT_EQ(std::stoi(video.at("nb_frames")), 25);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 25);
}

TEST_F(TranscodeTest, HugeTimestampJumpRepeatsPicturesOnlyUpToTheFrameLimit) {
  // After five pictures the clock jumps by 10^8 s: far more repeats than an int counts.
  const std::string input = Make("jump.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.6 -vf "
                                             "\"setpts='if(gte(N,5),PTS+1e8/TB,PTS)'\" -c:v mjpeg");
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "vframes=10";
  const std::string output = Dir.File("jump.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "nb_read_frames");
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 10);
}

TEST_F(TranscodeTest, BitstreamFiltersUseTheWrittenTimeBaseAndGiveTheirLastPackets) {
  // PCM in Matroska counts in 1/1000 s; MOV writes audio in 1/44100 s. The
  // rechunking filter stamps its 1024-sample packets and holds the last short one.
  const std::string input = Make("pcm.mkv", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a pcm_s16le");
  std::vector<TProgressInfo> reports;
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  TOutputOptions options;
  options.AudioCodec = "copy";
  options.ExtOptions = "absf=pcm_rechunk";
  const std::string output = Dir.File("rechunked.mov");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields audio = StreamFields(output, "a", "time_base,duration_ts");
  ASSERT_EQ(audio.count("duration_ts"), 1u);
  EXPECT_EQ(audio.at("time_base"), "1/44100");
  EXPECT_GE(std::stoi(audio.at("duration_ts")), 44100);
  ASSERT_FALSE(reports.empty());
  EXPECT_NEAR(static_cast<double>(reports.back().CurrentDuration), 1000000.0, 100000.0);
}

}  // namespace
}  // namespace trevalo
