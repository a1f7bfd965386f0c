#include <gtest/gtest.h>

#include <set>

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

}  // namespace
}  // namespace trevalo::profiles
