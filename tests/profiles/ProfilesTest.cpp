#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "profiles/DeviceFitting.h"
#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::profiles {
namespace {

TEST(Profiles, EveryProfileHasAStableShortName) {
  const std::vector<std::string> expected = {
      "avi",  "avi-divx", "avi-xvid",  "mpeg1",     "mpeg2",      "m1v",  "m2v",    "vcd",      "svcd",
      "dvd",  "wmv",      "mov",       "ipod",      "ipod-640",   "ipod-h264", "ipod-nano", "ipod-touch",
      "mp4",  "iphone",   "psp",       "psp-h264",  "ps3",        "ps3-h264",  "3gp",    "3g2",   "mp3"};
  std::vector<std::string> names;
  for (const TOutputProfile* profile : AllProfiles()) names.push_back(profile->Name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(FindProfile("PSP-H264"), FindProfile("psp-h264"));
  EXPECT_EQ(FindProfile("psp-h264")->Description, "PSP AVC(H264) Format (*.mp4)");
  EXPECT_EQ(FindProfile("flv"), nullptr);
  EXPECT_EQ(FindProfile(""), nullptr);
}

TEST(Profiles, TheDefaultChoiceIsWhatTheDialogShowsFirst) {
  const TProfileChoice dvd = DefaultChoice(*FindProfile("dvd"), TTvType::Ntsc);
  EXPECT_EQ(dvd.FrameSize, "720x480");
  EXPECT_EQ(dvd.FrameRate, "29.97");
  EXPECT_EQ(dvd.Quality()->Label, "6. Superb Quality  Video:5000kbps/Audio:224kbps");
  const TProfileChoice psp = DefaultChoice(*FindProfile("psp"));
  EXPECT_EQ(psp.SampleRateHz, 24000);
  EXPECT_EQ(psp.VideoCodec.Name, "mpeg4");
  EXPECT_EQ(psp.Quality()->Label, "Auto");
  const TProfileChoice avi = DefaultChoice(*FindProfile("avi"));
  EXPECT_FALSE(avi.SampleRateHz.has_value());
  EXPECT_EQ(avi.FrameSize, kOriginalSizeText);
  EXPECT_EQ(avi.VideoCodec.Label, "Auto");
}

TEST(Profiles, FinalExtensionsMatchTheTranslatedNames) {
  TProbedSource source;
  source.FileName = "/in/clip.flv";
  for (const TOutputProfile* profile : AllProfiles()) {
    const TOutputOptions out = TranslateOutputOptions(DefaultChoice(*profile), source, "/out/");
    EXPECT_EQ(out.FileExt, FinalExtension(*profile)) << profile->Name;
    EXPECT_EQ(out.FileName, "/out/clip" + FinalExtension(*profile)) << profile->Name;
  }
}

TEST(Profiles, OutputNamesSkipNamesTakenInTheSameRun) {
  const std::set<std::string> taken = {"/out/clip.avi", "/out/clip_(1).avi"};
  const auto isTaken = [&](const std::string& Name) { return taken.count(Name) > 0; };
  EXPECT_EQ(MakeOutputFileName("/a/clip.flv", "/out/", ".avi", false, isTaken), "/out/clip_(2).avi");
  EXPECT_EQ(MakeOutputFileName("/a/clip.flv", "/out/", ".avi", true, isTaken), "/out/clip.avi");
  EXPECT_EQ(MakeOutputFileName("/a/other.flv", "/out/", ".avi", false, isTaken), "/out/other.avi");
}

TEST(Profiles, ExtraOptionLinesReachTheOutputRecord) {
  TProfileChoice choice = DefaultChoice(*FindProfile("mp4"));
  choice.ExtOptions = "g=12\nbf=0";
  TProbedSource source;
  source.FileName = "/in/a.flv";
  EXPECT_EQ(TranslateOutputOptions(choice, source, "/o/").ExtOptions, "g=12\nbf=0");
}

TEST(Profiles, OptionLinesWinOverTheFieldsTheProfileComputes) {
  TProfileChoice choice = DefaultChoice(*FindProfile("avi"));
  choice.QualityItem = 5;
  choice.SampleRateHz = 22050;
  choice.ExtOptions = "R=12<CRLF>vb=200k\nar=44100";
  TProbedSource source;
  source.FileName = "/in/a.flv";
  const TOutputOptions out = TranslateOutputOptions(choice, source, "/o/");
  EXPECT_EQ(out.FrameRate, "");
  EXPECT_EQ(out.VideoBitrate, -1);
  EXPECT_EQ(out.AudioSampleRate, -1);
  EXPECT_EQ(out.AudioBitrate, 128000);  // not named by a line: the quality's
  EXPECT_EQ(out.ExtOptions, choice.ExtOptions);

  // A device's computed level comes first, so the user's own line wins.
  TProfileChoice mobile = DefaultChoice(*FindProfile("3g2"));
  mobile.ExtOptions = "level=1";
  EXPECT_EQ(TranslateOutputOptions(mobile, source, "/o/").ExtOptions, "level=3\nlevel=1");
}

TEST(Profiles, AutoQualityEstimatesRatesTheSourceDoesNotDeclare) {
  // 1 000 000 bytes over 10 s: 800 kbit/s in all.
  struct TCase {
    int Video, Audio;  // declared, -1 for none
    bool HasVideo, HasAudio;
    int ExpectVideo, ExpectAudio;
  };
  const TCase cases[] = {
      {500000, 64000, true, true, 500000, 64000},   // declared rates are kept
      {-1, 96000, true, true, 704000, 96000},       // the rest of the file is the picture's
      {600000, 0, true, true, 600000, 200000},
      {-1, -1, true, true, 672000, 128000},         // neither: a common share for the sound
      {-1, -1, true, false, 800000, -1},
  };
  for (const TCase& c : cases) {
    TProbedSource source;
    source.FileName = "/in/a.flv";
    source.VideoBitRate = c.Video;
    source.AudioBitRate = c.Audio;
    source.HasVideo = c.HasVideo;
    source.HasAudio = c.HasAudio;
    source.FileSize = 1000000;
    source.Duration = 10000000;
    const TOutputOptions out = TranslateOutputOptions(DefaultChoice(*FindProfile("avi")), source, "/o/");
    EXPECT_EQ(out.VideoBitrate, c.ExpectVideo) << c.Video << " " << c.Audio;
    EXPECT_EQ(out.AudioBitrate, c.ExpectAudio) << c.Video << " " << c.Audio;
  }
  // Nothing to estimate from: the entry's middle quality, never the encoder's default.
  TProbedSource unknown;
  unknown.FileName = "/in/a.flv";
  unknown.HasVideo = unknown.HasAudio = true;
  const TOutputOptions out = TranslateOutputOptions(DefaultChoice(*FindProfile("avi")), unknown, "/o/");
  EXPECT_EQ(out.VideoBitrate, 1000000);
  EXPECT_EQ(out.AudioBitrate, 128000);
}

TEST(Profiles, AutoFrameRateIsTheSourcesOwnAndListRatesStay) {
  TProbedSource source;
  source.FileName = "/in/a.flv";
  const auto rateOf = [&](const char* Profile, const char* Rate, int Num, int Den) {
    TProfileChoice choice = DefaultChoice(*FindProfile(Profile));
    choice.FrameRate = Rate;
    source.FrameRateNum = Num;
    source.FrameRateDen = Den;
    return TranslateOutputOptions(choice, source, "/o/").FrameRate;
  };
  EXPECT_EQ(rateOf("avi", "Auto", 12, 1), "12/1");
  EXPECT_EQ(rateOf("mov", "Auto", 30000, 1001), "30000/1001");
  EXPECT_EQ(rateOf("mpeg1", "Auto", 24000, 1001), "24000/1001");
  EXPECT_EQ(rateOf("mpeg2", "Auto", 12, 1), "24000/1001");  // MPEG's nearest rate
  EXPECT_EQ(rateOf("m1v", "Auto", 25, 1), "25/1");
  EXPECT_EQ(rateOf("avi", "Auto", 1000, 1), "25");  // a millisecond clock is no rate
  EXPECT_EQ(rateOf("avi", "Auto", -1, -1), "25");
  EXPECT_EQ(rateOf("mpeg1", "29.97", 12, 1), "29");  // the MPEG group's list rounding stays
  EXPECT_EQ(rateOf("avi", "23.976", 12, 1), "23.976");
}

TEST(Profiles, DeviceRulesKeepTheOutputWithinTheDevice) {
  TProbedSource source;
  source.FileName = "/in/a.flv";
  source.HasVideo = source.HasAudio = true;
  source.Width = 1280;
  source.Height = 720;
  // Explicit kbit/s above the iPod's 1500 for H.264: fitted, with a word.
  TProfileChoice ipod = DefaultChoice(*FindProfile("ipod-h264"));
  ipod.VideoKbps = 3000;
  TOutputOptions out = TranslateOutputOptions(ipod, source, "/o/");
  EXPECT_EQ(out.FileFormat, "ipod");
  EXPECT_EQ(out.VideoPreset, "libx264-ipod640");
  EXPECT_EQ(out.FrameSize, "640x360");
  EXPECT_EQ(out.VideoBitrate, 1500000);
  EXPECT_EQ(out.ExtOptions, "level=30");
  // "Auto - Original" is made small enough without a word; the chosen rate is named.
  ASSERT_EQ(out.Warnings.size(), 1u);
  EXPECT_NE(out.Warnings[0].find("up to 1500 kbit/s: the chosen 3000 kbit/s"), std::string::npos) << out.Warnings[0];

  // A disc never gets a rate it forbids, whatever was chosen.
  TProfileChoice dvd = DefaultChoice(*FindProfile("dvd"));
  dvd.SampleRateHz = 32000;
  out = TranslateOutputOptions(dvd, source, "/o/");
  EXPECT_EQ(out.AudioSampleRate, 48000);
  ASSERT_EQ(out.Warnings.size(), 1u);
  EXPECT_EQ(TranslateOutputOptions(DefaultChoice(*FindProfile("svcd")), source, "/o/").AudioSampleRate, 44100);

  // H.263 at level 10 shows a picture every 2002/30000 s at the most: a faster
  // Auto rate comes down quietly, a faster chosen one with a word; MPEG-4 has
  // no such cap here.
  struct TRateCase {
    const char* Profile;
    TCodecChoice Codec;
    const char* Rate;
    int SourceNum, SourceDen;
    const char* Expected;
    bool Warned;
    int Gop;  // whole pictures every 5 s at H.263's few kbit/s
  };
  const TCodecChoice h263{"h263", "H263"}, mpeg4{"mpeg4", "MPEG4"};
  const std::vector<TRateCase> rateCases = {
      {"3gp", h263, "Auto", 25, 1, "15000/1001", false, 75},
      {"3gp", h263, "Auto", 30000, 1001, "15000/1001", false, 75},
      {"3gp", h263, "Auto", 12, 1, "12/1", false, 60},
      {"3gp", h263, "Auto", -1, -1, "15000/1001", false, 75},  // no source rate: the fallback is capped too
      {"3gp", h263, "20", 12, 1, "15000/1001", true, 75},
      {"3gp", h263, "15", 12, 1, "15000/1001", false, 75},  // "15" names the 1000/1001 rate
      {"3gp", h263, "14.958", 25, 1, "14.958", false, 75},
      {"3g2", h263, "25", 25, 1, "15000/1001", true, 75},
      {"3gp", mpeg4, "20", 12, 1, "20", false, -1},
      {"3g2", mpeg4, "Auto", 25, 1, "25/1", false, -1},
  };
  source.Width = 176;
  source.Height = 144;
  for (const TRateCase& c : rateCases) {
    TProfileChoice mobile = DefaultChoice(*FindProfile(c.Profile));
    mobile.VideoCodec = c.Codec;
    mobile.FrameRate = c.Rate;
    source.FrameRateNum = c.SourceNum;
    source.FrameRateDen = c.SourceDen;
    out = TranslateOutputOptions(mobile, source, "/o/");
    const std::string label = std::string(c.Profile) + " " + c.Codec.Name + " " + c.Rate;
    EXPECT_EQ(out.FrameRate, c.Expected) << label;
    EXPECT_EQ(out.GopSize, c.Gop) << label;
    const auto warning = std::find_if(out.Warnings.begin(), out.Warnings.end(),
                                      [](const std::string& Text) { return Text.find("fps") != std::string::npos; });
    EXPECT_EQ(warning != out.Warnings.end(), c.Warned) << label;
    if (c.Warned && warning != out.Warnings.end()) {
      EXPECT_NE(warning->find("H.263 video at up to 14.985 fps: the chosen"), std::string::npos) << *warning;
    }
  }
  // An interval of the user's own wins.
  {
    TProfileChoice mobile = DefaultChoice(*FindProfile("3gp"));
    mobile.ExtOptions = "g=30";
    out = TranslateOutputOptions(mobile, source, "/o/");
    EXPECT_EQ(out.GopSize, -1);
    EXPECT_NE(out.ExtOptions.find("g=30"), std::string::npos);
  }
  // The rate control's buffer starts a quarter full, so that the first whole
  // picture cannot carry a short clip above the limit; a buffer of the
  // user's own takes its start with it.
  {
    TProfileChoice mobile = DefaultChoice(*FindProfile("3gp"));
    out = TranslateOutputOptions(mobile, source, "/o/");
    EXPECT_EQ(out.VideoBufSize, 64000);
    EXPECT_EQ(out.VideoBufInit, 16000);
    mobile.ExtOptions = "bufsize=10000";
    out = TranslateOutputOptions(mobile, source, "/o/");
    EXPECT_EQ(out.VideoBufSize, -1);
    EXPECT_EQ(out.VideoBufInit, -1);
  }

  // MPEG-4 Simple profile levels by picture area and bit rate.
  EXPECT_EQ(Mpeg4SimpleLevel(176, 144, 64000), 1);
  EXPECT_EQ(Mpeg4SimpleLevel(176, 144, 224000), 3);
  EXPECT_EQ(Mpeg4SimpleLevel(352, 288, 128000), 2);
  EXPECT_EQ(Mpeg4SimpleLevel(480, 272, 547000), 4);
  EXPECT_EQ(Mpeg4SimpleLevel(720, 576, 2500000), 5);
}

// What the default choice of an entry makes of a source: the size its
// encoder and device take, of the source's shape, at the source's rate where
// the device plays it and else the nearest one it plays.
TEST(Profiles, DefaultChoicesKeepTheSourcesShapeAndRateAsFarAsTheTargetAllows) {
  struct TCase {
    const char* Profile;
    int Width, Height, RateNum, RateDen;
    const char* Size;  // empty: the source's own
    const char* Rate;
  };
  const TCase cases[] = {
      // Odd sizes lose a line: every encoder wants even sides, H.263+ multiples of 4.
      {"avi-xvid", 401, 294, 25, 1, "400x294", "25/1"},
      {"wmv", 401, 294, 25, 1, "400x294", "25/1"},
      {"ipod-h264", 401, 294, 25, 1, "400x294", "25/1"},
      {"avi", 320, 240, 12, 1, "", "12/1"},
      // Devices keep a rate they play and fit a picture they do not.
      {"ipod", 320, 240, 25, 1, "", "25/1"},
      {"ipod", 1280, 720, 60, 1, "640x360", "30/1"},
      {"iphone", 640, 480, 30000, 1001, "", "30000/1001"},
      {"ps3", 640, 480, 25, 1, "640x480", "25/1"},
      // The PSP plays two rates and a few sizes: 25 fps goes up to 29.97
      // rather than losing half its pictures, and a 4:3 source stays 4:3.
      {"psp", 640, 480, 25, 1, "320x240", "30000/1001"},
      {"psp", 320, 240, 12, 1, "", "15000/1001"},
      {"psp-h264", 1280, 720, 30000, 1001, "480x272", "30000/1001"},
      {"psp-h264", 160, 120, 24000, 1001, "320x240", "30000/1001"},
      {"psp", 401, 294, 60, 1, "320x240", "30000/1001"},
      // H.263 pictures come every 2002/30000 s at the most.
      {"3gp", 320, 240, 25, 1, "128x96", "15000/1001"},
  };
  for (const TCase& c : cases) {
    TProbedSource source;
    source.FileName = "/in/a.flv";
    source.HasVideo = source.HasAudio = true;
    source.Width = c.Width;
    source.Height = c.Height;
    source.FrameRateNum = c.RateNum;
    source.FrameRateDen = c.RateDen;
    const TOutputOptions out = TranslateOutputOptions(DefaultChoice(*FindProfile(c.Profile)), source, "/o/");
    const std::string label = std::string(c.Profile) + " <- " + std::to_string(c.Width) + "x" +
                              std::to_string(c.Height) + " at " + std::to_string(c.RateNum);
    EXPECT_EQ(out.FrameSize, c.Size) << label;
    EXPECT_EQ(out.FrameRate, c.Rate) << label;
    EXPECT_TRUE(out.Warnings.empty()) << label << ": " << out.Warnings.front();
  }
  // A codec that wants multiples of 4, and a format without pictures.
  TProbedSource odd;
  odd.FileName = "/in/a.flv";
  odd.HasVideo = odd.HasAudio = true;
  odd.Width = 401;
  odd.Height = 294;
  TProfileChoice mov = DefaultChoice(*FindProfile("mov"));
  mov.VideoCodec = {"h263p", "H263"};
  EXPECT_EQ(TranslateOutputOptions(mov, odd, "/o/").FrameSize, "400x292");
  EXPECT_EQ(TranslateOutputOptions(DefaultChoice(*FindProfile("mp3")), odd, "/o/").FrameSize, "");
}

TEST(Profiles, AutoRateFollowsThePicturesPixelsAndMpeg4SignalsItsLevel) {
  TProbedSource source;
  source.FileName = "/in/a.flv";
  source.HasVideo = source.HasAudio = true;
  source.Width = 1280;
  source.Height = 720;
  source.FrameRateNum = 25;
  source.FrameRateDen = 1;
  source.VideoBitRate = 2500000;
  source.AudioBitRate = 128000;
  const auto translate = [&](const char* Profile, const char* Size = nullptr) {
    TProfileChoice choice = DefaultChoice(*FindProfile(Profile));
    if (Size) choice.FrameSize = Size;
    return TranslateOutputOptions(choice, source, "/o/");
  };
  // The source's own picture keeps the source's rate; MPEG-4 says which level that is.
  TOutputOptions out = translate("avi");
  EXPECT_EQ(out.VideoBitrate, 2500000);
  EXPECT_EQ(out.ExtOptions, "level=6");
  // A quarter of the pixels takes about a third of the rate.
  out = translate("avi", "640x360");
  EXPECT_NEAR(out.VideoBitrate, 2500000 * 0.354, 5000);
  EXPECT_EQ(out.ExtOptions, "level=4");
  // The PSP's 480x272 at 29.97 fps: far less than the 720p source had.
  out = translate("psp-h264");
  EXPECT_EQ(out.FrameSize, "480x272");
  EXPECT_GT(out.VideoBitrate, 300000);
  EXPECT_LT(out.VideoBitrate, 800000);
  // A numbered quality is the user's rate, whatever the picture.
  TProfileChoice numbered = DefaultChoice(*FindProfile("avi"));
  numbered.QualityItem = 1;
  numbered.FrameSize = "320x240";
  EXPECT_EQ(TranslateOutputOptions(numbered, source, "/o/").VideoBitrate, 384000);
}

TEST(Profiles, Mp3BelowThirtyTwoKilohertzIsWrittenAtItsHighestRateWithAWord) {
  TProbedSource source;
  source.FileName = "/in/a.flv";
  source.HasAudio = true;
  source.AudioSampleRate = 22050;
  TProfileChoice mp3 = DefaultChoice(*FindProfile("mp3"));
  mp3.QualityItem = 8;  // 320 kbit/s
  TOutputOptions out = TranslateOutputOptions(mp3, source, "/o/");
  EXPECT_EQ(out.AudioBitrate, 160000);
  ASSERT_EQ(out.Warnings.size(), 1u);
  EXPECT_EQ(out.Warnings[0], "MP3 sound at 22050 Hz goes up to 160 kbit/s: the chosen 320 kbit/s is written at 160 kbit/s.");
  // At 44.1 kHz the rate stands.
  source.AudioSampleRate = 44100;
  out = TranslateOutputOptions(mp3, source, "/o/");
  EXPECT_EQ(out.AudioBitrate, 320000);
  EXPECT_TRUE(out.Warnings.empty());
}

TEST(Profiles, AnEntryRefusesASourceWithoutTheStreamsItNeedsInWords) {
  struct TCase {
    const char* Profile;
    bool Video, Audio;
    const char* Refusal;  // empty: taken
  };
  const TCase cases[] = {
      {"mp3", true, false, "clip.flv has no sound; MP3 needs sound"},
      {"mp3", false, true, ""},
      {"m1v", false, true, "clip.flv has no picture; M1V needs a picture"},
      {"dvd", true, false, "clip.flv has no sound; DVD needs both picture and sound"},
      {"vcd", false, true, "clip.flv has no picture; VCD needs both picture and sound"},
      {"psp-h264", true, false, "clip.flv has no sound; PSP needs both picture and sound"},
      {"ps3", true, true, ""},
      {"avi", true, false, ""},  // the others take what there is
      {"ipod", false, true, ""},
  };
  for (const TCase& c : cases) {
    TProbedSource source;
    source.FileName = "/in/clip.flv";
    source.HasVideo = c.Video;
    source.HasAudio = c.Audio;
    EXPECT_EQ(SourceRefusal(*FindProfile(c.Profile), source), c.Refusal) << c.Profile;
  }
}

}  // namespace
}  // namespace trevalo::profiles
