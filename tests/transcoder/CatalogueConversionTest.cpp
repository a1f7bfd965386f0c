// Every output profile (entry of the format catalogue) converts every
// ordinary input: the option records its translation gives drive the engine, and ffprobe checks
// that the result is what the entry promises. An entry that cannot take a
// source says so clearly and leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::TTempFolder;

std::string RunCommand(const std::string& Command) {
  std::string output;
  if (FILE* pipe = popen(Command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// One line per stream from ffprobe: type, codec, channels, sample rate, bit rate, width, height.
struct TStream {
  std::string Type, Codec;
  int Channels = 0;
};

std::vector<TStream> ProbeStreams(const std::string& File) {
  std::vector<TStream> streams;
  const std::string text =
      RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,channels -of csv=p=0 '" + File + "'");
  static const std::regex line(R"(([a-z0-9_]+),(video|audio)(?:,(\d+))?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    streams.push_back({(*it)[2], (*it)[1], (*it)[3].matched ? std::stoi((*it)[3]) : 0});
  return streams;
}

// The sources: short, each with what makes some entries stumble.
struct TSource {
  const char* Name;
  const char* Arguments;  // for the ffmpeg tool; empty: a fixture of that name
  bool Video, Audio;
};

const TSource kSources[] = {
    {"surround.f4v",
     "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=1 -filter_complex "
     "'[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]' -map 0:v -map '[a]' -c:v libx264 -preset ultrafast "
     "-pix_fmt yuv420p -c:a aac -b:a 192k -f mp4",
     true, true},
    {"low_rate.flv",
     "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
     "sine=frequency=440:sample_rate=11025:duration=1 -c:v flv1 -c:a libmp3lame -ar 11025 -ac 1 -b:a 16k -f flv",
     true, true},
    {"speex.flv",
     "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
     "sine=frequency=440:sample_rate=16000:duration=1 -c:v flv1 -c:a libspeex -ar 16000 -ac 1 -f flv",
     true, true},
    {"video_only.flv", "", true, false},
    {"audio_only.flv", "", false, true},
};

// What an entry promises: its video and audio codecs as ffprobe names them
// (empty: any), whether it has video and audio at all, and whether it needs
// both (the devices' MP4 files).
struct TPromise {
  std::string Video, Audio;
  bool HasVideo = true, HasAudio = true, NeedsBoth = false;
};

const std::map<std::string, TPromise> kPromises = {
    {"avi", {"mpeg4", "mp3"}},
    {"avi-divx", {"mpeg4", "mp3"}},
    {"avi-xvid", {"mpeg4", "mp3"}},
    {"mpeg1", {"mpeg1video", "mp2"}},
    {"mpeg2", {"mpeg2video", "mp2"}},
    {"m1v", {"mpeg1video", "", true, false}},
    {"m2v", {"mpeg2video", "", true, false}},
    {"vcd", {"mpeg1video", "mp2"}},
    {"svcd", {"mpeg2video", "mp2"}},
    {"dvd", {"mpeg2video", "ac3"}},
    {"wmv", {"wmv2", "wmav2"}},
    {"mov", {"", "aac"}},
    {"ipod", {"mpeg4", "aac"}},
    {"ipod-640", {"mpeg4", "aac"}},
    {"ipod-h264", {"h264", "aac"}},
    {"ipod-nano", {"mpeg4", "aac"}},
    {"ipod-touch", {"mpeg4", "aac"}},
    {"mp4", {"mpeg4", "aac"}},
    {"iphone", {"mpeg4", "aac"}},
    {"psp", {"mpeg4", "aac", true, true, true}},
    {"psp-h264", {"h264", "aac", true, true, true}},
    {"ps3", {"mpeg4", "aac", true, true, true}},
    {"ps3-h264", {"h264", "aac", true, true, true}},
    {"3gp", {"h263", "aac"}},
    {"3g2", {"mpeg4", "aac"}},
    {"mp3", {"", "mp3", false, true}},
};

// Encoders that take only mono or stereo: a surround source is mixed down for them.
bool StereoAtMost(const std::string& Codec) { return Codec == "mp3" || Codec == "mp2" || Codec == "wmav2"; }

class CatalogueConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    Engine.OnTerminate = [this](TFFmpegEngine&, const TTerminateInfo& Info) {
      if (Info.TaskIndex >= 0) Notices.push_back(Info);
    };
  }

  std::string SourceFile(const TSource& Source) {
    if (!*Source.Arguments) return Fixture(Source.Name);
    const std::string file = Dir.File(Source.Name);
    if (!fs::exists(file)) RunCommand("ffmpeg -nostdin -loglevel error -y " + std::string(Source.Arguments) + " '" + file + "'");
    return file;
  }

  // Translates the dialog for one source as the main window does, runs the task, checks the result.
  void ConvertAndCheck(const profiles::TProfileChoice& Choice, const TSource& Source) {
    const profiles::TOutputProfile& profile = *Choice.Profile;
    const std::string input = SourceFile(Source);
    SCOPED_TRACE(profile.Name + " / " + (Choice.Quality() ? Choice.Quality()->Label : "") + " <- " + Source.Name);
    ASSERT_TRUE(fs::exists(input));
    TAVProbe& probe = Engine.Probe();
    ASSERT_NO_THROW(probe.LoadFile(input));
    const TProbedSource probed = DescribeLoadedFile(probe);
    probe.Close();
    const std::string folder = Dir.MakeFolder("out") + "/";
    TInputOptions in = profiles::TranslateInputOptions(Choice, probed);
    TOutputOptions out = profiles::TranslateOutputOptions(Choice, probed, folder);
    const TPromise& promise = kPromises.at(profile.Name);

    Engine.ClearTasks();
    Notices.clear();
    const int task = Engine.AddTask(input, &in);
    ASSERT_GE(task, 0) << Engine.LastErrorMessage();
    std::string failure;
    if (Engine.SetOutputFile(task, out.FileName, &out)) {
      Engine.StartTask(0);
      ASSERT_EQ(Notices.size(), 1u);
      if (Notices[0].Failed) failure = Notices[0].ErrorMessage;
    } else {
      failure = Engine.LastErrorMessage();
    }
    Engine.ClearTasks();

    const bool hasVideo = Source.Video && promise.HasVideo;
    const bool hasAudio = Source.Audio && promise.HasAudio;
    if (promise.NeedsBoth && !(Source.Video && Source.Audio)) {
      EXPECT_NE(failure.find("needs both a video and an audio stream"), std::string::npos) << failure;
      EXPECT_TRUE(fs::is_empty(folder)) << out.FileName;
      return;
    }
    if (!hasVideo && !hasAudio) {
      // Nothing of the source fits the entry (an audio file into a video-only format).
      EXPECT_NE(failure.find("does not contain any stream: the input has no stream that this output format can take"),
                std::string::npos)
          << failure;
      EXPECT_TRUE(fs::is_empty(folder)) << out.FileName;
      return;
    }
    ASSERT_EQ(failure, "");
    const std::vector<TStream> streams = ProbeStreams(out.FileName);
    const TStream* video = nullptr;
    const TStream* audio = nullptr;
    for (const auto& s : streams) (s.Type == "video" ? video : audio) = &s;
    EXPECT_EQ(video != nullptr, hasVideo);
    EXPECT_EQ(audio != nullptr, hasAudio);
    if (video && !promise.Video.empty()) {
      EXPECT_EQ(video->Codec, promise.Video);
    }
    if (audio && !promise.Audio.empty()) {
      EXPECT_EQ(audio->Codec, promise.Audio);
    }
    if (audio && StereoAtMost(audio->Codec)) {
      EXPECT_LE(audio->Channels, 2);
    }
    fs::remove_all(folder);
  }

  // Converts Input with Choice as the console program does; the output's
  // name, or empty with the failure in Failure.
  std::string Convert(const profiles::TProfileChoice& Choice, const std::string& Input, std::string& Failure,
                      TOutputOptions* Translated = nullptr) {
    if (!Engine.LoadProbeFile(Input)) return Failure = Engine.LastErrorMessage(), "";
    TAVProbe& probe = Engine.Probe();
    const TProbedSource probed = DescribeLoadedFile(probe);
    probe.Close();
    TInputOptions in = profiles::TranslateInputOptions(Choice, probed);
    TOutputOptions out = profiles::TranslateOutputOptions(Choice, probed, Dir.MakeFolder("auto") + "/");
    if (Translated) *Translated = out;
    Engine.ClearTasks();
    Notices.clear();
    const int task = Engine.AddTask(Input, &in);
    if (task < 0) return Failure = Engine.LastErrorMessage(), "";
    if (!Engine.SetOutputFile(task, out.FileName, &out)) return Failure = Engine.LastErrorMessage(), "";
    Engine.StartTask(0);
    LastWarnings = Notices.empty() ? std::vector<std::string>{} : Notices[0].Warnings;
    if (Notices.size() != 1 || Notices[0].Failed)
      return Failure = Notices.empty() ? "no end notice" : Notices[0].ErrorMessage, "";
    Engine.ClearTasks();
    return out.FileName;
  }

  // A 2 s clip at Rate frames per second ("12", "24000/1001"), FLV as the
  // sites serve it: H.264 without declared bit rates, or Sorenson.
  std::string ClipAtRate(const std::string& Rate, const std::string& Name) {
    const std::string file = Dir.File(Name);
    RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=" + Rate +
               ":duration=2 -f lavfi -i sine=sample_rate=44100:duration=2 -c:v libx264 -preset ultrafast "
               "-crf 20 -pix_fmt yuv420p -c:a aac -f flv '" + file + "'");
    return file;
  }

  TTempFolder Dir;
  std::vector<TTerminateInfo> Notices;
  std::vector<std::string> LastWarnings;
  TFFmpegEngine Engine;
};

TEST_F(CatalogueConversionTest, EveryEntryConvertsEveryOrdinarySource) {
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) {
    ASSERT_EQ(kPromises.count(profile->Name), 1u) << profile->Name;
    for (const auto& source : kSources) ConvertAndCheck(profiles::DefaultChoice(*profile), source);
  }
}

TEST_F(CatalogueConversionTest, DiscEntriesConvertAtEveryQualityAndNorm) {
  for (const char* name : {"vcd", "svcd", "dvd"}) {
    const profiles::TOutputProfile& profile = *profiles::FindProfile(name);
    for (const auto norm : {profiles::TTvType::Pal, profiles::TTvType::Ntsc}) {
      profiles::TProfileChoice choice = profiles::DefaultChoice(profile, norm);
      for (int quality = 0; quality < static_cast<int>(profile.Qualities.size()); ++quality) {
        choice.QualityItem = quality;
        ConvertAndCheck(choice, kSources[1]);
      }
    }
  }
}

std::string ProbeValue(const std::string& Entry, const std::string& File) {
  std::string text = RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + Entry +
                                " -of default=nw=1:nk=1 '" + File + "'");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST_F(CatalogueConversionTest, AutoFrameRateKeepsTheSourceRate) {
  // Each source rate, with what AVI (MPEG-4) and MPEG-1 write for it: MPEG-1
  // has a fixed set of rates, and 12 fps goes to the nearest, 23.976.
  struct TCase {
    const char* Rate;
    const char* Avi;
    const char* Mpeg1;
  };
  const TCase cases[] = {{"12", "12/1", "24000/1001"},
                         {"24000/1001", "24000/1001", "24000/1001"},
                         {"25", "25/1", "25/1"},
                         {"30000/1001", "30000/1001", "30000/1001"}};
  for (const TCase& c : cases) {
    const std::string source = ClipAtRate(c.Rate, std::string("rate_") + std::to_string(&c - cases) + ".flv");
    for (const char* entry : {"avi", "mpeg1"}) {
      SCOPED_TRACE(std::string(c.Rate) + " fps -> " + entry);
      std::string failure;
      const std::string out = Convert(profiles::DefaultChoice(*profiles::FindProfile(entry)), source, failure);
      ASSERT_FALSE(out.empty()) << failure;
      EXPECT_EQ(ProbeValue("stream=r_frame_rate", out), std::string(entry) == "avi" ? c.Avi : c.Mpeg1);
      // No picture is doubled or dropped: as many as the source has, give or
      // take the one at each end that the FLV's millisecond clock leaves open.
      if (std::string(entry) == "avi") {
        const std::string counted = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                               "stream=nb_read_frames -of default=nw=1:nk=1 '" + source + "'");
        EXPECT_NEAR(std::stod(ProbeValue("stream=nb_frames", out)), std::stod(counted), 2);
      }
    }
  }
}

TEST_F(CatalogueConversionTest, DvdAudioFromA44kSourceStepsByWholeFrames) {
  // 44.1 kHz sound resampled to the DVD's 48 kHz, from an FLV whose clock
  // counts milliseconds: every AC-3 frame starts where the one before ends,
  // or dvdauthor reports a discontinuity.
  const std::string source = ClipAtRate("25", "cd_rate.flv");
  for (const auto norm : {profiles::TTvType::Pal, profiles::TTvType::Ntsc}) {
    SCOPED_TRACE(norm == profiles::TTvType::Pal ? "PAL" : "NTSC");
    std::string failure;
    const std::string out = Convert(profiles::DefaultChoice(*profiles::FindProfile("dvd"), norm), source, failure);
    ASSERT_FALSE(out.empty()) << failure;
    const std::string text = RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration "
                                        "-of csv=p=0 '" + out + "'");
    static const std::regex line(R"((-?\d+),(\d+))");
    std::vector<std::pair<int64_t, int64_t>> packets;  // pts, duration
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      packets.emplace_back(std::stoll((*it)[1]), std::stoll((*it)[2]));
    ASSERT_GT(packets.size(), 50u);
    for (size_t i = 1; i < packets.size(); ++i)
      EXPECT_EQ(packets[i].first - packets[i - 1].first, packets[i - 1].second) << "packet " << i;
    // The sound still starts with the picture, within a frame.
    const double audioStart = static_cast<double>(packets.front().first) / 90000;
    EXPECT_NEAR(audioStart, std::stod(ProbeValue("stream=start_time", out)), 0.04);
  }
}

TEST_F(CatalogueConversionTest, AutoQualityOnAnFlvWithoutDeclaredRatesFollowsTheFile) {
  // The FLV declares no bit rate (an H.264 stream at constant quality): the
  // output must not fall to the encoder's 200 kbit/s default.
  const std::string source = ClipAtRate("25", "undeclared.flv");
  TAVProbe& probe = Engine.Probe();
  ASSERT_NO_THROW(probe.LoadFile(source));
  const TProbedSource probed = DescribeLoadedFile(probe);
  probe.Close();
  ASSERT_LE(probed.VideoBitRate, 0) << "the fixture declares a video rate";
  const double fileKbps = static_cast<double>(fs::file_size(source)) * 8 / 2 / 1000;
  std::string failure;
  TOutputOptions out;
  const std::string file = Convert(profiles::DefaultChoice(*profiles::FindProfile("avi")), source, failure, &out);
  ASSERT_FALSE(file.empty()) << failure;
  EXPECT_GT(out.VideoBitrate, fileKbps * 1000 * 0.5);
  EXPECT_LT(out.VideoBitrate, fileKbps * 1000 * 1.2);
  EXPECT_GT(std::stod(ProbeValue("format=bit_rate", file)), fileKbps * 1000 * 0.5);
}

TEST_F(CatalogueConversionTest, EngineOptionsWinOverTheProfilesValues) {
  const std::string source = ClipAtRate("25", "expert.flv");
  profiles::TProfileChoice choice = profiles::DefaultChoice(*profiles::FindProfile("avi"));
  choice.QualityItem = 9;  // 2500 kbit/s
  choice.ExtOptions = "r=12\nb=200k";
  std::string failure;
  const std::string out = Convert(choice, source, failure);
  ASSERT_FALSE(out.empty()) << failure;
  EXPECT_EQ(ProbeValue("stream=r_frame_rate", out), "12/1");
  // The quality asked for 2500 kbit/s; the line's 200 kbit/s is what counts.
  EXPECT_LT(std::stod(ProbeValue("format=bit_rate", out)), 1250000);
}

TEST_F(CatalogueConversionTest, ADeviceChoiceBeyondItsLimitsIsFittedWithAWarning) {
  // A 1280x720 source kept at its size ("Auto - Original") for the iPod's
  // H.264: written within 640x480 pixels, Baseline level 3.0, in the iPod's
  // own MP4 variant, without a word, as "Auto" asks for what fits.
  const std::string source = Dir.File("wide.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=1 -f lavfi -i "
             "sine=sample_rate=44100:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv '" +
             source + "'");
  std::string failure;
  profiles::TProfileChoice choice = profiles::DefaultChoice(*profiles::FindProfile("ipod-h264"));
  std::string out = Convert(choice, source, failure);
  ASSERT_FALSE(out.empty()) << failure;
  EXPECT_EQ(ProbeValue("stream=width,height", out), "640\n360");
  EXPECT_EQ(ProbeValue("stream=profile", out), "Constrained Baseline");
  EXPECT_EQ(ProbeValue("stream=level", out), "30");
  EXPECT_NE(RunCommand("ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 '" + out + "'").find("M4V"),
            std::string::npos);
  EXPECT_TRUE(LastWarnings.empty()) << LastWarnings.front();

  // A size the user picked beyond the limits is fitted too, and the file's
  // warning names the limit.
  choice.FrameSize = "720x320";
  out = Convert(choice, source, failure);
  ASSERT_FALSE(out.empty()) << failure;
  EXPECT_EQ(ProbeValue("stream=width,height", out), "640\n284");
  const auto named = std::find_if(LastWarnings.begin(), LastWarnings.end(), [](const std::string& Warning) {
    return Warning.find("The iPod plays H.264 Baseline up to 640x480") != std::string::npos &&
           Warning.find("720x320 is written as 640x284") != std::string::npos;
  });
  EXPECT_NE(named, LastWarnings.end());
}

// The H.264 entries of the devices ask the encoder for the device's level, and
// a real conversion signals a level and profile the device decodes.
TEST_F(CatalogueConversionTest, DeviceH264EntriesAskForTheirLevelAndKeepWithinIt) {
  struct TCase {
    const char* Entry;
    const char* Profile;  // as ffprobe names it
    int Level;            // the highest the device decodes, as ffprobe writes it (3.0: 30)
  };
  const TCase kCases[] = {{"psp-h264", "Main", 30}, {"ps3-h264", "High", 41}};
  const std::string source = Dir.File("wide.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=1 -f lavfi -i "
             "sine=sample_rate=44100:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv '" +
             source + "'");
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Entry);
    std::string failure;
    TOutputOptions translated;
    const std::string out =
        Convert(profiles::DefaultChoice(*profiles::FindProfile(c.Entry)), source, failure, &translated);
    ASSERT_FALSE(out.empty()) << failure;
    const bool asked = ("\n" + translated.ExtOptions + "\n").find("\nlevel=" + std::to_string(c.Level) + "\n") !=
                       std::string::npos;
    EXPECT_TRUE(asked) << "the encoder's option lines: " << translated.ExtOptions;
    EXPECT_EQ(ProbeValue("stream=profile", out), c.Profile);
    const std::string level = ProbeValue("stream=level", out);
    ASSERT_FALSE(level.empty());
    EXPECT_GT(std::stoi(level), 0);
    EXPECT_LE(std::stoi(level), c.Level);
  }
}

// What a player's clock takes from an MPEG program stream's pack headers,
// read from the bytes as MPEG-1 or MPEG-2 writes them: the lowest rate a pack
// declares (program_mux_rate, units of 50 bytes per second, in bit/s), the
// longest step between two clock references and the last one (seconds).
struct TPackClock {
  int Packs = 0;
  int64_t LowestRateBps = 0;
  double LongestStep = 0, LastClock = 0;
};

TPackClock ReadPackClock(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = [&](size_t i) { return static_cast<int64_t>(static_cast<uint8_t>(bytes[i])); };
  TPackClock clock;
  const std::string packStart("\x00\x00\x01\xba", 4);
  for (size_t p = bytes.find(packStart); p != std::string::npos && p + 13 <= bytes.size();
       p = bytes.find(packStart, p + 4)) {
    int64_t units = 0, base = 0;
    if ((at(p + 4) & 0xc0) == 0x40) {  // MPEG-2: a 6-byte clock reference, then 22 bits of rate and 2 markers
      base = ((at(p + 4) >> 3) & 7) << 30 | (at(p + 4) & 3) << 28 | at(p + 5) << 20 | (at(p + 6) >> 3) << 15 |
             (at(p + 6) & 3) << 13 | at(p + 7) << 5 | at(p + 8) >> 3;
      units = (at(p + 10) << 14) | (at(p + 11) << 6) | (at(p + 12) >> 2);
    } else if ((at(p + 4) & 0xf0) == 0x20) {  // MPEG-1: a 5-byte clock reference, a marker, 22 bits of rate, a marker
      base = ((at(p + 4) >> 1) & 7) << 30 | at(p + 5) << 22 | (at(p + 6) >> 1) << 15 | at(p + 7) << 7 | at(p + 8) >> 1;
      units = ((at(p + 9) & 0x7f) << 15) | (at(p + 10) << 7) | (at(p + 11) >> 1);
    } else {
      continue;
    }
    const double seconds = static_cast<double>(base) / 90000;
    if (clock.Packs++ > 0) clock.LongestStep = std::max(clock.LongestStep, seconds - clock.LastClock);
    clock.LastClock = seconds;
    if (clock.LowestRateBps == 0 || units * 400 < clock.LowestRateBps) clock.LowestRateBps = units * 400;
  }
  return clock;
}

// The MPEG entries write program streams whose clock players can follow at
// every quality, even from a busy picture the encoder cannot bring down to
// the rate asked (MPEG-1 at 1 Mbit/s makes three from noise): the declared
// rate is above the data's, and the clock references are at most 0.7 s
// apart, as the MPEG system standard wants, and end with the pictures.
TEST_F(CatalogueConversionTest, AProgramStreamDeclaresARateAboveItsDataAndAClockEvery0_7s) {
  const std::string source = Dir.File("busy.mkv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -f lavfi -i "
             "sine=sample_rate=44100:duration=2 -vf noise=alls=100:allf=t -c:v mpeg4 -q:v 2 -c:a pcm_s16le '" +
             source + "'");
  struct TCase {
    const char* Entry;
    int QualityItem;
  };
  const TCase kCases[] = {{"mpeg1", 1}, {"mpeg1", 4}, {"mpeg1", 0}, {"mpeg2", 1}, {"mpeg2", 5}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.Entry) + " quality " + std::to_string(c.QualityItem));
    profiles::TProfileChoice choice = profiles::DefaultChoice(*profiles::FindProfile(c.Entry));
    choice.QualityItem = c.QualityItem;
    std::string failure;
    const std::string out = Convert(choice, source, failure);
    ASSERT_FALSE(out.empty()) << failure;
    const double seconds = std::stod(ProbeValue("format=duration", out));
    ASSERT_GT(seconds, 1.5);
    const double dataBps = static_cast<double>(fs::file_size(out)) * 8 / seconds;
    const TPackClock clock = ReadPackClock(out);
    ASSERT_GT(clock.Packs, 1);
    EXPECT_GE(static_cast<double>(clock.LowestRateBps), 1.25 * dataBps) << "the data's rate: " << dataBps;
    EXPECT_LE(clock.LongestStep, 0.7);
    EXPECT_LE(clock.LastClock, seconds + 0.5);
  }
}

// The silent stretches of a file's sound as a player plays it, in seconds
// from the sound's first sample: (start, end) pairs, an end of -1 when the
// sound ends silent.
std::vector<std::pair<double, double>> SilentStretches(const std::string& File) {
  const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -i '" + File +
                                     "' -vn -af silencedetect=n=-40dB:d=0.2 -f null - 2>&1");
  std::vector<std::pair<double, double>> stretches;
  static const std::regex event(R"(silence_(start|end): *(-?[0-9.]+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), event); it != std::sregex_iterator(); ++it) {
    const double at = std::stod((*it)[2]);
    if ((*it)[1] == "start")
      stretches.push_back({at, -1});
    else if (!stretches.empty())
      stretches.back().second = at;
  }
  return stretches;
}

// Containers whose sound has no timestamps of its own (AVI, MP3) or whose
// players refuse a jump in them (program streams on disc) get a late start
// and a pause of the sound as silence, so that a player hears each sound
// with its picture: a tone that starts 0.5 s after the picture starts 0.5 s
// into the file's sound, and a jump of both streams' times by 5 s after 1 s
// becomes 5 s of silence between the two parts of the tone.
TEST_F(CatalogueConversionTest, SoundThatStartsLateOrPausesIsHeardAtItsTimeWhereTheContainerHasNoGaps) {
  const std::string late = Dir.File("late-sound.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2.5 -f lavfi -i "
             "sine=frequency=1000:sample_rate=44100:duration=2.5 -filter_complex '[1:a]atrim=start=0.5[a]' "
             "-map 0:v -map '[a]' -c:v flv1 -c:a aac -f flv '" + late + "'");
  const std::string jump = Dir.File("jump.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
             "sine=frequency=1000:sample_rate=44100:duration=2 -filter_complex "
             "\"[0:v]setpts='if(gte(T,1),PTS+5/TB,PTS)'[v];[1:a]asetpts='if(gte(T,1),PTS+5*SR,PTS)'[a]\" "
             "-map '[v]' -map '[a]' -c:v flv1 -c:a aac -f flv '" + jump + "'");
  struct TCase {
    const char* Entry;
    const char* Source;
    double SilenceFrom, SilenceTo;  // seconds of the output's sound
  };
  const TCase kCases[] = {{"avi", "late-sound.flv", 0, 0.5},
                          {"avi", "jump.flv", 1, 6},
                          {"mpeg1", "jump.flv", 1, 6},
                          {"mp3", "jump.flv", 1, 6}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.Entry) + " from " + c.Source);
    std::string failure;
    const std::string out =
        Convert(profiles::DefaultChoice(*profiles::FindProfile(c.Entry)), Dir.File(c.Source), failure);
    ASSERT_FALSE(out.empty()) << failure;
    const auto stretches = SilentStretches(out);
    const auto found = std::find_if(stretches.begin(), stretches.end(), [&](const auto& Stretch) {
      return std::fabs(Stretch.first - c.SilenceFrom) < 0.1;
    });
    ASSERT_NE(found, stretches.end()) << "no silence from " << c.SilenceFrom << " s";
    EXPECT_NEAR(found->second, c.SilenceTo, 0.1);
  }
}

// The time of a file's first white picture, from the file's start.
double FirstWhitePicture(const std::string& File) {
  const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -copyts -i '" + File +
                                     "' -an -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- "
                                     "-f null - 2>/dev/null");
  static const std::regex line(R"(pts_time:([0-9.]+)\s+lavfi.signalstats.YAVG=([0-9.]+))");
  const std::string start = RunCommand("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + File + "'");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    if (std::stod((*it)[2]) > 128) return std::stod((*it)[1]) - std::stod(start);
  return -1;
}

// The pictures of a constant-rate output take the frame nearest their time:
// pictures that start 0.52 s after the sound (13 frames) keep their times,
// not a frame early each (which put every sound a frame late).
TEST_F(CatalogueConversionTest, PicturesThatStartLateKeepTheirTimesInAConstantRateOutput) {
  const std::string source = Dir.File("late-picture.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"color=black:size=160x120:rate=25:duration=2,"
             "drawbox=color=white:t=fill:enable='gte(t,1)'\" -f lavfi -i sine=sample_rate=44100:duration=2 "
             "-filter_complex '[0:v]trim=start=0.52[v]' -map '[v]' -map 1:a -c:v flv1 -c:a pcm_s16le -f flv '" +
             source + "'");
  const double white = FirstWhitePicture(source);
  ASSERT_NEAR(white, 1.0, 0.001);
  for (const char* entry : {"mp4", "dvd"}) {
    SCOPED_TRACE(entry);
    std::string failure;
    const std::string out = Convert(profiles::DefaultChoice(*profiles::FindProfile(entry)), source, failure);
    ASSERT_FALSE(out.empty()) << failure;
    EXPECT_NEAR(FirstWhitePicture(out), white, 0.021);
  }
}

// The aspect code of the first MPEG sequence header in a file (MPEG-2: 2 is
// 4:3, 3 is 16:9); -1 without one.
int SequenceAspectCode(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find(std::string("\x00\x00\x01\xb3", 4));
  if (at == std::string::npos || at + 8 > bytes.size()) return -1;
  return static_cast<uint8_t>(bytes[at + 7]) >> 4;
}

// The mean brightness of a band of a file's first picture, Y from 16 to 235.
double BandBrightness(const std::string& File, const std::string& Crop) {
  const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -i '" + File +
                                     "' -frames:v 1 -vf crop=" + Crop +
                                     ",signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - "
                                     "2>/dev/null");
  const size_t at = log.find("YAVG=");
  return at == std::string::npos ? -1 : std::stod(log.substr(at + 5));
}

// DVD and SVCD players know 4:3 and 16:9 pictures only: a phone's 11:9 and a
// film's 2.4:1 are shown in the nearer of them, with black bands that keep
// their shape, instead of an aspect code that disc authoring refuses.
TEST_F(CatalogueConversionTest, DiscsShowOtherPictureShapesIn4To3Or16To9WithBlackBands) {
  struct TCase {
    const char* Entry;
    const char* Size;
    int AspectCode;
    const char* BandCrop;  // a band that must be black, and beside it one of the picture
    const char* PictureCrop;
  };
  const TCase kCases[] = {{"dvd", "176x144", 2, "iw/32:ih:0:0", "iw/32:ih:iw/2:0"},
                          {"dvd", "480x200", 3, "iw:ih/20:0:0", "iw:ih/20:0:ih/2"},
                          {"svcd", "480x200", 3, "iw:ih/20:0:0", "iw:ih/20:0:ih/2"}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.Entry) + " from " + c.Size);
    const std::string source = Dir.File(std::string("shape-") + c.Size + ".flv");
    RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=white:size=" + std::string(c.Size) +
               ":rate=25:duration=1 -f lavfi -i sine=sample_rate=44100:duration=1 -c:v flv1 -c:a libmp3lame -f flv '" +
               source + "'");
    std::string failure;
    const std::string out = Convert(profiles::DefaultChoice(*profiles::FindProfile(c.Entry)), source, failure);
    ASSERT_FALSE(out.empty()) << failure;
    EXPECT_EQ(SequenceAspectCode(out), c.AspectCode);
    EXPECT_LT(BandBrightness(out, c.BandCrop), 24);
    EXPECT_GT(BandBrightness(out, c.PictureCrop), 200);
  }
}


// Metadata that says -1 pictures a second is no rate to reckon with: the
// pictures keep their own times, the file its length, and nothing is said of
// jumps that never were.
TEST_F(CatalogueConversionTest, AFrameRateOutsideSenseInTheMetadataIsIgnored) {
  const std::string input = Fixture("bad_framerate.flv");
  for (const char* name : {"avi", "mp4", "mpeg1"}) {
    SCOPED_TRACE(name);
    std::string failure;
    const std::string output = Convert(profiles::DefaultChoice(*profiles::FindProfile(name)), input, failure);
    ASSERT_NE(output, "") << failure;
    EXPECT_TRUE(LastWarnings.empty()) << LastWarnings.front();
    EXPECT_NEAR(std::stod(ProbeValue("stream=duration", output)), 3.0, 0.2);
  }
}

// Flash files as they are found, into every entry under its default choice:
// each converts without a word, at a size its encoder and device take (even
// sides) and of the source's shape, at a rate the entry's target plays.
class FlashSourceConversionTest : public CatalogueConversionTest,
                                  public ::testing::WithParamInterface<std::string> {};

struct TFlashSource {
  const char* Name;
  double Fps;
};
const TFlashSource kFlashSources[] = {
    {"flash_odd.flv", 25}, {"flash_12fps.flv", 12}, {"flash_25fps.flv", 25}, {"flash_2997fps.flv", 30000.0 / 1001}};

// The rate each kind of entry writes for the sources above, in their order.
std::vector<double> ExpectedRates(const profiles::TOutputProfile& Profile) {
  constexpr double k2997 = 30000.0 / 1001, k14985 = 15000.0 / 1001, k23976 = 24000.0 / 1001;
  const std::map<std::string, std::vector<double>> kinds = {
      {"mpeg", {25, k23976, 25, k2997}},  // MPEG video has a few rates
      {"disc", {25, 25, 25, 25}},         // the PAL norm by default
      {"psp", {k2997, k14985, k2997, k2997}},  // 25 fps up to 29.97, not down to 14.985
      {"3gp", {k14985, 12, k14985, k14985}},   // H.263 at most every 2002/30000 s
  };
  const std::map<std::string, std::string> kindOf = {
      {"mpeg1", "mpeg"}, {"mpeg2", "mpeg"}, {"m1v", "mpeg"}, {"m2v", "mpeg"}, {"vcd", "disc"}, {"svcd", "disc"},
      {"dvd", "disc"},   {"psp", "psp"},    {"psp-h264", "psp"}, {"3gp", "3gp"}};
  const auto kind = kindOf.find(Profile.Name);
  if (kind != kindOf.end()) return kinds.at(kind->second);
  std::vector<double> own;
  for (const TFlashSource& source : kFlashSources) own.push_back(source.Fps);
  return own;
}

double Ratio(const std::string& Text) {
  int num = 0, den = 0;
  if (std::sscanf(Text.c_str(), "%d%*[:/]%d", &num, &den) != 2 || den == 0) return 0;
  return double(num) / den;
}

TEST_P(FlashSourceConversionTest, ConvertsCleanlyAtASizeShapeAndRateItsTargetTakes) {
  const profiles::TOutputProfile& profile = *profiles::FindProfile(GetParam());
  const std::vector<double> rates = ExpectedRates(profile);
  const bool disc = profile.NormPresets.has_value();
  for (size_t i = 0; i < std::size(kFlashSources); ++i) {
    const std::string input = Fixture(kFlashSources[i].Name);
    SCOPED_TRACE(profile.Name + " <- " + kFlashSources[i].Name);
    std::string failure;
    const std::string output = Convert(profiles::DefaultChoice(profile), input, failure);
    ASSERT_NE(output, "") << failure;
    EXPECT_TRUE(LastWarnings.empty()) << LastWarnings.front();
    if (profile.Group == profiles::TFormatGroup::Mp3) continue;
    const auto probe = [](const std::string& File, const char* Entries) {
      std::string text = RunCommand(std::string("ffprobe -v error -select_streams v:0 -show_entries stream=") + Entries +
                                    " -of default=nw=1:nk=1 '" + File + "'");
      std::vector<std::string> values;
      for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        values.push_back(text.substr(start, end - start));
      }
      return values;
    };
    const std::vector<std::string> in = probe(input, "width,height");
    const std::vector<std::string> out = probe(output, "width,height,sample_aspect_ratio,r_frame_rate");
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 4u);
    const int width = std::stoi(out[0]), height = std::stoi(out[1]);
    EXPECT_EQ(width % 2, 0) << width;
    EXPECT_EQ(height % 2, 0) << height;
    const double sar = out[2] == "N/A" || Ratio(out[2]) == 0 ? 1 : Ratio(out[2]);
    const double shape = width * sar / height;
    const double sourceShape = std::stod(in[0]) / std::stod(in[1]);
    // A disc's picture is 4:3 or 16:9 whatever the source's shape.
    if (!disc) {
      EXPECT_NEAR(shape / sourceShape, 1.0, 0.02) << width << "x" << height << " sar " << out[2];
    }
    EXPECT_NEAR(Ratio(out[3]), rates[i], 0.01) << out[3];
  }
}

std::vector<std::string> AllProfileNames() {
  std::vector<std::string> names;
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) names.push_back(profile->Name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, FlashSourceConversionTest, ::testing::ValuesIn(AllProfileNames()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string name;
                           for (char c : Info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace trevalo
