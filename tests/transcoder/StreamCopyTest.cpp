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
  // The offset between the streams' starts and their lengths are the source's, within a picture: each
  // picture takes the frame nearest its time, half a frame either way at each end. The source's times are
  // whole milliseconds, hence the millisecond more.
  const double tolerance = frame + 0.001;
  EXPECT_NEAR(video.Start - audio.Start, sourceVideo.Start - sourceAudio.Start, tolerance);
  EXPECT_NEAR(video.End - video.Start, sourceVideo.End - sourceVideo.Start, tolerance);
  EXPECT_NEAR(audio.End - audio.Start, sourceAudio.End - sourceAudio.Start, tolerance);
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

// An MP4 cut at its first second without encoding starts at the key picture
// before the cut; its edit list has the pictures up to the cut decoded and
// not shown. Those first packets decode without a fault and give no picture:
// the check saw nothing of the stream, so it is encoded rather than copied,
// and the output holds the pictures the cut file shows.
TEST_F(StreamCopyTest, AStreamWhoseCheckedStartGivesNoPictureIsEncoded) {
  const std::string whole = Dir.File("whole.mp4"), cut = Dir.File("cut.mp4");
  CommandOutput("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -g 250 -bf 0 "
                "-pix_fmt yuv420p '" + whole + "'");
  CommandOutput("ffmpeg -v error -ss 1 -i '" + whole + "' -c copy '" + cut + "'");
  const auto flags = ProbeLines(cut, "v:0", "packet=flags");
  ASSERT_GE(flags.size(), 12u);
  for (size_t i = 0; i < 12; ++i) ASSERT_EQ(flags[i].find('D'), 1u) << "packet " << i << " is shown: " << flags[i];

  TOutputOptions options = CopyBoth();
  const std::string output = Dir.File("cut.mov");
  const TTerminateInfo info = Convert(cut, output, options);
  ExpectConverted(info);
  EXPECT_EQ(info.CopiedStreams, std::vector<std::string>{});
  const auto frames = [](const std::string& File) {
    return ProbeLines(File, "v:0", "stream=nb_read_frames -count_frames");
  };
  EXPECT_EQ(frames(output), frames(cut));
  EXPECT_EQ(frames(cut), std::vector<std::string>{"50"});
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
  // The worker pauses the run at its first report and stops it at its first one two seconds in,
  // so that both come in the run's middle however busy the machine is.
  std::atomic<int> reports{0};
  std::atomic<bool> stopped{false};
  TEvent paused(false);
  Engine.TriggerEventInMainThread = false;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine& Sender, TProgressInfo* Info) {
    const int report = ++reports;
    if (report == 1) {
      Sender.Pause();
      paused.Set();
    } else if (Info->CurrentDuration >= 2000000 && !stopped.exchange(true)) {
      // More than the second a stopped file needs to be kept.
      Sender.Stop(false);
    }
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
  ASSERT_TRUE(paused.WaitFor(120000));
  // Held: a copy going on would report again within a tenth of a second.
  EXPECT_FALSE(done.WaitFor(500));
  EXPECT_EQ(reports, 1);
  Engine.Resume();
  DeliverUntil(Engine, done);
  EXPECT_GE(reports, 2);  // it went on after the resume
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
