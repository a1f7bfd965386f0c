// The option entry point: every option reaches its own field and nothing
// else, defaults come back with Reset, bad values fail with their messages,
// and unknown names reach the codec, format and scaler templates.
#include <cstdint>
#include <functional>
#include <string>

#include "setup/OptionTestSupport.h"
#include "base/Exceptions.h"

namespace trevalo::testing {
namespace {

// Builds a comma-separated run of Count integers from First upward; for example, Numbers(3, 5)
// gives "5,6,7", and a Count of 64 fills the matrix options.
std::string Numbers(int Count, int First = 1) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += (i ? "," : "") + std::to_string(First + i);
  return text;
}

// Returns the state a reset session is expected to hold: a default-built TOptionState plus
// InputTsScales sized to Capacity() times kMaxStreams and filled with 0. The defaults cannot know
// the session's capacity, which is why this one field is set here.
TOptionState FreshState(const TCustomFFmpeg& Session) {
  TOptionState state;
  // The cast makes the product a size_t multiplication rather than an int one.
  state.InputTsScales.assign(static_cast<size_t>(Session.Capacity()) * kMaxStreams, 0.0);
  return state;
}

// One option name and value, with a lambda that turns a fresh state into the state SetOption
// should leave behind.
struct TFieldCase {
  const char* Name;
  std::string Value;
  std::function<void(TOptionState&)> Expect;  // the change from the defaults
};

// One row per option name that writes the option state: the option must
// change exactly the expected fields.
const TFieldCase kFieldCases[] = {
    {"fs", "5000000000", [](TOptionState& s) { s.LimitFileSize = 5000000000LL; }},
    {"fs", "1M", [](TOptionState& s) { s.LimitFileSize = 1000000; }},  // the suffixes of bit rates
    {"fs", "1e3", [](TOptionState& s) { s.LimitFileSize = 1000; }},
    {"dframes", "7", [](TOptionState& s) { s.MaxFrames[miData] = 7; }},
    {"vframes", "8", [](TOptionState& s) { s.MaxFrames[miVideo] = 8; }},
    {"aframes", "9", [](TOptionState& s) { s.MaxFrames[miAudio] = 9; }},
    {"dump", "1", [](TOptionState& s) { s.PacketDump = true; }},
    {"dump", "0", [](TOptionState&) {}},
    {"hex", "", [](TOptionState& s) { s.HexDump = true; }},
    {"re", "yes", [](TOptionState& s) { s.RateEmulation = true; }},
    {"loop_input", "1", [](TOptionState& s) { s.LoopInput = true; }},
    {"loop_output", "3", [](TOptionState& s) { s.LoopOutput = 3; }},
    {"v", "-1", [](TOptionState& s) { s.Verbose = -1; }},
    {"vsync", "2", [](TOptionState& s) { s.VideoSyncMethod = 2; }},
    {"async", "1", [](TOptionState& s) { s.AudioSyncMethod = 1; }},
    {"adrift_threshold", "0.25", [](TOptionState& s) { s.AudioDriftThreshold = 0.25f; }},
    {"vglobal", "3", [](TOptionState& s) { s.VideoGlobalHeader = 3; }},
    {"copyts", "0", [](TOptionState& s) { s.CopyTimestamps = true; }},
    {"shortest", "1", [](TOptionState& s) { s.Shortest = true; }},
    {"dts_delta_threshold", "2.5", [](TOptionState& s) { s.DtsDeltaThreshold = 2.5f; }},
    {"programid", "-5", [](TOptionState& s) { s.ProgramId = -5; }},
    {"xerror", "0", [](TOptionState& s) { s.ExitOnError = true; }},
    {"copyinkf", "1", [](TOptionState& s) { s.CopyInitialNonKeyframes = 1; }},
    {"intra", "1", [](TOptionState& s) { s.IntraOnly = true; }},
    {"vn", "", [](TOptionState& s) { s.VideoDisable = true; }},
    {"vn", "0", [](TOptionState&) {}},
    {"vdt", "48", [](TOptionState& s) { s.VideoDiscard = 48; }},
    {"rc_override", "0,100,2", [](TOptionState& s) { s.VideoRcOverride = "0,100,2"; }},
    {"me_threshold", "4", [](TOptionState& s) { s.MeThreshold = 4; }},
    {"sameq", "1", [](TOptionState& s) { s.SameQuality = true; }},
    {"passlogfile", "/tmp/pass", [](TOptionState& s) { s.PassLogFilePrefix = "/tmp/pass"; }},
    {"deinterlace", "1", [](TOptionState& s) { s.Deinterlace = true; }},
    {"psnr", "1", [](TOptionState& s) { s.Psnr = true; }},
    {"vstats_file", "/tmp/v.log", [](TOptionState& s) { s.VstatsFileName = "/tmp/v.log"; }},
    {"top", "0", [](TOptionState& s) { s.TopFieldFirst = 0; }},
    {"dc", "10", [](TOptionState& s) { s.IntraDcPrecision = 10; }},
    {"vlang", "eng", [](TOptionState& s) { s.VideoLanguage = "eng"; }},
    {"qphist", "1", [](TOptionState& s) { s.QpHistogram = true; }},
    {"force_fps", "1", [](TOptionState& s) { s.ForceFps = true; }},
    {"aq", "3.5", [](TOptionState& s) { s.AudioQScale = 3.5f; }},
    {"an", "1", [](TOptionState& s) { s.AudioDisable = true; }},
    {"vol", "0", [](TOptionState& s) { s.AudioVolume = 0; }},
    {"alang", "ger", [](TOptionState& s) { s.AudioLanguage = "ger"; }},
    {"sn", "1", [](TOptionState& s) { s.SubtitleDisable = true; }},
    {"slang", "fre", [](TOptionState& s) { s.SubtitleLanguage = "fre"; }},
    {"vc", "2", [](TOptionState& s) { s.VideoChannel = 2; }},
    {"tvstd", "PAL", [](TOptionState& s) { s.VideoStandard = "PAL"; }},
    {"isync", "1", [](TOptionState& s) { s.InputSync = true; }},
    {"muxdelay", "0.3", [](TOptionState& s) { s.MuxMaxDelay = 0.3f; }},
    {"muxpreload", "-1", [](TOptionState& s) { s.MuxPreload = -1.0f; }},
    {"f", "flv", [](TOptionState& s) { s.ForcedFormatName = "flv"; }},
    {"ss", "1.5", [](TOptionState& s) { s.StartTime = 1500000; }},
    {"itsoffset", "-2", [](TOptionState& s) { s.InputTsOffset = -2000000; }},
    {"t", "00:01:30", [](TOptionState& s) { s.RecordingTime = 90000000; }},
    {"timestamp", "1970-01-01T00:00:10.6Z", [](TOptionState& s) { s.RecordTimestamp = 11; }},
    {"qscale", "255", [](TOptionState& s) { s.VideoQScale = 255.0f; }},
    {"pass", "2", [](TOptionState& s) { s.PassNumber = 2; }},
    {"r", "ntsc", [](TOptionState& s) { s.FrameRate = {30000, 1001}; }},
    {"s", "vga", [](TOptionState& s) { s.FrameWidth = 640, s.FrameHeight = 480; }},
    {"aspect", "16:9", [](TOptionState& s) { s.FrameAspectRatio = 16.0f / 9.0f; }},
    {"ar", "22050", [](TOptionState& s) { s.AudioSampleRate = 22050; }},
    {"ar", "0", [](TOptionState&) {}},
    {"ac", "1", [](TOptionState& s) { s.AudioChannels = 1; }},
    {"ac", "0", [](TOptionState&) {}},  // 0 keeps the input's channel count
    {"vcodec", "mpeg4", [](TOptionState& s) { s.VideoCodecName = "mpeg4"; }},
    {"acodec", "copy", [](TOptionState& s) { s.AudioStreamCopy = 1; }},
    {"scodec", "mov_text", [](TOptionState& s) { s.SubtitleCodecName = "mov_text"; }},
    {"vtag", "XVID", [](TOptionState& s) { s.VideoCodecTag = 0x44495658; }},
    {"atag", "mp4a", [](TOptionState& s) { s.AudioCodecTag = 0x6134706d; }},
    {"stag", "tx3g", [](TOptionState& s) { s.SubtitleCodecTag = 0x67337874; }},
    {"vf", "scale=320:240", [](TOptionState& s) { s.VideoFilters = "scale=320:240"; }},
    {"vfilters", "hflip", [](TOptionState& s) { s.VideoFilters = "hflip"; }},
    {"vf", "", [](TOptionState&) {}},
    {"pix_fmt", "yuv420p", [](TOptionState& s) { s.FramePixelFormat = AV_PIX_FMT_YUV420P; }},
    {"sample_fmt", "s16", [](TOptionState& s) { s.AudioSampleFormat = AV_SAMPLE_FMT_S16; }},
    {"sample_fmt", "bogus", [](TOptionState&) {}},  // not checked: -1 is "not set"
    {"metadata", "title=A=B", [](TOptionState& s) { s.Metadata = {{"title", "A=B"}}; }},
    {"map", "0.1", [](TOptionState& s) { s.StreamMaps = {{0, 1, 0, 1}}; }},
    {"map_meta_data", "1:0", [](TOptionState& s) { s.MetaDataMaps = {{1, 0}}; }},
    {"streamid", "1:300", [](TOptionState& s) { s.StreamIdMap[1] = 300; }},
    {"itsscale", "1:2.5", [](TOptionState& s) { s.InputTsScales[1] = 2.5; }},
    {"vbsf", "h264_mp4toannexb", [](TOptionState& s) { s.VideoBitstreamFilters = {"h264_mp4toannexb"}; }},
    {"absf", "aac_adtstoasc", [](TOptionState& s) { s.AudioBitstreamFilters = {"aac_adtstoasc"}; }},
    {"sbsf", "null", [](TOptionState& s) { s.SubtitleBitstreamFilters = {"null"}; }},
    {"intra_matrix", Numbers(64),
     [](TOptionState& s) {
       // The expected matrix holds 1 to 64 in order, the values Numbers(64) writes; emplace first
       // turns the empty optional into a set one.
       s.IntraMatrix.emplace();
       for (int i = 0; i < 64; ++i) (*s.IntraMatrix)[i] = static_cast<uint16_t>(i + 1);
     }},
    {"inter_matrix", Numbers(64, 100),
     [](TOptionState& s) {
       // inter_matrix text starts at 100, so the expected entries run from 100 to 163.
       s.InterMatrix.emplace();
       for (int i = 0; i < 64; ++i) (*s.InterMatrix)[i] = static_cast<uint16_t>(i + 100);
     }},
};

// Compares the whole option state, not one field, so a setter that also writes a neighbouring
// field fails here. The rows show the parsing rules: "fs 1M" gives 1000000 bytes, "copyts 0" and
// "xerror 0" still set their flags, "dump 0" and "vn 0" leave theirs off, and "ac 0" or "ar 0"
// keep the default.
TEST_F(SessionOptionTest, EachOptionChangesItsOwnFieldOnly) {
  for (const auto& c : kFieldCases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value);
    // Reset before each row so a value set by the previous row cannot survive into the comparison.
    Session.Reset();
    TOptionState expected = FreshState(Session);
    // Applies the row's expected change to the fresh defaults.
    c.Expect(expected);
    ASSERT_NO_THROW(Session.SetOption(c.Name, c.Value));
    EXPECT_TRUE(Session.Options == expected);
  }
}

TEST_F(SessionOptionTest, RecordingTimeAlsoBecomesTheTotalDuration) {
  // -t 90 is stored in microseconds as 90000000, both as the recording limit and as the total
  // duration the session reports.
  Session.SetOption("t", "90");
  EXPECT_EQ(Session.Options.RecordingTime, 90000000);
  EXPECT_EQ(Session.TotalDuration(), 90000000);
}

TEST_F(SessionOptionTest, DefaultsAfterReset) {
  const TOptionState& o = Session.Options;
  EXPECT_EQ(o.AudioSampleRate, 44100);
  EXPECT_EQ(o.AudioChannels, 2);
  // -99999 is the value AudioQScale holds until aq sets it.
  EXPECT_EQ(o.AudioQScale, -99999.0f);
  EXPECT_EQ(o.AudioVolume, 256);
  EXPECT_EQ(o.IntraDcPrecision, 8);
  EXPECT_EQ(o.TopFieldFirst, -1);
  EXPECT_EQ(o.LoopOutput, -1);
  EXPECT_EQ(o.VideoSyncMethod, -1);
  EXPECT_EQ(o.MuxPreload, 0.5f);
  EXPECT_EQ(o.MuxMaxDelay, 0.7f);
  EXPECT_EQ(o.AudioDriftThreshold, 0.1f);
  EXPECT_EQ(o.DtsDeltaThreshold, 10.0f);
  // The recording time starts at the largest int64 value, and each MaxFrames entry starts at the
  // largest int.
  EXPECT_EQ(o.RecordingTime, INT64_MAX);
  for (int limit : o.MaxFrames) EXPECT_EQ(limit, 2147483647);
  EXPECT_EQ(o.Verbose, 1);
  EXPECT_EQ(o.ThreadCount, 0);  // automatic: the codecs share the cores
  EXPECT_EQ(o.SwsFlags, 4);
  EXPECT_EQ(o.FramePixelFormat, -1);
  EXPECT_EQ(o.AudioSampleFormat, -1);
  // 20 is this session's capacity, the same count FreshState multiplies by kMaxStreams.
  EXPECT_EQ(o.InputTsScales.size(), 20u * kMaxStreams);

  // Whatever a task set, the next Reset brings the defaults and fresh templates back.
  for (const auto& c : kFieldCases) Session.SetOption(c.Name, c.Value);
  ASSERT_TRUE(Session.SetCodecOption("g", "30"));
  Session.Reset();
  EXPECT_TRUE(Session.Options == FreshState(Session));
  EXPECT_TRUE(Session.OptionContexts.OptionNames.empty());
  // The video template's group size is back at its default of 12 after "g" had set it to 30.
  EXPECT_EQ(CodecTemplate(miVideo)->gop_size, 12);
}

struct TBadValueCase {
  const char* Name;
  std::string Value;
  std::string Message;
};

// Each row gives the exact text FailureOf reports. The integer parser rejects fractions and values
// beyond int, while the floating parser rejects overflow such as 1e400 and also nan. Some options
// state their range: qscale must lie in (0, 255], threads from 0 to 64, and pass must be 1 or 2.
// The pad options are refused outright and point to the pad filter, and the new-stream options
// need an output file first.
TEST_F(SessionOptionTest, BadValuesFailWithTheirMessages) {
  const TBadValueCase cases[] = {
      {"ar", "abc", "'abc' is not a valid integer value"},
      {"vol", "", "'' is not a valid integer value"},
      {"v", "1.5", "'1.5' is not a valid integer value"},
      {"vframes", "99999999999", "'99999999999' is not a valid integer value"},
      {"fs", "abc", "Invalid value \"abc\" for option \"fs\": give a size in bytes, such as 5000000 or 5M"},
      {"fs", "-1", "Invalid value \"-1\" for option \"fs\": give a size in bytes, such as 5000000 or 5M"},
      {"fs", "1Mx", "Invalid value \"1Mx\" for option \"fs\": give a size in bytes, such as 5000000 or 5M"},
      {"ar", "-44100", "Invalid value \"-44100\" for option \"ar\": a sample rate must not be negative"},
      {"ac", "-1", "Invalid value \"-1\" for option \"ac\": a channel count must not be negative"},
      {"croptop", "-10", "Invalid value \"-10\" for option \"croptop\": a crop band must not be negative"},
      {"cropright", "-1", "Invalid value \"-1\" for option \"cropright\": a crop band must not be negative"},
      {"b", "fast", "Invalid value \"fast\" for option \"b\": give bits per second from 0 up, such as 128000 or 128k"},
      {"b", "-100000",
       "Invalid value \"-100000\" for option \"b\": give bits per second from 0 up, such as 128000 or 128k"},
      {"ab", "99999999999",
       "Invalid value \"99999999999\" for option \"ab\": a bit rate must not exceed 2147483647 bit/s"},
      {"s", "99999x99999", "Invalid value \"99999x99999\" for option \"s\": the frame size is too large"},
      {"g", "abc", "Invalid value \"abc\" for option \"g\""},
      {"map", "0:-1", "Stream map \"0:-1\" asks for input stream #0.-1, which cannot exist"},
      {"map", "-1:0", "Stream map \"-1:0\" asks for input stream #-1.0, but there is no input file #-1 (the task has 0 input files)"},
      {"aq", "x", "'x' is not a valid floating point value"},
      {"muxdelay", "1e400", "'1e400' is not a valid floating point value"},
      {"muxpreload", "nan", "'nan' is not a valid floating point value"},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "256", "qscale must be > 0.0 and <= 255"},
      {"qscale", "-1", "qscale must be > 0.0 and <= 255"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"threads", "two", "'two' is not a valid integer value"},
      {"threads", "-1", "Invalid value -1 for option \"threads\": it must be from 0 (automatic) to 64"},
      {"threads", "99999", "Invalid value 99999 for option \"threads\": it must be from 0 (automatic) to 64"},
      {"padtop", "10", "Please use vfilters=pad"},
      {"padcolor", "000000", "Please use vfilters=pad"},
      {"r", "abc", "Incorrect frame rate"},
      {"r", "-25", "Incorrect frame rate"},
      {"s", "abc", "Incorrect frame size"},
      {"s", "0x0", "Incorrect frame size"},
      {"aspect", "4:0", "Incorrect aspect ratio specification."},
      {"pix_fmt", "nonsense", "Unknown pixel format requested: nonsense"},
      {"metadata", "title", "Missing ="},
      {"t", "abc", "Invalid duration specification for t: abc"},
      {"ss", "", "Invalid duration specification for ss: "},
      {"timestamp", "yesterday", "Invalid date specification for timestamp: yesterday"},
      {"vbsf", "nosuchfilter", "Unknown bitstream filter nosuchfilter"},
      {"loglevel", "loud", "'loud' is not a valid integer value"},
      {"newvideo", "", "At least one output file must be specified"},
      {"newaudio", "", "At least one output file must be specified"},
      {"newsubtitle", "", "At least one output file must be specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Value);
    EXPECT_EQ(FailureOf(c.Name, c.Value), c.Message);
  }
}

TEST_F(SessionOptionTest, FailuresAreEngineExceptions) {
  // The component reports these messages; other exception types would lose them.
  EXPECT_THROW(Session.SetOption("ac", "two"), FFmpegException);
  EXPECT_THROW(Session.SetOption("loglevel", ""), FFmpegException);
  // Three characters are refused for a tag, where the XVID row in the table gives four.
  EXPECT_THROW(Session.SetOption("vtag", "XVI"), FFmpegException);
}

TEST_F(SessionOptionTest, VideoHooksAreRefusedWithTheHookText) {
  const std::string message = FailureOf("vhook", "libdrawtext.so|-f|font.ttf");
  // rfind with position 0 matches only at the start, so this checks a prefix and lets more text
  // follow the hook value.
  EXPECT_EQ(message.rfind("Failed to add video hook function: libdrawtext.so|-f|font.ttf", 0), 0u) << message;
  // A refused hook leaves UseVideoHooks off.
  EXPECT_FALSE(Session.Options.UseVideoHooks);
}

TEST_F(SessionOptionTest, NoticeOptionsOnlyLog) {
  // Each of these names only logs one info line naming it; the value is ignored and the state
  // stays at the defaults.
  for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y",
                           "benchmark"}) {
    SCOPED_TRACE(name);
    Log.Clear();
    Session.SetOption(name, "anything");
    EXPECT_EQ(Log.Count(llInfo, std::string("Do nothing: option - ") + name), 1);
    EXPECT_TRUE(Session.Options == FreshState(Session));
  }
  // timelimit logs a warning instead of a notice, but it also changes nothing.
  Session.SetOption("timelimit", "10");
  EXPECT_EQ(Log.Count(llWarning, "Warning: -timelimit is not implemented, the option is ignored"), 1);
  EXPECT_TRUE(Session.Options == FreshState(Session));
}

TEST_F(SessionOptionTest, PgmyuvBecomesImage2WithANotice) {
  // pgmyuv is replaced by image2 and also sets PgmyuvCompatibility.
  Session.SetOption("f", "pgmyuv");
  EXPECT_EQ(Session.Options.ForcedFormatName, "image2");
  EXPECT_TRUE(Session.Options.PgmyuvCompatibility);
  EXPECT_EQ(Log.Count(llInfo, "pgmyuv format is deprecated, use image2"), 1);
  // An empty -f afterwards keeps the forced format, so an empty name does not clear it.
  Session.SetOption("f", "");
  EXPECT_EQ(Session.Options.ForcedFormatName, "image2");
}

TEST_F(SessionOptionTest, LogLevelGoesToTheLogger) {
  Session.SetOption("loglevel", "debug");
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llDebug);
  // The level may be given as a name or a number; 24 is the library's number for its warning
  // level.
  Session.SetOption("loglevel", "24");
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llWarning);
}

TEST_F(SessionOptionTest, DirectSettersIgnoreTheirNotSetValues) {
  // -1, 0, -1 and an empty string are what these setters treat as not set, so the state must still
  // match the defaults afterwards.
  Session.SetProgramId(-1);
  Session.SetAudioVolume(-1);
  Session.SetMuxMaxDelay(0);
  Session.SetMuxPreload(-1);
  Session.SetForcedFormat("");
  EXPECT_TRUE(Session.Options == FreshState(Session));

  Session.SetProgramId(3);
  // 0 is a real volume and is stored, unlike the -1 above.
  Session.SetAudioVolume(0);
  Session.SetMuxMaxDelay(0.25f);
  Session.SetMuxPreload(0.44f);
  // -1 is stored here as a sync method, unlike the -1 passed to SetProgramId.
  Session.SetAudioSyncMethod(-1);
  Session.SetVideoSyncMethod(2);
  EXPECT_EQ(Session.Options.ProgramId, 3);
  EXPECT_EQ(Session.Options.AudioVolume, 0);
  EXPECT_EQ(Session.Options.MuxMaxDelay, 0.25f);
  EXPECT_EQ(Session.Options.MuxPreload, 0.44f);
  EXPECT_EQ(Session.Options.AudioSyncMethod, -1);
  EXPECT_EQ(Session.Options.VideoSyncMethod, 2);
}

// ---------------------------------------------------------------------------
// Names the table does not know: the generic codec, format and scaler setter.

int64_t IntOption(void* Object, const char* Name) {
  // Starts from -12345 so a failed read shows that value as well as failing EXPECT_GE;
  // av_opt_get_int returns a negative code when the option cannot be read.
  int64_t value = -12345;
  EXPECT_GE(ff::av_opt_get_int(Object, Name, 0, &value), 0) << Name;
  return value;
}

// Which templates an option reaches depends on its media kind: the data and attachment templates
// take every option, the others only their own kind.
TEST_F(SessionOptionTest, CodecOptionsReachTheTemplatesOfTheirMediaKinds) {
  // "g" is a video option: the video template and the templates that take every option.
  Session.SetOption("g", "25");
  EXPECT_EQ(CodecTemplate(miVideo)->gop_size, 25);
  EXPECT_EQ(CodecTemplate(miData)->gop_size, 25);
  EXPECT_EQ(AttachmentTemplate()->gop_size, 25);
  EXPECT_EQ(CodecTemplate(miAudio)->gop_size, 12);
  EXPECT_EQ(CodecTemplate(miSubtitle)->gop_size, 12);

  // "b" and "vb" are the video bit rate, "ab" the audio one: each reaches only its own kind.
  const int64_t audioDefault = CodecTemplate(miAudio)->bit_rate;
  Session.SetOption("b", "800000");
  EXPECT_EQ(CodecTemplate(miVideo)->bit_rate, 800000);
  EXPECT_EQ(CodecTemplate(miAudio)->bit_rate, audioDefault);
  Session.SetOption("ab", "64000");
  EXPECT_EQ(CodecTemplate(miAudio)->bit_rate, 64000);
  EXPECT_EQ(CodecTemplate(miVideo)->bit_rate, 800000);
  Session.SetOption("vb", "1200000");
  EXPECT_EQ(CodecTemplate(miVideo)->bit_rate, 1200000);
  EXPECT_EQ(CodecTemplate(miAudio)->bit_rate, 64000);
  // SetLibraryOption takes the number directly, and abt lands in the audio template's
  // bit_rate_tolerance.
  ASSERT_NO_THROW(Session.SetLibraryOption("abt", int64_t{5000}));
  EXPECT_EQ(CodecTemplate(miAudio)->bit_rate_tolerance, 5000);

  // Flags keep their named syntax.
  Session.SetOption("flags", "+qscale");
  EXPECT_TRUE(CodecTemplate(miVideo)->flags & AV_CODEC_FLAG_QSCALE);

  // Format and scaler options, only when no codec option has the name.
  Session.SetOption("packetsize", "2324");
  EXPECT_EQ(Session.OptionContexts.FormatTemplate->packet_size, 2324u);
  Session.SetOption("sws_flags", "bilinear");
  EXPECT_EQ(IntOption(Session.OptionContexts.ScalerTemplate.get(), "sws_flags"), SWS_BILINEAR);

  // The names that the library records, in the order accepted: the library has an "ab"
  // of its own, while "vb" and "abt" are known by their short names "b" and "bt".
  const std::vector<std::string> names{"g", "b", "ab", "b", "bt", "flags", "packetsize", "sws_flags"};
  // The list keeps repeats: "b" appears twice, once for -b and once for -vb.
  EXPECT_EQ(Session.OptionContexts.OptionNames, names);
}

TEST_F(SessionOptionTest, EmptyCodecOptionsChangeNothing) {
  // An empty value for a known codec option is accepted and does nothing.
  EXPECT_NO_THROW(Session.SetOption("g", ""));
  // SetCodecOption returns false for a blank value, a blank name and a name no context knows, and,
  // as the log check below shows, it logs nothing.
  EXPECT_FALSE(Session.SetCodecOption("g", " \t"));
  EXPECT_FALSE(Session.SetCodecOption("  ", "1"));
  EXPECT_FALSE(Session.SetCodecOption("foo", "1"));
  EXPECT_TRUE(Session.OptionContexts.OptionNames.empty());
  EXPECT_EQ(CodecTemplate(miVideo)->gop_size, 12);
  EXPECT_TRUE(Log.Lines().empty());
  // Unlike SetOption with an unknown name, these refusals leave no task warning.
  EXPECT_TRUE(Session.Warnings().empty());
}

// A name that neither the table nor any library context knows is no error,
// but it is never dropped without a word: the line is logged as a warning and
// becomes a warning of the task.
TEST_F(SessionOptionTest, UnknownNamesAreReportedWithTheirLine) {
  // Each row gives the line the warning quotes: name and value joined by "=" with their blanks
  // kept, or the name alone when the value is empty. Names with a stream specifier, such as b:v,
  // are unknown too.
  const struct {
    const char* Name;
    const char* Value;
    const char* Line;
  } cases[] = {
      {"title", "My film", "title=My film"},
      {"b:v", "500k", "b:v=500k"},
      {"c:v", "mpeg4", "c:v=mpeg4"},
      {" t ", " 3", " t = 3"},
      {"foo", "", "foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    Session.Reset();
    Log.Clear();
    // The state is copied before the call to show that the unknown name changes nothing.
    const TOptionState before = Session.Options;
    EXPECT_NO_THROW(Session.SetOption(c.Name, c.Value));
    EXPECT_TRUE(Session.Options == before);
    const std::string text = std::string("The option line \"") + c.Line + "\" was ignored: no option is named \"" +
                             c.Name + "\".";
    EXPECT_EQ(Log.Count(llWarning, text), 1);
    // The same text goes to the log once and becomes the task's only warning.
    EXPECT_EQ(Session.Warnings(), std::vector<std::string>{text});
  }
  // An empty line names nothing; library options of every kind are known.
  Session.Reset();
  // An empty name produces no warning.
  Session.SetOption("", "");
  // KnowsLibraryOption answers for codec, format and scaler names alike.
  for (const char* known : {"g", "packetsize", "sws_flags", "ab", "preset", "muxrate"})
    EXPECT_TRUE(Session.KnowsLibraryOption(known)) << known;
  EXPECT_TRUE(Session.Warnings().empty());
}

TEST_F(SessionOptionTest, ABadCodecOptionValueFailsAndChangesNothing) {
  // Through SetOption a bad value throws, while SetCodecOption returns false instead. Both calls
  // log the error, hence the count of 2.
  EXPECT_EQ(FailureOf("g", "abc"), "Invalid value \"abc\" for option \"g\"");
  EXPECT_FALSE(Session.SetCodecOption("g", "abc"));  // presets and targets give their own messages
  EXPECT_EQ(Log.Count(llError, "Invalid value \"abc\" for option \"g\""), 2);
  // Neither failure changes the template or records the name.
  EXPECT_EQ(CodecTemplate(miVideo)->gop_size, 12);
  EXPECT_TRUE(Session.OptionContexts.OptionNames.empty());
}

TEST_F(SessionOptionTest, ADebugCodecOptionRaisesTheLogLevel) {
  // Setting the debug codec option also moves the logger to debug level.
  ASSERT_TRUE(Session.SetCodecOption("debug", "pict"));
  EXPECT_EQ(TFFLogger::Get().LogLevel(), llDebug);
}

// CopyRecordedOptions copies from a template to a target only those recorded options whose library
// flags match the mask it is given.
TEST_F(SessionOptionTest, CopyRecordedOptionsHonoursTheFlags) {
  Session.SetOption("g", "30");
  Session.SetOption("b", "123456");
  Session.SetOption("ab", "64000");
  Session.SetOption("packetsize", "1000");
  Session.SetOption("flags", "+qscale+gray");

  TCodecContextPtr video(ff::avcodec_alloc_context3(nullptr));
  TCodecContextPtr audio(ff::avcodec_alloc_context3(nullptr));
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(nullptr));
  TFormatContextPtr format(ff::avformat_alloc_context());
  // The contexts are freshly allocated, so any changed field must come from the copy.
  ASSERT_TRUE(video && audio && decoder && format);

  Session.CopyRecordedOptions(video.get(), CodecTemplate(miVideo), AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  EXPECT_EQ(video->gop_size, 30);
  EXPECT_EQ(video->bit_rate, 123456);
  // Both flags named in "+qscale+gray" arrive together.
  EXPECT_EQ(video->flags, AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GRAY);

  Session.CopyRecordedOptions(audio.get(), CodecTemplate(miAudio), AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
  EXPECT_EQ(audio->bit_rate, 64000);
  EXPECT_EQ(audio->gop_size, 12);  // a video-only option stays behind

  // "g" and "b" are encoding options: a decoder gets neither.
  Session.CopyRecordedOptions(decoder.get(), CodecTemplate(miVideo), AV_OPT_FLAG_DECODING_PARAM);
  EXPECT_EQ(decoder->gop_size, 12);
  // The decoder's bit rate is only expected to differ from the encoding value, since its own
  // default is not checked.
  EXPECT_NE(decoder->bit_rate, 123456);

  Session.CopyRecordedOptions(format.get(), Session.OptionContexts.FormatTemplate.get(), AV_OPT_FLAG_ENCODING_PARAM);
  // packet_size is an encoding option of the format, so the format context receives it.
  EXPECT_EQ(format->packet_size, 1000u);
}

}  // namespace
}  // namespace trevalo::testing
