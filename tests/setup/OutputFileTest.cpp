/*
 * Checks how outputs are set up, first through an engine's tasks and then directly on a session:
 * which muxer and encoders each request gives, which streams follow from the input, how targets,
 * joining and extra stream lines fill in settings, and what message a bad request leaves.
 * OutputFileTest gives each test a temporary folder and an engine; a test adds a task with
 * AddSource and then gives it an output with SetOutputFile. SessionOutputTest works on one reset
 * session, where OpenInputFile comes before OpenOutputFile and the options set before an output
 * shape that output. Several tests also check that nothing is left on disk and that no file
 * descriptor outlives ClearTasks.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "base/Logger.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::Fixture;
using test::TTempFolder;

// Counts the entries of /proc/self/fd, which include the dot entries and the descriptor opendir
// itself holds. Only differences between two counts are used, so those extra entries cancel out.
// Without /proc the count is 0 both times.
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
  void SetUp() override { test::LoadLibrariesOrFail(); }

  // Adds a task for a fixture file with default input options and returns its index. A failure is
  // reported but does not stop the test, so the caller goes on with the negative index.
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

  TTempFolder Dir;
  TFFmpegEngine Engine;
};

TEST_F(OutputFileTest, EveryContainerAndEncoderOfTheFormatListOpens) {
  const struct {
    const char* Name;
    const char* Format;
    const char* VideoCodec;
    const char* AudioCodec;
    const char* VideoTag;
    // The codec names expected, in stream order. They can differ from the encoder asked for:
    // libfaac is reported as aac.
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
  // Each case adds its own task, so every output is output 0 of its task.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int task = AddSource();
    TOutputOptions output;
    output.FileFormat = c.Format;
    output.VideoCodec = c.VideoCodec;
    output.AudioCodec = c.AudioCodec;
    output.VideoTag = c.VideoTag;
    // An .mp3 output takes no video stream, so its expected list has only the audio codec.
    output.DisableVideo = std::string(c.Name).ends_with(".mp3");
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(c.Name), &output)) << Engine.LastErrorMessage();
    EXPECT_EQ(Codecs(task, 0), c.Expected);
    // This is the muxer actually chosen, whether it came from FileFormat or, when that is empty,
    // from the file's extension.
    EXPECT_STREQ(Engine.Task(task).OutputFile(0).Context->oformat->name, c.Container);
    // Opened for a temporary name that is made when the run writes: the
    // final name is taken only by a finished run, and a waiting task has no file.
    EXPECT_FALSE(std::filesystem::exists(Dir.File(c.Name)));
    // ASSERT stops the test here, so the dereferences on the next lines only run when IO exists.
    ASSERT_TRUE(Engine.Task(task).OutputFile(0).IO);
    EXPECT_EQ(Engine.Task(task).OutputFile(0).IO->FinalName(), Dir.File(c.Name));
    EXPECT_TRUE(Engine.Task(task).OutputFile(0).IO->FileName().empty());
    // Only case b asks for a tag. MKTAG packs the four characters into the integer that codec_tag
    // holds.
    if (*c.VideoTag) {
      EXPECT_EQ(Engine.Task(task).OutputFile(0).Streams[0].Codec->codec_tag, MKTAG('D', 'I', 'V', 'X'));
    }
  }
  // Clearing the tasks releases their outputs before the folder is inspected.
  Engine.ClearTasks();
  // Nothing was written, so nothing is left on disk.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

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
    // The task index keeps each case's file name distinct.
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(std::to_string(task) + ".avi"), &output))
        << Engine.LastErrorMessage();
    EXPECT_EQ(Codecs(task, 0), c.Expected);
  }
}

TEST_F(OutputFileTest, ExtraAudioStreamsTakeTheirCodecsInTurn) {
  const int task = AddSource();
  TOutputOptions output;
  // The first acodec line becomes the first audio stream's codec. Each newaudio line then takes
  // the next acodec line in order, so the three audio streams get mp2, mp2 and ac3.
  output.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=";
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("three.mkv"), &output)) << Engine.LastErrorMessage();
  std::vector<std::string> audio;
  // Drops the video stream, whichever of the two encoders it got, and leaves only the audio
  // codecs.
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
      {"x.avi", "", "no-such-encoder", "The video stream cannot be set up: Unknown encoder 'no-such-encoder'"},
      {"x.avi", "", "mp2", "The video stream cannot be set up: Invalid encoder type 'mp2'"},
      {"missing-folder/x.avi", "", "", Dir.File("missing-folder/x.avi") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int task = AddSource();  // a failed output abandons its task
    TOutputOptions output;
    output.FileFormat = c.Format;
    output.VideoCodec = c.VideoCodec;
    // SetOutputFile reports failure through its result. The reason is read back from
    // LastErrorMessage, and the task must keep no output.
    EXPECT_FALSE(Engine.SetOutputFile(task, Dir.File(c.Name), &output));
    EXPECT_EQ(Engine.LastErrorMessage(), c.Expected);
    EXPECT_EQ(Engine.Task(task).OutputCount(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  // An image sequence writes its files through the same file I/O.
  const int task = AddSource();
  TOutputOptions images;
  images.FileFormat = "image2";
  images.VideoCodec = "png";
  // The %03d pattern names a numbered series of files; here setting it up only has to succeed.
  EXPECT_TRUE(Engine.SetOutputFile(task, Dir.File("img%03d.png"), &images)) << Engine.LastErrorMessage();
}

TEST_F(OutputFileTest, JoiningRepeatsTheOutputForEveryInput) {
  TCustomFFmpeg session(20);
  session.Reset();
  ASSERT_NO_THROW(session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  ASSERT_NO_THROW(session.OpenInputFile(Fixture("ntsc.flv")));
  ASSERT_NO_THROW(session.OpenInputFile(Fixture("movie.swf")));  // no known duration
  // With join set, one output is made for each input, so three inputs give 3.
  EXPECT_EQ(session.OpenOutputFile(Dir.File("joined.avi"), true), 3);
  EXPECT_TRUE(session.JoinMode());
  // The total must come within 150 ms of 3 s, even with the .swf input whose duration is unknown.
  EXPECT_NEAR(session.TotalDuration(), 3000000, 150000);
  // The repeated outputs point back to output 0.
  EXPECT_EQ(session.OutputFile(1).JoinedTo, 0);
  // Once an output joins, any further output is refused with this message.
  EXPECT_EQ(test::ErrorOf([&] { session.OpenOutputFile(Dir.File("second.avi"), false); }), "Cannot join more than one output file.");
}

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
    // Each target gets a fresh session, because a target sets a whole group of options that would
    // otherwise carry into the next case.
    TCustomFFmpeg session(20);
    session.Reset();
    ASSERT_NO_THROW(session.OpenInputFile(Fixture(c.Source)));
    session.SetOption("target", c.Target);
    const auto& o = session.Options;
    EXPECT_EQ(o.FrameWidth, c.Width);
    EXPECT_EQ(o.FrameHeight, c.Height);
    EXPECT_EQ(o.FrameRate.Num, c.RateNum);
    EXPECT_EQ(o.FrameRate.Den, c.RateDen);
    EXPECT_EQ(o.AudioSampleRate, c.SampleRate);
    EXPECT_EQ(o.AudioChannels, 2);
    // The gop size is read from the first codec template, not from the session's option state.
    EXPECT_EQ(session.OptionContexts.CodecTemplates[0]->gop_size, c.Gop);
    if (*c.PixelFormat) {
      EXPECT_STREQ(ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.FramePixelFormat)), c.PixelFormat);
    }
    // The output is opened after the target is set so that its muxer options can be inspected. A
    // positive result is the number of outputs made.
    ASSERT_GT(session.OpenOutputFile(Dir.File(std::string(c.Target) + ".out"), false), 0);
    // The mux rate belongs to the MPEG muxer itself and reaches it by name.
    const auto& muxer = session.OutputFile(0).MuxerOptions;
    const bool hasMuxRate =
        std::find(muxer.begin(), muxer.end(), std::pair<std::string, std::string>("muxrate", "1411200")) != muxer.end();
    // Only pal-vcd and vcd end in "vcd". The DVD and DV targets must not carry this muxrate.
    EXPECT_EQ(hasMuxRate, std::string(c.Target).ends_with("vcd"));
  }
  TCustomFFmpeg session(20);
  session.Reset();
  session.SetOption("r", "12");
  try {
    // An unknown target must raise an FFmpegException with exactly this message.
    session.SetOption("target", "ntsc-cd");
    FAIL() << "an unknown target was accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown target type");
  }
}

TEST_F(OutputFileTest, ClearingTasksReleasesEveryFile) {
  // The count is taken before any task exists, so the difference measures only what the three
  // outputs hold open.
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
  std::vector<std::string> notes, warnings, errors;
  {
    // The capture lives only inside this block. Its lines are copied out level by level so they
    // are still available after the block ends.
    test::TLogCapture log(llInfo);
    const int task = AddSource();
    TOutputOptions output;
    output.VideoCodec = "libx264";
    output.VideoPreset = "ultrafast";
    output.AudioCodec = "libfaac";
    output.FileFormat = "mp4";
    opened = Engine.SetOutputFile(task, Dir.File("x264.mp4"), &output);
    notes = log.At(llInfo);
    warnings = log.At(llWarning);
    errors = log.At(llError);
  }
  ASSERT_TRUE(opened) << Engine.LastErrorMessage();
  // The engine is new for this test and only one task was added, so that task's index is 0.
  const int task = 0;

  AVCodecContext* video = Engine.Task(task).OutputFile(0).Streams[0].Codec.get();
  int64_t motion = -1;
  ASSERT_GE(ff::av_opt_get_int(video->priv_data, "motion-est", 0, &motion), 0);
  EXPECT_EQ(motion, 0);                                     // dia, from me_method=dia (the default is unset, -1)
  EXPECT_EQ(EncoderOption(video, "mbtree"), "false");     // from flags2=-mbtree (the default is auto)
  EXPECT_EQ(EncoderOption(video, "8x8dct"), "false");     // from flags2=-dct8x8
  EXPECT_EQ(video->me_range, 16);                         // a generic key
  EXPECT_EQ(video->max_b_frames, 0);
  // The substitution of the missing AAC encoder is said in the log, and is no
  // warning: every file of its kind gets it, so the file ends plainly done.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(std::count(notes.begin(), notes.end(),
                       "The encoder libfaac is not available; the audio is coded with aac instead."), 1);
  EXPECT_TRUE(Engine.Task(task).Warnings().empty());
  // The encoder accepts what it was given.
  video->width = 320;
  video->height = 240;
  // avcodec_open2 is called with the codec lock held.
  std::lock_guard lock(CodecLock());
  EXPECT_EQ(ff::avcodec_open2(video, video->codec, nullptr), 0);
}

}  // namespace
}  // namespace trevalo

namespace trevalo {
namespace {

class SessionOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    Session.Reset();
  }
  // Using .at makes a missing stream throw out_of_range instead of reading past the vector's end.
  AVCodecContext* Codec(int Output, int Stream) { return Session.OutputFile(Output).Streams.at(Stream).Codec.get(); }
  TTempFolder Dir;
  TCustomFFmpeg Session{20};
};

TEST_F(SessionOutputTest, StreamsAddedAfterAJoiningOutputGoToTheJoinedFile) {
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  // A joining output over two inputs returns 2. The options set afterwards add a stream to output
  // 0.
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("joined.avi"), true), 2);
  Session.SetOption("acodec", "mp2");
  Session.SetOption("newaudio", "");
  // The source's two streams plus the new audio stream make three, and the muxer context must
  // agree with that count.
  EXPECT_EQ(Session.OutputFile(0).Streams.size(), 3u);
  EXPECT_EQ(Session.OutputFile(0).Context->nb_streams, 3u);
  EXPECT_EQ(Codec(0, 2)->codec_id, AV_CODEC_ID_MP2);
}

TEST_F(SessionOutputTest, AFailedExtraStreamLeavesTheFileAsItWas) {
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("out.avi"), false), 1);
  Session.SetOption("vcodec", "mpeg4");
  // The end frame 9999999999 does not fit an int, so setting up the video stream that newvideo
  // adds must fail.
  Session.SetOption("rc_override", "0,9999999999,2");
  EXPECT_THROW(Session.SetOption("newvideo", ""), FFmpegException);
  // The failed extra stream must not leave a stream in the muxer context that Streams lacks.
  EXPECT_EQ(Session.OutputFile(0).Context->nb_streams, Session.OutputFile(0).Streams.size());
}

TEST_F(SessionOutputTest, RateControlOverridesAreParsedIntoTheEncoder) {
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("video_only.flv")));
  // Two overrides separated by "/", plus a trailing space. A positive third number is a fixed
  // quantiser; a negative one is a quality factor in percent, so -50 gives qscale 0 and
  // quality_factor 0.5.
  Session.SetOption("rc_override", "0,100,2/101,200,-50 ");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("rc.avi"), false), 1);
  const AVCodecContext* video = Codec(0, 0);
  ASSERT_EQ(video->rc_override_count, 2);
  EXPECT_EQ(video->rc_override[0].start_frame, 0);
  EXPECT_EQ(video->rc_override[0].end_frame, 100);
  EXPECT_EQ(video->rc_override[0].qscale, 2);
  EXPECT_FLOAT_EQ(video->rc_override[0].quality_factor, 1.0f);
  EXPECT_EQ(video->rc_override[1].start_frame, 101);
  EXPECT_EQ(video->rc_override[1].qscale, 0);
  EXPECT_FLOAT_EQ(video->rc_override[1].quality_factor, 0.5f);

  // The bad values are too few fields, a letter, an end frame beyond int and the wrong separator.
  // SetOption accepts each one, and the error appears only when OpenOutputFile sets up the video
  // stream.
  for (const char* bad : {"0,100", "a,1,2", "0,9999999999,2", "1;2;3"}) {
    SCOPED_TRACE(bad);
    Session.SetOption("rc_override", bad);
    EXPECT_EQ(test::ErrorOf([&] { Session.OpenOutputFile(Dir.File("bad.avi"), false); }), "The video stream cannot be set up: error parsing rc_override");
  }
}

TEST_F(SessionOutputTest, VideoBitRatesStayWithTheVideoEncoder) {
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("sorenson_mp3.flv")));
  Session.SetOption("acodec", "aac");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("plain.mp4"), false), 1);
  // This is the audio encoder's bit rate when no rate option is set, kept for comparison below.
  const int64_t audioDefault = Codec(0, 1)->bit_rate;

  Session.SetOption("vb", "900000");
  // With both vb and b set, the video encoder gets the value of b, which is given last; the audio
  // encoder keeps its default.
  Session.SetOption("b", "1000000");
  Session.SetOption("acodec", "aac");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("video-rate.mp4"), false), 2);
  EXPECT_EQ(Codec(1, 0)->bit_rate, 1000000);
  EXPECT_EQ(Codec(1, 1)->bit_rate, audioDefault);

  // ab is the option that changes the audio encoder's rate.
  Session.SetOption("ab", "96000");
  Session.SetOption("acodec", "aac");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("audio-rate.mp4"), false), 3);
  EXPECT_EQ(Codec(2, 1)->bit_rate, 96000);
}

TEST_F(SessionOutputTest, EncodersAcceptWhatTheTargetsAndFormatsGiveThem) {
  // Motion JPEG from an ordinary (limited-range) source, and the SVCD scan offset.
  ASSERT_NO_THROW(Session.OpenInputFile(Fixture("h264_aac.flv")));
  Session.SetOption("vcodec", "mjpeg");
  // an=1 leaves video as the only stream, so Codec(0, 0) is the MJPEG encoder.
  Session.SetOption("an", "1");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("mjpeg.avi"), false), 1);
  AVCodecContext* mjpeg = Codec(0, 0);
  // MJPEG gets the full-range yuvj420p format even though the source is limited-range.
  EXPECT_EQ(mjpeg->pix_fmt, AV_PIX_FMT_YUVJ420P);

  // The target applies to the second output, which is opened next on the same input.
  Session.SetOption("target", "pal-svcd");
  ASSERT_EQ(Session.OpenOutputFile(Dir.File("svcd.mpg"), false), 2);
  AVCodecContext* svcd = Codec(1, 0);
  int64_t scanOffset = 0;
  ASSERT_GE(ff::av_opt_get_int(svcd->priv_data, "scan_offset", 0, &scanOffset), 0);
  EXPECT_EQ(scanOffset, 1);

  // Both encoders are opened under the codec lock to show that they accept the settings they were
  // given.
  TCodecLockGuard lock;
  EXPECT_EQ(ff::avcodec_open2(mjpeg, mjpeg->codec, nullptr), 0);
  EXPECT_EQ(ff::avcodec_open2(svcd, svcd->codec, nullptr), 0);
}

TEST_F(SessionOutputTest, HostileValuesNeverBreakTheFileSetUp) {
  // Input options come before the input opens and output options after it,
  // as a task gives them. A row is refused with its message, or accepted with
  // what its value must have become once the output is set up.
  struct TCase {
    const char* Name;
    const char* Value;
    bool ForInput;
    const char* Refusal;  // nullptr: accepted
    std::function<void()> Check;
  };
  const auto video = [this] { return Codec(0, 0); };
  const auto audio = [this] { return Codec(0, 1); };
  const auto inputVideo = [this]() -> const AVCodecContext* {
    for (const TInputStream& stream : Session.InputFile(0).Streams)
      if (stream.Codec && stream.Codec->codec_type == AVMEDIA_TYPE_VIDEO) return stream.Codec.get();
    return nullptr;
  };
  // 9223372036854 s times 1000000 still fits in int64_t, whose maximum is 9223372036854775807,
  // while 9223372036855 s does not. That is why the second ss row is refused.
  constexpr int64_t kLongestUs = 9223372036854000000;  // the longest whole number of seconds in 64-bit microseconds
  const TCase cases[] = {
      {"ss", "9223372036854", true, nullptr,
       [&] {
         // A start time given for an input becomes a negative timestamp offset of that input.
         EXPECT_EQ(Session.InputFile(0).TsOffset, -kLongestUs);
         EXPECT_EQ(Session.Options.StartTime, 0);  // spent on the input
       }},
      {"ss", "9223372036855", true, "Invalid duration specification for ss: 9223372036855", nullptr},
      {"itsoffset", "-9223372036854", true, nullptr, [&] { EXPECT_EQ(Session.InputFile(0).TsOffset, -kLongestUs); }},
      {"s", "65536x65536", false, "Invalid value \"65536x65536\" for option \"s\": the frame size is too large", nullptr},
      {"bufsize", "2000000000", false, nullptr,
       [&] {
         EXPECT_EQ(video()->rc_buffer_size, 2000000000);
         // 2000000000 times 3 would be 6000000000, which is past the int range, if it were
         // multiplied before dividing by 4.
         EXPECT_EQ(video()->rc_initial_buffer_occupancy, 1500000000);  // three quarters, without overflow
       }},
      {"dc", "-2147483648", false, nullptr, [&] { EXPECT_EQ(video()->intra_dc_precision, INT_MIN); }},
      {"lowres", "40", true, nullptr,
       [&] {
         ASSERT_NE(inputVideo(), nullptr);
         EXPECT_EQ(inputVideo()->lowres, 40);
         // 320x240 reduced 2^40 times leaves nothing, not a size from a shift that wrapped.
         EXPECT_EQ(video()->width, 0);
         EXPECT_EQ(video()->height, 0);
       }},
      {"muxdelay", "1e10", false, nullptr, [&] { EXPECT_EQ(Session.OutputFile(0).Context->max_delay, INT_MAX); }},
      {"muxpreload", "-1e10", false, nullptr,
       [&] {
         std::string preload = "none";
         for (const auto& [name, value] : Session.OutputFile(0).MuxerOptions)
           if (name == "preload") preload = value;
         // A negative preload is raised to 0 and reaches the muxer by name, as text.
         EXPECT_EQ(preload, "0");
       }},
      {"aq", "1e30", false, nullptr,
       [&] {
         // A quality too large for global_quality is held at INT_MAX, and the fixed-quality flag
         // is still set.
         EXPECT_EQ(audio()->global_quality, INT_MAX);
         EXPECT_TRUE(audio()->flags & AV_CODEC_FLAG_QSCALE);
       }},
      {"qscale", "255", false, nullptr,
       [&] {
         // qscale is scaled by 118, the quantiser-to-lambda factor, so 255 gives 30090 and also
         // sets the fixed-quality flag.
         EXPECT_EQ(video()->global_quality, 118 * 255);
         EXPECT_TRUE(video()->flags & AV_CODEC_FLAG_QSCALE);
       }},
      {"aspect", "1e30", false, nullptr, [&] { EXPECT_EQ(Session.Options.FrameAspectRatio, 1e30f); }},
      {"r", "1000000/1", false, nullptr,
       [&] {
         // A rate of 1000000/1 becomes a time base of 1/1000000.
         EXPECT_EQ(video()->time_base.num, 1);
         EXPECT_EQ(video()->time_base.den, 1000000);
       }},
  };
  const std::string input = Fixture("sorenson_mp3.flv");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value);
    Session.Reset();
    // Output options need the input to be open first. Input options are set first, and the input
    // is opened after them.
    if (!c.ForInput) {
      ASSERT_NO_THROW(Session.OpenInputFile(input));
    }
    std::string failure;
    try {
      Session.SetOption(c.Name, c.Value);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (c.Refusal) {
      EXPECT_EQ(failure, c.Refusal);
      continue;
    }
    EXPECT_EQ(failure, "");
    // An unexpected refusal has already been reported above, so the set-up steps are skipped for
    // it.
    if (!failure.empty()) continue;
    if (c.ForInput) {
      ASSERT_NO_THROW(Session.OpenInputFile(input));
    }
    ASSERT_EQ(Session.OpenOutputFile(Dir.File("hostile.avi"), false), 1);
    // The source's video and audio streams must both survive each accepted value.
    ASSERT_EQ(Session.OutputFile(0).Streams.size(), 2u);
    c.Check();
  }
}

TEST_F(SessionOutputTest, NamedPipesAndFoldersAreNoInputs) {
  const std::string pipe = Dir.File("pipe.flv");
  // Makes a named pipe with a media extension, so only the file type can decide the refusal.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(test::ErrorOf([&] { Session.OpenInputFile(pipe); }), pipe + ": Not a regular file");  // and does not wait for a writer
  // A folder is refused as well; no particular message is checked.
  EXPECT_THROW(Session.OpenInputFile(Dir.Dir()), FFmpegException);
}

}  // namespace
}  // namespace trevalo
