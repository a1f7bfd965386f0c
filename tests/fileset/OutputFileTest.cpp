/*
 * Checks how the engine opens output files: containers and encoders from a table, stream lists
 * that follow the input, extra audio streams from extended options, failures and their messages,
 * joining on a custom session, target presets, descriptor release, and an x264 preset reaching the
 * encoder's private options. Each test gets a fresh fixture: SetUp loads the libraries, and the
 * fixture owns a temporary folder and an engine. AddSource adds a task for a fixture input.
 * SetOutputFile then opens the output for that task, and Codecs reads back what the output's
 * streams ended up with.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "engine/FFmpegLogger.h"
#include "engine/Exceptions.h"
#include "engine/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::Fixture;
using test::TTempDir;

// Counts the entries of /proc/self/fd. Those include ".", ".." and the descriptor opendir itself
// holds, so only the difference between two calls means anything; where /proc cannot be opened it
// returns 0.
int OpenFileDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

class OutputFileTest : public ::testing::Test {
 protected:
  // A fatal failure recorded inside the helper only returns from it, but gtest skips the test body
  // when SetUp has a fatal failure.
  void SetUp() override { test::LoadLibrariesOrFail(); }

  // A negative index is reported with the engine's last message yet still returned, so the
  // caller's next call fails visibly rather than silently.
  int AddSource(const char* File = "sorenson_mp3.flv") {
    TInputOptions input;
    const int index = Engine.AddTask(Fixture(File), &input);
    EXPECT_GE(index, 0) << Engine.LastErrorMessage();
    return index;
  }
  // Codec names of the streams of a task's output, in stream order ("copy" for stream copy).
  std::vector<std::string> Codecs(int Task, int Output) {
    std::vector<std::string> names;
    for (const auto& stream : Engine.Task(Task).OutputFile(Output).Streams)
      names.push_back(stream.StreamCopy ? "copy" : ff::avcodec_get_name(stream.Codec->codec_id));
    return names;
  }

  // Declared before Engine, so members are destroyed in reverse order: the engine closes its files
  // before the folder is removed.
  TTempDir Dir;
  TFFmpegEngine Engine;
};

// An empty Format lets the engine pick the container from the extension (e.g. "a.avi" gives
// "avi"). Expected is what the streams end up with, which is not always the encoder asked for:
// "libxvid" reads back as "mpeg4" and "libfaac" as "aac".
TEST_F(OutputFileTest, EveryContainerAndEncoderOfTheFormatListOpens) {
  const struct {
    const char* Name;
    const char* Format;
    const char* VideoCodec;
    const char* AudioCodec;
    const char* VideoTag;
    std::vector<std::string> Expected;
    const char* Container;
  } cases[] = {
      {"a.avi", "", "mpeg4", "libmp3lame", "", {"mpeg4", "mp3"}, "avi"},
      {"b.avi", "", "libxvid", "libmp3lame", "DIVX", {"mpeg4", "mp3"}, "avi"},
      {"c.avi", "", "libx264", "ac3", "", {"h264", "ac3"}, "avi"},
      {"d.avi", "", "mjpeg", "mp2", "", {"mjpeg", "mp2"}, "avi"},
      {"e.mpg", "mpeg", "mpeg1video", "mp2", "", {"mpeg1video", "mp2"}, "mpeg"},
      {"f.mpg", "vcd", "mpeg1video", "mp2", "", {"mpeg1video", "mp2"}, "vcd"},
      {"g.mpg", "svcd", "mpeg2video", "mp2", "", {"mpeg2video", "mp2"}, "svcd"},
      {"h.vob", "dvd", "mpeg2video", "ac3", "", {"mpeg2video", "ac3"}, "dvd"},
      {"i.wmv", "asf", "wmv1", "wmav1", "", {"wmv1", "wmav1"}, "asf"},
      {"j.wmv", "asf", "wmv2", "wmav2", "", {"wmv2", "wmav2"}, "asf"},
      {"k.mov", "mov", "qtrle", "aac", "", {"qtrle", "aac"}, "mov"},
      {"l.mov", "mov", "svq1", "libfaac", "", {"svq1", "aac"}, "mov"},
      {"m.mp4", "mp4", "libx264", "libfaac", "", {"h264", "aac"}, "mp4"},
      {"n.mp4", "psp", "mpeg4", "aac", "", {"mpeg4", "aac"}, "psp"},
      {"o.3gp", "3gp", "h263", "libopencore_amrnb", "", {"h263", "aac"}, "3gp"},
      {"p.3g2", "3g2", "h263p", "libfaac", "", {"h263p", "aac"}, "3g2"},
      {"q.mp3", "mp3", "", "libmp3lame", "", {"mp3"}, "mp3"},
      {"r.m1v", "", "mpeg1video", "", "", {"mpeg1video"}, "mpeg1video"},
      {"s.m2v", "", "mpeg2video", "", "", {"mpeg2video"}, "mpeg2video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new task for every row, so each row checks output 0 of its own task.
    const int task = AddSource();
    TOutputOptions output;
    output.FileFormat = c.Format;
    output.VideoCodec = c.VideoCodec;
    output.AudioCodec = c.AudioCodec;
    output.VideoTag = c.VideoTag;
    // Only the mp3 row turns video off, since that container keeps just the audio stream and its
    // Expected has one entry.
    output.DisableVideo = std::string(c.Name).ends_with(".mp3");
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(c.Name), &output)) << Engine.LastErrorMessage();
    EXPECT_EQ(Codecs(task, 0), c.Expected);
    EXPECT_STREQ(Engine.Task(task).OutputFile(0).Context->oformat->name, c.Container);
    EXPECT_TRUE(std::filesystem::exists(Dir.File(c.Name)));  // created when opened
    // Only the row that names a tag checks it; MKTAG packs the four characters into the integer
    // codec_tag holds.
    if (*c.VideoTag) {
      EXPECT_EQ(Engine.Task(task).OutputFile(0).Streams[0].Codec->codec_tag, MKTAG('D', 'I', 'V', 'X'));
    }
  }
  Engine.ClearTasks();
  // Nothing was written, so nothing is left on disk.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

// With default options the output mirrors the input's streams: a video-only input yields only
// video, an audio-only one only audio, and DisableAudio drops the audio of a two-stream input.
TEST_F(OutputFileTest, StreamsFollowWhatTheInputHas) {
  const struct {
    const char* Source;
    bool DisableAudio;
    std::vector<std::string> Expected;
  } cases[] = {
      {"sorenson_mp3.flv", false, {"mpeg4", "mp3"}},
      {"video_only.flv", false, {"mpeg4"}},
      {"audio_only.flv", false, {"mp3"}},
      {"sorenson_mp3.flv", true, {"mpeg4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    const int task = AddSource(c.Source);
    TOutputOptions output;
    output.DisableAudio = c.DisableAudio;
    // The file name carries the task index so each row writes a different file.
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(std::to_string(task) + ".avi"), &output))
        << Engine.LastErrorMessage();
    EXPECT_EQ(Codecs(task, 0), c.Expected);
  }
}

TEST_F(OutputFileTest, ExtraAudioStreamsTakeTheirCodecsInTurn) {
  const int task = AddSource();
  TOutputOptions output;
  // Lines are separated by the "<CRLF>" marker. Traced from the expected list: the default audio
  // stream and the first newaudio both get mp2, and the second newaudio gets ac3, the acodec set
  // last.
  output.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=";
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("three.mkv"), &output)) << Engine.LastErrorMessage();
  std::vector<std::string> audio;
  // The video stream is dropped by name so that only the order of the audio codecs is compared.
  for (const auto& codec : Codecs(task, 0))
    if (codec != "h264" && codec != "mpeg4") audio.push_back(codec);
  EXPECT_EQ(audio, (std::vector<std::string>{"mp2", "mp2", "ac3"}));
}

TEST_F(OutputFileTest, BadOutputsFailWithTheirReasons) {
  const struct {
    const char* Name;
    const char* Format;
    const char* VideoCodec;
    std::string Expected;
  } cases[] = {
      {"x.unknown-extension", "", "", "Unable to find a suitable output format for '" + Dir.File("x.unknown-extension") + "'"},
      {"x.avi", "no-such-muxer", "", "Requested output format 'no-such-muxer' is not a suitable output format"},
      {"x.avi", "", "no-such-encoder", "new_video_stream fail: Unknown encoder 'no-such-encoder'"},
      {"x.avi", "", "mp2", "new_video_stream fail: Invalid encoder type 'mp2'"},
      {"missing-folder/x.avi", "", "", Dir.File("missing-folder/x.avi") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int task = AddSource();  // a failed output abandons its task
    TOutputOptions output;
    output.FileFormat = c.Format;
    output.VideoCodec = c.VideoCodec;
    EXPECT_FALSE(Engine.SetOutputFile(task, Dir.File(c.Name), &output));
    EXPECT_EQ(Engine.LastErrorMessage(), c.Expected);
    // After a failure the task is left with no output at all.
    EXPECT_EQ(Engine.Task(task).OutputCount(), 0);
  }
  // None of the failed opens leaves a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  // An image sequence writes its files through the same file I/O.
  const int task = AddSource();
  TOutputOptions images;
  images.FileFormat = "image2";
  images.VideoCodec = "png";
  // The %03d pattern is passed as the file name as it stands.
  EXPECT_TRUE(Engine.SetOutputFile(task, Dir.File("img%03d.png"), &images)) << Engine.LastErrorMessage();
}

TEST_F(OutputFileTest, JoiningRepeatsTheOutputForEveryInput) {
  // Opening three inputs and then one output in join mode (second argument true) returns 3, one
  // output per input.
  TCustomFFmpeg session(20);
  session.Reset();
  ASSERT_TRUE(session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  ASSERT_TRUE(session.OpenInputFile(Fixture("ntsc.flv")));
  ASSERT_TRUE(session.OpenInputFile(Fixture("movie.swf")));  // no known duration
  EXPECT_EQ(session.OpenOutputFile(Dir.File("joined.avi"), true), 3);
  EXPECT_TRUE(session.JoinMode());
  // The total comes from the inputs with a known duration and must be 3000000 within 150000.
  EXPECT_NEAR(session.TotalDuration(), 3000000, 150000);
  // Repeated outputs point back to the first one through JoinedTo.
  EXPECT_EQ(session.OutputFile(1).JoinedTo, 0);
  // While joining, a second output is refused with -1 and the message below.
  EXPECT_EQ(session.OpenOutputFile(Dir.File("second.avi"), false), -1);
  EXPECT_EQ(session.LastError(), "Cannot join more than one output file.");
}

// A target sets frame size, rate, sample rate, two channels and the GOP of the first codec
// template, and the dv targets also set a pixel format. The unprefixed "vcd" and "dv" follow the
// input: on ntsc.flv they give 30000/1001 with 352x240 or 720x480.
TEST_F(OutputFileTest, TargetsSetTheirWholeGroup) {
  const struct {
    const char* Source;
    const char* Target;
    int Width, Height, RateNum, RateDen;
    int64_t Gop;
    int SampleRate;
    const char* PixelFormat;  // empty: not set by the target
  } cases[] = {
      {"sorenson_mp3.flv", "pal-vcd", 352, 288, 25, 1, 15, 44100, ""},
      {"ntsc.flv", "vcd", 352, 240, 30000, 1001, 18, 44100, ""},
      {"sorenson_mp3.flv", "film-dvd", 720, 480, 24000, 1001, 18, 48000, ""},
      {"sorenson_mp3.flv", "dv50", 720, 576, 25, 1, 12, 48000, "yuv422p"},
      {"ntsc.flv", "dv", 720, 480, 30000, 1001, 12, 48000, "yuv411p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    TCustomFFmpeg session(20);
    session.Reset();
    ASSERT_TRUE(session.OpenInputFile(Fixture(c.Source)));
    // Set after the input is opened, so an unprefixed target can take its standard from that
    // input.
    session.SetOption("target", c.Target);
    const auto& o = session.Options;
    EXPECT_EQ(o.FrameWidth, c.Width);
    EXPECT_EQ(o.FrameHeight, c.Height);
    EXPECT_EQ(o.FrameRate.Num, c.RateNum);
    EXPECT_EQ(o.FrameRate.Den, c.RateDen);
    EXPECT_EQ(o.AudioSampleRate, c.SampleRate);
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(session.OptionContexts.CodecTemplates[0]->gop_size, c.Gop);
    if (*c.PixelFormat) {
      EXPECT_STREQ(ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.FramePixelFormat)), c.PixelFormat);
    }
    // The ".out" extension alone names no container (an unknown extension fails elsewhere), so the
    // open succeeding shows the target chose the format.
    ASSERT_GT(session.OpenOutputFile(Dir.File(std::string(c.Target) + ".out"), false), 0) << session.LastError();
    // The mux rate belongs to the MPEG muxer itself and reaches it by name.
    const auto& muxer = session.OutputFile(0).MuxerOptions;
    const bool hasMuxRate =
        std::find(muxer.begin(), muxer.end(), std::pair<std::string, std::string>("muxrate", "1411200")) != muxer.end();
    // Only "pal-vcd" and "vcd" end in "vcd", so only they must carry muxrate 1411200.
    EXPECT_EQ(hasMuxRate, std::string(c.Target).ends_with("vcd"));
  }
  TCustomFFmpeg session(20);
  session.Reset();
  // No input is opened here; an unknown target name throws FFmpegException with the message
  // checked below.
  session.SetOption("r", "12");
  try {
    session.SetOption("target", "ntsc-cd");
    FAIL() << "an unknown target was accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown target type");
  }
}

// Three open outputs raise the descriptor count; after ClearTasks it must return to the starting
// value, so every task's files are closed.
TEST_F(OutputFileTest, ClearingTasksReleasesEveryFile) {
  const int before = OpenFileDescriptors();
  for (int i = 0; i < 3; ++i) {
    const int task = AddSource();
    TOutputOptions output;
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(std::to_string(i) + ".avi"), &output));
  }
  EXPECT_GT(OpenFileDescriptors(), before);
  Engine.ClearTasks();
  EXPECT_EQ(OpenFileDescriptors(), before);
}

}  // namespace
}  // namespace trevalo

namespace trevalo {
namespace {

// Reads an option of an encoder's own as text.
std::string EncoderOption(AVCodecContext* Codec, const char* Name) {
  uint8_t* text = nullptr;
  if (ff::av_opt_get(Codec->priv_data, Name, 0, &text) < 0 || !text) return "<none>";
  std::string value(reinterpret_cast<char*>(text));
  ff::av_free(text);
  return value;
}

TEST_F(OutputFileTest, BuiltinX264PresetReachesTheEncoderItself) {
  bool opened;
  std::vector<std::string> warnings, errors;
  {
    // The capture lives only in this block; the lines are copied out before it ends, and the
    // asserts run afterwards.
    test::TLogCapture log(llWarning);
    const int task = AddSource();
    TOutputOptions output;
    output.VideoCodec = "libx264";
    output.VideoPreset = "ultrafast";
    output.AudioCodec = "libfaac";
    output.FileFormat = "mp4";
    opened = Engine.SetOutputFile(task, Dir.File("x264.mp4"), &output);
    warnings = log.At(llWarning);
    errors = log.At(llError);
  }
  ASSERT_TRUE(opened) << Engine.LastErrorMessage();
  // Task 0 is the one added above, the first in this test's fresh engine.
  const int task = 0;

  AVCodecContext* video = Engine.Task(task).OutputFile(0).Streams[0].Codec.get();
  int64_t motion = -1;
  ASSERT_GE(ff::av_opt_get_int(video->priv_data, "motion-est", 0, &motion), 0);
  EXPECT_EQ(motion, 0);                                     // dia, from me_method=dia (the default is unset, -1)
  EXPECT_EQ(EncoderOption(video, "mbtree"), "false");     // from flags2=-mbtree (the default is auto)
  EXPECT_EQ(EncoderOption(video, "8x8dct"), "false");     // from flags2=-dct8x8
  EXPECT_EQ(video->me_range, 16);                         // a generic key
  // The ultrafast preset leaves no B-frames.
  EXPECT_EQ(video->max_b_frames, 0);
  // The only warning is the substitution of the missing AAC encoder.
  EXPECT_TRUE(errors.empty()) << errors[0];
  ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? "" : warnings[0]);
  EXPECT_EQ(warnings[0], "Encoder 'libfaac' is not available, using 'aac' instead");
  // The encoder accepts what it was given.
  video->width = 320;
  video->height = 240;
  // The open is done under CodecLock.
  std::lock_guard lock(CodecLock());
  EXPECT_EQ(ff::avcodec_open2(video, video->codec, nullptr), 0);
}

}  // namespace
}  // namespace trevalo
