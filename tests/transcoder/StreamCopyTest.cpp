// Streams copied as they are: the packets and the duration stay the source's,
// a copied and an encoded stream stay in step, a damaged stream is encoded,
// and a copy pauses and stops like any run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/Event.h"
#include "common/EngineNotices.h"
#include "common/FlvDamage.h"
#include "transcoder/ConversionSupport.h"

namespace trevalo::test {
namespace {

// H.264 High at 29.97 fps with 48 kHz AAC, in FLV.
constexpr const char* kFlashClip = "h264_high_aac48k.flv";

// Per-packet hashes of one stream ("v", "a"), as the ffmpeg tool reads them.
std::string StreamHash(const std::string& File, const std::string& Stream) {
  return CommandOutput("ffmpeg -v error -i '" + File + "' -map 0:" + Stream + " -c copy -f streamhash -hash md5 - 2>&1");
}

// Seconds from a stream's first packet to the end of its last one, and where it starts.
struct TSpan {
  double Start = 0, End = 0;
  size_t Packets = 0;
};
TSpan PacketSpan(const std::string& File, const std::string& Stream) {
  TSpan span;
  const auto lines = ProbeLines(File, Stream, "packet=pts_time,duration_time");
  span.Packets = lines.size();
  bool first = true;
  for (const std::string& line : lines) {
    double pts = 0, duration = 0;
    char comma = 0;
    std::istringstream(line) >> pts >> comma >> duration;
    if (first || pts < span.Start) span.Start = pts;
    span.End = std::max(span.End, pts + duration);
    first = false;
  }
  return span;
}

class StreamCopyTest : public TConversionTest {
 protected:
  // MOV with H.264 and AAC, copying both when they decode.
  static TOutputOptions CopyBoth() {
    TOutputOptions options;
    options.FileFormat = "mov";
    options.VideoCodec = "libx264";
    options.AudioCodec = "aac";
    options.CopyVideo = options.CopyAudio = true;
    return options;
  }
};

TEST_F(StreamCopyTest, ACopyKeepsEveryPacketAndTheDurationOfItsStreams) {
  const std::string source = Fixture(kFlashClip);
  for (const char* format : {"mov", "psp"}) {
    SCOPED_TRACE(format);
    TOutputOptions options = CopyBoth();
    options.FileFormat = format;
    const std::string output = Dir.File(std::string("copied.") + (format == std::string("mov") ? "mov" : "mp4"));
    const TTerminateInfo info = Convert(source, output, options);
    ExpectConverted(info);
    EXPECT_EQ(info.CopiedStreams, (std::vector<std::string>{"video", "audio"}));
    EXPECT_EQ(StreamHash(output, "v"), StreamHash(source, "v"));
    EXPECT_EQ(StreamHash(output, "a"), StreamHash(source, "a"));
    for (const char* stream : {"v:0", "a:0"}) {
      const TSpan in = PacketSpan(source, stream), out = PacketSpan(output, stream);
      EXPECT_EQ(out.Packets, in.Packets) << stream;
      EXPECT_NEAR(out.End - out.Start, in.End - in.Start, 0.0011) << stream;
    }
  }
}

TEST_F(StreamCopyTest, MP3SoundOfAFlashVideoIsCopiedIntoAnMP3File) {
  TOutputOptions options;
  options.FileFormat = "mp3";
  options.AudioCodec = "libmp3lame";
  options.CopyAudio = true;
  const std::string output = Dir.File("sound.mp3");
  const TTerminateInfo info = Convert(Fixture("sorenson_mp3.flv"), output, options);
  ExpectConverted(info);
  EXPECT_EQ(info.CopiedStreams, (std::vector<std::string>{"audio"}));
  EXPECT_EQ(StreamHash(output, "a"), StreamHash(Fixture("sorenson_mp3.flv"), "a"));
}

TEST_F(StreamCopyTest, ACopiedAndAnEncodedStreamStayInStep) {
  const std::string source = Fixture(kFlashClip);
  TOutputOptions options;
  options.FileFormat = "mp4";
  options.VideoCodec = "mpeg4";
  options.FrameRate = "30000/1001";
  options.AudioCodec = "aac";
  options.CopyAudio = true;
  const std::string output = Dir.File("mixed.mp4");
  const TTerminateInfo info = Convert(source, output, options);
  ExpectConverted(info);
  EXPECT_EQ(info.CopiedStreams, (std::vector<std::string>{"audio"}));
  EXPECT_EQ(StreamHash(output, "a"), StreamHash(source, "a"));
  EXPECT_NE(StreamHash(output, "v"), StreamHash(source, "v"));
  const double frame = 1001.0 / 30000.0;
  const TSpan video = PacketSpan(output, "v:0"), audio = PacketSpan(output, "a:0");
  const TSpan sourceVideo = PacketSpan(source, "v:0"), sourceAudio = PacketSpan(source, "a:0");
  // The offset between the streams' starts and their lengths are the source's, within a picture.
  EXPECT_NEAR(video.Start - audio.Start, sourceVideo.Start - sourceAudio.Start, frame);
  EXPECT_NEAR(video.End - video.Start, sourceVideo.End - sourceVideo.Start, frame);
  EXPECT_NEAR(audio.End - audio.Start, sourceAudio.End - sourceAudio.Start, frame);
}

TEST_F(StreamCopyTest, AStreamWhosePacketsDoNotDecodeIsEncodedAndItsDamageCounted) {
  std::ifstream in(Fixture(kFlashClip), std::ios::binary);
  const std::string clean((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string damaged = Dir.File("damaged.flv");
  std::ofstream(damaged, std::ios::binary) << ScrambleFlvPictures(clean, 3);
  const std::string output = Dir.File("damaged.mov");
  const TTerminateInfo info = Convert(damaged, output, CopyBoth());
  EXPECT_FALSE(info.Failed) << info.ErrorMessage;
  // The sound is intact and copied; the pictures went through the decoder, which counted the damage.
  EXPECT_EQ(info.CopiedStreams, (std::vector<std::string>{"audio"}));
  EXPECT_GT(info.DamagedPackets, 0);
  EXPECT_FALSE(info.Warnings.empty());
  EXPECT_NE(StreamHash(output, "v"), StreamHash(damaged, "v"));
}

TEST_F(StreamCopyTest, ACopyPausesAndStopsLikeAnEncodedRun) {
  // A long copy: the clip ten times over, copied at the input's own pace.
  const std::string source = Dir.File("long.flv");
  CommandOutput("ffmpeg -v error -stream_loop 9 -i '" + Fixture(kFlashClip) + "' -c copy -f flv '" + source + "'");
  TEvent done(false);
  Engine.OnTerminate = [&](TFFmpegEngine&, const TTerminateInfo& Info) {
    std::lock_guard lock(FMutex);
    if (Info.TaskIndex >= 0) FNotices.push_back(Info);
    if (Info.TaskIndex == -1) done.Set();
  };
  std::atomic<int> reports{0};
  TEvent firstReport(false);
  TEvent twoSeconds(false);
  Engine.TriggerEventInMainThread = false;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) {
    ++reports;
    firstReport.Set();
    if (Info->CurrentDuration >= 2000000) twoSeconds.Set();
  };
  TInputOptions input;
  input.ExtOptions = "re";
  TOutputOptions options = CopyBoth();
  const std::string output = Dir.File("stopped.mov");
  const std::string partial = Dir.File("stopped_partial.mov");
  const int task = Engine.AddTask(source, &input);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options)) << Engine.LastErrorMessage();
  Engine.StartTask(1);
  ASSERT_TRUE(firstReport.WaitFor(10000));
  Engine.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const int held = reports;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(reports, held);
  Engine.Resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(reports, held);
  // More than the second a stopped file needs to be kept.
  ASSERT_TRUE(twoSeconds.WaitFor(60000));
  Engine.Stop(true);
  DeliverUntil(Engine, done);
  std::lock_guard lock(FMutex);
  ASSERT_EQ(FNotices.size(), 1u);
  EXPECT_FALSE(FNotices[0].Completed);
  EXPECT_FALSE(FNotices[0].Failed) << FNotices[0].ErrorMessage;
  // The stopped copy is a playable file, shorter than the source, of the source's own packets.
  ASSERT_EQ(FNotices[0].OutputFiles, std::vector<std::string>{partial});
  const TSpan out = PacketSpan(partial, "v:0"), in = PacketSpan(source, "v:0");
  EXPECT_GT(out.Packets, 0u);
  EXPECT_LT(out.Packets, in.Packets);
  const auto lines = ProbeLines(partial, "v:0", "packet=size");
  const auto sourceLines = ProbeLines(source, "v:0", "packet=size");
  ASSERT_LE(lines.size(), sourceLines.size());
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), sourceLines.begin()));
}

}  // namespace
}  // namespace trevalo::test
