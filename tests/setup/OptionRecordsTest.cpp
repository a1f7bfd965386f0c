#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/TestSupport.h"
#include "engine/FFmpeg.h"
#include "ffmpeg/FFmpegApi.h"
#include "setup/OptionApply.h"

namespace trevalo {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

Lines Parse(const std::string& text) {
  Lines result;
  for (const auto& line : ParseExtOptions(text)) result.emplace_back(line.Name, line.Value);
  return result;
}

TEST(ExtOptionsTest, LineRules) {
  const struct {
    const char* Text;
    Lines Expected;
  } cases[] = {
      {"acodec=mp2<CRLF>newaudio=", {{"acodec", "mp2"}, {"newaudio", ""}}},
      {"a=1\r\nb=2\rc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"a=1<crlf>b=2", {{"a", "1<crlf>b=2"}}},               // only the exact case breaks a line
      {"VCodec=MPEG4", {{"vcodec", "MPEG4"}}},                // names are lower-cased, values keep their case
      {"deinterlace", {{"deinterlace", ""}}},                 // no "=": a name with an empty value
      {"vfilters=scale=320:240", {{"vfilters", "scale=320:240"}}},  // only the first "=" splits
      {"  title= Two  Words ", {{"title", " Two  Words"}}},  // the whole text is trimmed, the parts are not
      {"", {}},
      {"\r\n \n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text), c.Expected) << c.Text;
}

TEST(StreamDefaultsTest, LaterStreamsTakeTheirLinesInOrderThenTheFirstStreamsSetting) {
  TStreamDefaults defaults;
  defaults.AudioCodec = "libmp3lame";
  defaults.StreamLines = {{"acodec", "mp2"}, {"vf", "scale=320:240"}, {"acodec", "ac3"}};
  EXPECT_EQ(defaults.TakeNext("ACODEC"), "");  // names compare exactly
  EXPECT_EQ(defaults.TakeNext("acodec"), "mp2");
  EXPECT_EQ(defaults.TakeNext("acodec"), "ac3");
  EXPECT_EQ(defaults.TakeNext("acodec"), "libmp3lame");
  EXPECT_EQ(defaults.TakeNext("vf"), "scale=320:240");
  EXPECT_EQ(defaults.TakeNext("vf"), "");
  EXPECT_EQ(defaults.FirstStream("g"), nullptr);
}

class ApplyOutputOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    Session.Reset();
  }
  TCustomFFmpeg Session{20};
};

TEST_F(ApplyOutputOptionsTest, ExtraLinesBecomeFirstStreamDefaultsAndStreamLines) {
  TOutputOptions options;
  options.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=<CRLF>vfilters=scale=320:240";
  TStreamDefaults defaults;
  ApplyOutputOptions(Session, options, defaults);
  EXPECT_EQ(defaults.AudioCodec, "mp2");
  EXPECT_EQ(defaults.VideoFilters, "scale=320:240");
  Lines lines;
  for (const auto& line : defaults.StreamLines) lines.emplace_back(line.Name, line.Value);
  EXPECT_EQ(lines, (Lines{{"acodec", "mp2"}, {"acodec", "ac3"}, {"vf", "scale=320:240"}}));

  // A typed field wins over the extra lines as the first stream's setting.
  options.AudioCodec = "libmp3lame";
  TStreamDefaults typed;
  ApplyOutputOptions(Session, options, typed);
  EXPECT_EQ(typed.AudioCodec, "libmp3lame");
}

TEST_F(ApplyOutputOptionsTest, TypedFieldsReachTheSession) {
  TOutputOptions options;
  options.AudioVolume = 0;     // 0 is a value
  options.AudioChannels = 0;   // 0 leaves the channel count alone
  options.Duration = 5000000;
  options.StartTime = 1500000;
  options.Info.Title = "Title";
  options.Info.Year = 2010;
  TStreamDefaults defaults;
  Session.Options.AudioVolume = 100;
  ApplyOutputOptions(Session, options, defaults);
  EXPECT_EQ(Session.Options.RecordingTime, 5000000);
  EXPECT_EQ(Session.TotalDuration(), 5000000);
  EXPECT_EQ(Session.Options.StartTime, 1500000);
  EXPECT_EQ(Session.Options.AudioChannels, 2);
  EXPECT_EQ(Session.Options.Metadata,
            (std::vector<std::pair<std::string, std::string>>{{"year", "2010"}, {"title", "Title"}}));
  EXPECT_EQ(Session.Options.RecordTimestamp, 0);  // Info.Timestamp -1: none recorded
}

TEST_F(ApplyOutputOptionsTest, TagsMustBeFourCharacters) {
  TOutputOptions options;
  options.VideoTag = "DIVX5";
  TStreamDefaults defaults;
  try {
    ApplyOutputOptions(Session, options, defaults);
    FAIL() << "a five-character tag was accepted";
  } catch (const FFmpegException& e) {  // an option error, not an assertion
    EXPECT_EQ(std::string(e.what()).rfind("video tag parameter must be 4 chars", 0), 0u) << e.what();
  }
}

// The typed fields of the output record that mean "nothing asked" at their
// defaults must leave what an extra line (of either record) set; a typed field
// that was set still wins.
TEST_F(ApplyOutputOptionsTest, TypedFieldsAtTheirDefaultsLeaveTheExtraLines) {
  const struct {
    const char* Line;
    void (*Typed)(TOutputOptions&);  // null: the typed fields keep their defaults
    bool (*Check)(const TOptionState&);
  } cases[] = {
      {"vsync=1", nullptr, [](const TOptionState& s) { return s.VideoSyncMethod == 1; }},
      {"async=1", nullptr, [](const TOptionState& s) { return s.AudioSyncMethod == 1; }},
      {"alang=fre", nullptr, [](const TOptionState& s) { return s.AudioLanguage == "fre"; }},
      {"vlang=ger", nullptr, [](const TOptionState& s) { return s.VideoLanguage == "ger"; }},
      {"slang=eng", nullptr, [](const TOptionState& s) { return s.SubtitleLanguage == "eng"; }},
      {"isync", nullptr, [](const TOptionState& s) { return s.InputSync; }},
      {"vsync=1", [](TOutputOptions& o) { o.VideoSync = 2; }, [](const TOptionState& s) { return s.VideoSyncMethod == 2; }},
      {"async=1", [](TOutputOptions& o) { o.AudioSync = 3; }, [](const TOptionState& s) { return s.AudioSyncMethod == 3; }},
      {"alang=fre", [](TOutputOptions& o) { o.AudioLanguage = "ger"; },
       [](const TOptionState& s) { return s.AudioLanguage == "ger"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Line) + (c.Typed ? " with the typed field set" : ""));
    for (const bool inInputRecord : {false, true}) {
      Session.Reset();
      TOutputOptions output;
      if (c.Typed) c.Typed(output);
      if (inInputRecord) {
        TInputOptions input;
        input.ExtOptions = c.Line;
        ApplyInputOptions(Session, input);
      } else {
        output.ExtOptions = c.Line;
      }
      TStreamDefaults defaults;
      ApplyOutputOptions(Session, output, defaults);
      EXPECT_TRUE(c.Check(Session.Options)) << (inInputRecord ? "input record" : "output record");
    }
  }
}

TEST_F(ApplyOutputOptionsTest, TypedBitRatesPassTheBitRateOptionsChecks) {
  TOutputOptions options;
  options.VideoBitrate = 500;  // bit/s: surely meant as kbit/s
  TStreamDefaults defaults;
  test::TLogCapture log;
  ApplyOutputOptions(Session, options, defaults);
  EXPECT_EQ(log.Count(llWarning,
                      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"),
            1);
  int64_t rate = 0;
  ASSERT_GE(ff::av_opt_get_int(Session.OptionContexts.CodecTemplates[miVideo].get(), "b", 0, &rate), 0);
  EXPECT_EQ(rate, 500);
}

// A VCD fixes its picture, rates and sound: what the record asks for beyond
// them is a warning of the file, and the target's own values say nothing.
TEST_F(ApplyOutputOptionsTest, ValuesAVcdFixesAreWarningsWhenTheyDiffer) {
  const struct {
    const char* FrameRate;
    const char* FrameSize;
    int SampleRate;
    std::vector<std::string> Options;  // named by the warnings
  } cases[] = {
      {"25", "352x288", 44100, {}},
      {"12", "640x480", 22050, {"r", "s", "ar"}},
      {"", "", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.FrameRate) + " " + c.FrameSize);
    Session.Reset();
    TOutputOptions options;
    options.Target = TTarget::Vcd;
    options.TargetNorm = TTvNorm::Pal;
    options.FrameRate = c.FrameRate;
    options.FrameSize = c.FrameSize;
    options.AudioSampleRate = c.SampleRate;
    TStreamDefaults defaults;
    ApplyOutputOptions(Session, options, defaults);
    const auto warnings = Session.Warnings();
    ASSERT_EQ(warnings.size(), c.Options.size());
    for (size_t i = 0; i < warnings.size(); ++i)
      EXPECT_NE(warnings[i].find("(option \"" + c.Options[i] + "\")"), std::string::npos) << warnings[i];
    // The disc's own values stay.
    EXPECT_EQ(Session.Options.FrameRate, (TRational{25, 1}));
    EXPECT_EQ(Session.Options.FrameWidth, 352);
    EXPECT_EQ(Session.Options.AudioSampleRate, 44100);
  }
}

// Runs a block with the process's time zone set to Zone.
template <typename Fn>
void WithTimeZone(const char* Zone, Fn&& fn) {
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  setenv("TZ", Zone, 1);
  tzset();
  fn();
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(RecordingDateTest, LocalDateTimesBecomeUtcSecondsWithTheZoneOfThatDate) {
  WithTimeZone("UTC", [] {
    EXPECT_EQ(LocalDateTimeToUnixSeconds(25569.0), 0);
    EXPECT_EQ(LocalDateTimeToUnixSeconds(25569.5), 43200);
  });
  // 2010-07-01 12:00 in Berlin is summer time (UTC+2); 2010-01-01 12:00 is winter time (UTC+1).
  WithTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
    EXPECT_EQ(LocalDateTimeToUnixSeconds(40360.5), 1277985600 - 2 * 3600);
    EXPECT_EQ(LocalDateTimeToUnixSeconds(40179.5), 1262347200 - 3600);
  });
}

TEST_F(ApplyOutputOptionsTest, TimestampZeroRecordsTheCurrentTime) {
  TOutputOptions options;
  options.Info.Timestamp = 0;
  TStreamDefaults defaults;
  const auto before = std::time(nullptr);
  ApplyOutputOptions(Session, options, defaults);
  EXPECT_GE(Session.Options.RecordTimestamp, before);
  EXPECT_LE(Session.Options.RecordTimestamp, std::time(nullptr));
}

}  // namespace
}  // namespace trevalo
