// The catalogue of output profiles. The texts are the ones users see and pick,
// kept exactly as written, odd spellings and spacing included.
#include "profiles/OutputProfiles.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace trevalo::profiles {
namespace {

using TStrings = std::vector<std::string>;
using TCodecs = std::vector<TCodecChoice>;

// The flag columns of a profile in the compact notation "VA-RSFH": one
// position per flag in the order video codec, audio codec, TV type, aspect,
// frame size, frame rate, sample rate; a dash means false.
struct TProfileFlags {
  bool V, A, T, R, S, F, H;
};

constexpr TProfileFlags Flags(std::string_view Text) {
  return {Text[0] == 'V', Text[1] == 'A', Text[2] == 'T', Text[3] == 'R',
          Text[4] == 'S', Text[5] == 'F', Text[6] == 'H'};
}

// One row of the catalogue.
struct TRow {
  std::string Name;
  std::string Description;
  std::string FormatName;
  std::string EntryVideoCodec;
  TCodecs VideoCodecs;
  TCodecs AudioCodecs;
  TStrings FrameSizes;
  TStrings FrameRates;
  const std::vector<TQuality>& Qualities;
  std::string_view FlagText;
  int SampleRatePresetHz;
};

TOutputProfile Profile(TFormatGroup Group, TRow Row) {
  const TProfileFlags f = Flags(Row.FlagText);
  TOutputProfile profile;
  profile.Name = std::move(Row.Name);
  profile.Description = std::move(Row.Description);
  profile.Group = Group;
  profile.FormatName = std::move(Row.FormatName);
  profile.EntryVideoCodec = std::move(Row.EntryVideoCodec);
  profile.VideoCodecs = std::move(Row.VideoCodecs);
  profile.AudioCodecs = std::move(Row.AudioCodecs);
  profile.FrameRates = std::move(Row.FrameRates);
  profile.FrameSizes = std::move(Row.FrameSizes);
  profile.Qualities = Row.Qualities;
  profile.VideoCodecEnabled = f.V;
  profile.AudioCodecEnabled = f.A;
  profile.TvTypeVisible = f.T;
  profile.AspectVisible = f.R;
  profile.FrameSizeEnabled = f.S;
  profile.FrameRateEnabled = f.F;
  profile.SampleRateEnabled = f.H;
  profile.SampleRatePresetHz = Row.SampleRatePresetHz;
  return profile;
}

std::vector<TOutputProfile> Group(TFormatGroup Group, std::vector<TRow> Rows) {
  std::vector<TOutputProfile> profiles;
  profiles.reserve(Rows.size());
  for (TRow& row : Rows) profiles.push_back(Profile(Group, std::move(row)));
  return profiles;
}

TStrings Concat(TStrings First, const TStrings& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

const TCodecChoice kAutoCodec = {"Auto", "Auto"};

// "642x352" is the catalogue's own text and stays as it is.
const TStrings kStandardSizes = {
    "Auto - Original", "80x60",   "96x72",   "128x96",  "160x120", "176x120",
    "176x144",         "192x144", "208x176", "220x176", "240x180", "320x200",
    "320x240",         "352x240", "352x288", "480x272", "480x360", "480x480",
    "480x576",         "642x352", "640x480", "704x576", "720x480", "720x576"};
const TStrings kAviSizes = Concat(kStandardSizes, {"1280x720", "1920x1080"});
// The device entries start with "Auto - Original": the source's size and
// shape, made as small as the device needs.
const TStrings kIPodSizes = {"Auto - Original", "320x200", "320x240", "480x386", "480x480", "576x400", "592x384",
                             "624x368", "640x272", "640x352", "720x320", "640x480"};
const TStrings kPortableSizes = {"Auto - Original", "320x240", "480x320", "640x480", "720x406"};
// The PSP plays these sizes only; "Auto" picks the one of the source's shape.
const TStrings kPspOwnSizes = {"320x176", "320x240", "368x208", "384x160", "400x192", "480x160", "480x272"};
const TStrings kPspSizes = Concat({"Auto - Original"}, kPspOwnSizes);

const TStrings kRatesA = {"Auto", "14.985", "20", "23.976", "24", "25", "29.97", "30"};
const TStrings kRatesM = {"Auto", "23.976", "24", "25", "29.97", "30"};
// The device entries start with "Auto": the source's own rate where the
// device plays it, else the nearest one it plays.
const TStrings kRatesD = {"Auto", "23.976", "25", "29.97", "30"};
const TStrings kRatesPsp = {"Auto", "14.985", "29.97"};
const TStrings kRatesDisc = {"25", "29.97"};

// The labels are kept exactly as shown to the user, including their spacing
// and the "6. Good Quality" item whose label says 192 while its value is 128.
const std::vector<TQuality> kQualityA = {
    {"Auto", {1000, 128}},
    {"1. Lowest Quality  Video:384kbps /Audio:64kbps", {384, 64}},
    {"2. Lower Quality  Video:512kbps /Audio:80kbps", {512, 80}},
    {"3. Low Quality  Video:640kbps /Audio:96kbps", {640, 96}},
    {"4. Normal Quality  Video:768kbps /Audio:96kbps", {768, 96}},
    {"5. Medium Quality  Video:1000kbps /Audio:128kbps", {1000, 128}},
    {"6. Good Quality  Video:1200kbps /Audio:192kbps", {1200, 128}},
    {"7. Better Quality  Video:1500kbps /Audio:160kbps", {1500, 160}},
    {"8. High Quality   Video:2000kbps /Audio:192kbps", {2000, 192}},
    {"9. Superb Quality  Video:2500kbps /Audio:224kbps", {2500, 224}},
};
const std::vector<TQuality> kQualityM1 = {
    {"Auto", {800, 128}},
    {"1. Low Quality    Video:512kbps /Audio:96kbps", {512, 96}},
    {"2. Normal Quality  Video:640kbps /Audio:128kbps", {640, 128}},
    {"3. Medium Quality  Video:800kbps /Audio:128kbps", {800, 128}},
    {"4. Good Quality   Video:1000kbps /Audio:192kbps", {1000, 192}},
    {"5. Superb Quality  Video:1152kbps /Audio:192kbps", {1152, 192}},
};
const std::vector<TQuality> kQualityM2 = {
    {"Auto", {2000, 160}},
    {"1. Low Quality   Video:800kbps /Audio:96kbps", {800, 96}},
    {"2. Lower Quality  Video:1200kbps /Audio:112kbps", {1200, 112}},
    {"3. Normal Quality  Video:1600kbps /Audio:128kbps", {1600, 128}},
    {"4. Medium Quality  Video:2000kbps /Audio:160kbps", {2000, 160}},
    {"5. Good Quality  Video:3000kbps /Audio:224kbps", {3000, 224}},
    {"6. Superb Quality  Video:5000kbps /Audio:224kbps", {5000, 224}},
};
// The VCD list is the MPEG1 list without its "Auto" item.
const std::vector<TQuality> kQualityVCD(kQualityM1.begin() + 1, kQualityM1.end());
const std::vector<TQuality> kQualitySVCD = {
    {"1. Low Quality  Video:800kbps/Audio:128kbps", {800, 128}},
    {"2. Normal Quality  Video:1200kbps/Audio:192kbps", {1200, 192}},
    {"3. Medium Quality  Video:1600kbps/Audio:224kbps", {1600, 224}},
    {"4. Good Quality  Video:2000kbps/Audio:224kbps", {2000, 224}},
    {"5. Superb Quality  Video:2500kbps/Audio:224kbps", {2500, 224}},
};
const std::vector<TQuality> kQualityDVD = {
    {"1. Lower Quality  Video:800kbps/Audio:96kbps", {800, 96}},
    {"2. Low Quality  Video:1200kbps/Audio:112kbps", {1200, 112}},
    {"3. Normal Quality  Video:1600kbps/Audio:128kbps", {1600, 128}},
    {"4. Medium Quality  Video:2000kbps/Audio:160kbps", {2000, 160}},
    {"5. Good Quality  Video:3000kbps/Audio:224kbps", {3000, 224}},
    {"6. Superb Quality  Video:5000kbps/Audio:224kbps", {5000, 224}},
};
const std::vector<TQuality> kQualityWMV = {
    {"Auto", {768, 128}},
    {"1. Lowest Quality  Video:192kbps /Audio:64kbps", {192, 64}},
    {"2. Lower Quality  Video:256kbps /Audio:64kbps", {256, 64}},
    {"3. Low Quality  Video:384kbps /Audio:80kbps", {384, 80}},
    {"4. Normal Quality  Video:640kbps /Audio:96kbps", {640, 96}},
    {"5. Medium Quality  Video:768kbps /Audio:128kbps", {768, 128}},
    {"6. Good Quality  Video:1000kbps /Audio:128kbps", {1000, 128}},
    {"7. Better Quality  Video:1250kbps /Audio:160kbps", {1250, 160}},
    {"8. High Quality  Video:1500kbps /Audio:192kbps", {1500, 192}},
    {"9. Superb Quality  Video:2000kbps /Audio:224kbps", {2000, 224}},
};
const std::vector<TQuality> kQualityDEV = {
    {"Auto", {547, 128}},
    {"1. Lower Quality  Video:325kbps /Audio:128kbps", {325, 128}},
    {"2. Low Quality  Video:363kbps /Audio:128kbps", {363, 128}},
    {"3. Normal Quality  Video:427kbps /Audio:128kbps", {427, 128}},
    {"4. Good Quality  Video:547kbps /Audio:128kbps", {547, 128}},
    {"5. High Quality  Video:836kbps /Audio:128kbps", {836, 128}},
};
// Bit/s; the audio values are the AMR-NB bit rates.
const std::vector<TQuality> kQuality3GP = {
    {"Auto", {224000, 7400}},
    {"1. Lowest Quality  Video:8kbps /Audio:4.75kbps", {8000, 4750}},
    {"2. Lower Quality  Video:10kbps /Audio:5.15kbps", {10000, 5150}},
    {"3. Low Quality  Video:16kbps /Audio:5.9kbps", {16000, 5900}},
    {"4. Normal Quality  Video:32kbps /Audio:6.7kbps", {32000, 6700}},
    {"5. Medium Quality  Video:48kbps /Audio:7.4kbps", {48000, 7400}},
    {"6. Good Quality  Video:64kbps /Audio:7.95kbps", {64000, 7950}},
    {"7. Better Quality  Video:96kbps /Audio:10.2kbps", {96000, 10200}},
    {"8. High Quality  Video:128kbps /Audio:12.2kbps", {128000, 12200}},
};
const std::vector<TQuality> kQualityMP3 = {
    {"Auto", {224000, 128}},
    {"1. Lowest Quality 32kbps", {8000, 32}},
    {"2. Lower Quality  48kbps", {10000, 48}},
    {"3. Low Quality  64kbps", {16000, 64}},
    {"4. Normal Quality  96kbps", {32000, 96}},
    {"5. Medium Quality  128kbps", {48000, 128}},
    {"6. Good Quality  160kbps", {64000, 160}},
    {"7. Better Quality  224kbps", {96000, 224}},
    {"8. High Quality  320kbps", {128000, 320}},
};

// The devices' documented limits. The MPEG-4 level follows the picture size and
// bit rate ("by size"); the H.264 level is fixed by the encoder's preset and the
// level option, and the H.263 level is the one the 3GP muxer always signals (10).
constexpr std::string_view kLevelBySize = "by size";

const TVideoLimits kIPodMpeg4 = {"mpeg4", "Simple", std::string(kLevelBySize), 640, 480, 0, 2500, "", {}, 30, 1};
// The iPod's H.264 decoder is the low-complexity Baseline profile, level 3.0,
// one reference picture: exactly what the iPod preset of the encoder writes.
const TVideoLimits kIPodH264 = {"libx264", "Baseline", "3.0", 640, 480, 0, 1500, "libx264-ipod640", {}, 30, 1, 0, 1};
const TVideoLimits kPspMpeg4 = {"mpeg4", "Simple", std::string(kLevelBySize), 480, 272, 0, 0, "", kPspOwnSizes};
// The PSP decodes Main profile up to level 3.0; no 8x8 transform there.
const TVideoLimits kPspH264 = {"libx264", "Main", "3.0", 480, 272, 0, 0, "libx264-main", kPspOwnSizes};
const TVideoLimits kPs3Mpeg4 = {"mpeg4", "Simple", std::string(kLevelBySize), 1920, 1080, 0, 0, "", {}};
const TVideoLimits kPs3H264 = {"libx264", "High", "4.1", 1920, 1080, 0, 0, "", {}};
// H.263 profile 0 level 10: sub-QCIF or QCIF at up to 64 kbit/s, and no
// less than 2002/30000 s between pictures (14.985 fps). Even at the coarsest
// quantiser a busy picture needs most of the 64 kbit/s for its predicted
// pictures, so whole pictures come only every 5 s.
const TVideoLimits kMobileH263 = {"h263", "Baseline", "10", 176, 144, 0, 64, "", {"128x96", "176x144"}, 15000, 1001, 5};
const TVideoLimits kMobileMpeg4 = {"mpeg4", "Simple", std::string(kLevelBySize), 352, 288, 0, 384, "", {}};

// The iPod and the PSP play AAC-LC in stereo up to 160 kbit/s.
TDeviceRules IPodRules() { return {"iPod", "ipod", {}, {kIPodMpeg4, kIPodH264}, {}, 2, 160}; }
// The PSP plays its video at these two rates only.
TDeviceRules PspRules() { return {"PSP", "psp", {}, {kPspMpeg4, kPspH264}, {"15000/1001", "30000/1001"}, 2, 160}; }
TDeviceRules Ps3Rules() { return {"PS3", "psp", {}, {kPs3Mpeg4, kPs3H264}, {}, 0, 0}; }
TDeviceRules MobileRules(std::string Device) { return {std::move(Device), "", {}, {kMobileH263, kMobileMpeg4}, {}, 0, 0}; }
// The discs play one sample rate each; their targets set codecs, sizes and rates.
TDeviceRules DiscRules(std::string Disc, int SampleRateHz) { return {std::move(Disc), "", {SampleRateHz}, {}, {}, 0, 0}; }

std::vector<TOutputProfile> BuildAviGroup() {
  return Group(TFormatGroup::Avi, {
      {"avi", "AVI Format (*.avi)", "AVI", "",
       {kAutoCodec, {"mpeg4", "DivX"}, {"libxvid", "XviD"}},
       {kAutoCodec, {"libmp3lame", "MP3"}, {"ac3", "AC3"}, {"libfaac", "AAC"}}, kAviSizes, kRatesA,
       kQualityA, "VA--SFH", 0},
      {"avi-divx", "AVI Format DivX Codec (*.avi)", "AVI", "", {{"mpeg4", "DivX"}},
       {{"libmp3lame", "MP3"}}, kAviSizes, kRatesA, kQualityA, "----SFH", 0},
      {"avi-xvid", "AVI Format XviD Codec (*.avi)", "AVI", "", {{"libxvid", "XviD"}},
       {{"libmp3lame", "MP3"}}, kAviSizes, kRatesA, kQualityA, "----SFH", 0},
  });
}

// PAL takes the first size and rate item, NTSC the second; both the best quality.
constexpr std::array<TNormPreset, 2> NormPresets(int QualityItem) {
  return {{{0, 0, QualityItem}, {1, 1, QualityItem}}};
}

std::vector<TOutputProfile> BuildMpegGroup() {
  std::vector<TOutputProfile> group = Group(TFormatGroup::Mpeg, {
      {"mpeg1", "MPEG1 Format (*.mpeg)", "MPEG", "mpeg1video",
       {kAutoCodec, {"mpeg1video", "MPEG1 Video"}}, {kAutoCodec, {"mp2", "MP2"}, {"libmp3lame", "MP3"}},
       kStandardSizes, kRatesM, kQualityM1, "VA-RSFH", 0},
      {"mpeg2", "MPEG2 Format (*.mpeg)", "MPEG", "mpeg2video",
       {kAutoCodec, {"mpeg2video", "MPEG2 Video"}}, {kAutoCodec, {"mp2", "MP2"}, {"libmp3lame", "MP3"}},
       kStandardSizes, kRatesM, kQualityM2, "VA-RSFH", 0},
      {"m1v", "M1V Format no audio (*.m1v)", "M1V", "mpeg1video",
       {kAutoCodec, {"mpeg1video", "MPEG1 Video"}}, {kAutoCodec}, kStandardSizes, kRatesM, kQualityM1,
       "V--RSFH", 0},
      {"m2v", "M2V Format no audio (*.m2v)", "M2V", "mpeg2video",
       {kAutoCodec, {"mpeg2video", "MPEG2 Video"}}, {kAutoCodec}, kStandardSizes, kRatesM, kQualityM2,
       "V--RSFH", 0},
      {"vcd", "VCD compatible MPEG1 Format (*.mpg)", "VCD", "", {{"mpeg1video", "mpeg1video"}},
       {{"mp2", "mp2"}}, {"352x288", "352x240"}, kRatesDisc, kQualityVCD, "--TRSFH", 0},
      {"svcd", "SVCD compatible MPEG2 Format (*.mpg)", "SVCD", "", {{"mpeg2video", "mpeg2video"}},
       {{"mp2", "mp2"}}, {"480x576", "480x480"}, kRatesDisc, kQualitySVCD, "--TRSFH", 0},
      {"dvd", "DVD compatible MPEG2 Format (*.mpg)", "DVD", "", {{"mpeg2video", "mpeg2video"}},
       {{"ac3", "ac3"}}, {"720x576", "720x480"}, kRatesDisc, kQualityDVD, "--TRSFH", 0},
  });
  group[4].NormPresets = NormPresets(4);
  group[5].NormPresets = NormPresets(4);
  group[6].NormPresets = NormPresets(5);
  group[4].Rules = DiscRules("VCD", 44100);
  group[5].Rules = DiscRules("SVCD", 44100);
  group[6].Rules = DiscRules("DVD", 48000);
  // A disc is authored from picture and sound alike; the video-only files
  // need a picture.
  for (const int entry : {4, 5, 6}) group[entry].Needs = TStreamNeeds::Both;
  // The VCD standard fixes both rates; its quality list is the catalogue's own.
  group[4].QualityNote =
      "A VCD's video is always 1150 kbit/s and its sound 224 kbit/s: every quality writes the same file.";
  for (const int entry : {2, 3}) group[entry].Needs = TStreamNeeds::Picture;
  return group;
}

std::vector<TOutputProfile> BuildWmvGroup() {
  return Group(TFormatGroup::Wmv, {
      {"wmv", "WMV - Windows Media Video (*.wmv)", "WMV", "",
       {kAutoCodec, {"wmv2", "wmv2"}, {"wmv1", "wmv1"}}, {kAutoCodec, {"wmav2", "wmav2"}, {"wmav1", "wmav1"}},
       kStandardSizes, {"Auto"}, kQualityWMV, "VA--SFH", 0},
  });
}

std::vector<TOutputProfile> BuildMovGroup() {
  return Group(TFormatGroup::Mov, {
      {"mov", "MOV Video Format (*.mov)", "MOV", "",
       {kAutoCodec, {"mpeg4", "MPEG4"}, {"libxvid", "XviD"}, {"h263p", "H263"}, {"libx264", "H264"},
        {"qtrle", "QuickTime Animation"}, {"svq1", "SVQ1 Sorenson Video"}, {"mjpeg", "MJPEG"}},
       {kAutoCodec}, kStandardSizes,
       {"Auto", "10", "11.988", "12.5", "14.985", "15", "20", "23.976", "25", "29.97", "30"}, kQualityA,
       "VA-RSFH", 0},
  });
}

std::vector<TOutputProfile> BuildIPodGroup() {
  // Every iPod profile: "mp4", AAC audio, rates D, the device qualities and a
  // sample rate forced to 44100.
  auto ipod = [](std::string Name, std::string Description, TCodecChoice VideoCodec,
                 const TStrings& Sizes) -> TRow {
    return {std::move(Name), std::move(Description), "mp4", "", {std::move(VideoCodec)},
            {{"libfaac", "AAC"}}, Sizes, kRatesD, kQualityDEV, "---RSFH", 44100};
  };
  const TCodecChoice mpeg4 = {"mpeg4", "MPEG-4"};
  std::vector<TOutputProfile> group = Group(TFormatGroup::IPod, {
      ipod("ipod", "iPOD Mpeg-4 Video (*.mp4)", mpeg4, kIPodSizes),
      ipod("ipod-640", "iPOD Mpeg-4 Video 2 (640x480) (*.mp4)", mpeg4, {"640x480", "320x240"}),
      ipod("ipod-h264", "iPOD AVC(H264)Video (*.mp4)", {"libx264", "H264"}, kIPodSizes),
      ipod("ipod-nano", "iPOD Nano 3rd Video (*.mp4)", mpeg4, kPortableSizes),
      ipod("ipod-touch", "iPOD Touch Video (*.mp4)", mpeg4, kPortableSizes),
  });
  for (TOutputProfile& profile : group) profile.Rules = IPodRules();
  return group;
}

std::vector<TOutputProfile> BuildMp4Group() {
  const TCodecs aac = {{"libfaac", "AAC"}};
  std::vector<TOutputProfile> group = Group(TFormatGroup::Mp4, {
      {"mp4", "MP4 MPEG-4 Video Format (*.mp4)", "mp4", "",
       {kAutoCodec, {"mpeg4", "MPEG4"}, {"libxvid", "XviD"}},
       {kAutoCodec, {"libfaac", "AAC"}, {"libmp3lame", "MP3"}}, kStandardSizes, kRatesA, kQualityA,
       "VA-RSFH", 0},
      {"iphone", "iPhone MPEG-4 Video Format (*.mp4)", "mp4", "", {{"mpeg4", "MPEG4"}}, aac,
       kPortableSizes, kRatesD, kQualityDEV, "---RSF-", 44100},
      {"psp", "PSP MPEG-4 Format (*.mp4)", "psp", "", {{"mpeg4", "MPEG4"}}, aac, kPspSizes,
       kRatesPsp, kQualityDEV, "---RSF-", 24000},
      {"psp-h264", "PSP AVC(H264) Format (*.mp4)", "psp_avc", "", {{"libx264", "H264"}}, aac,
       kPspSizes, kRatesPsp, kQualityDEV, "---RSF-", 48000},
      {"ps3", "PS3 MPEG-4 Format (*.mp4)", "ps3", "", {{"mpeg4", "MPEG4"}}, aac, {"640x480"},
       kRatesD, kQualityDEV, "---RSF-", 44100},
      {"ps3-h264", "PS3 H264 Format (*.mp4)", "ps3avc", "", {{"libx264", "H264"}}, aac, {"640x480"},
       {"Auto", "29.97"}, kQualityDEV, "---RSF-", 48000},
  });
  group[1].Rules = IPodRules();  // the iPhone plays what the iPod plays
  group[2].Rules = PspRules();
  group[3].Rules = PspRules();
  group[4].Rules = Ps3Rules();
  group[5].Rules = Ps3Rules();
  // The consoles' players refuse a file without both streams.
  for (const int entry : {2, 3, 4, 5}) group[entry].Needs = TStreamNeeds::Both;
  return group;
}

std::vector<TOutputProfile> Build3GPGroup() {
  // The rate lists are in exactly this order after "Auto", and "14.958" is as written.
  std::vector<TOutputProfile> group = Group(TFormatGroup::ThreeGP, {
      {"3gp", "3GP Video (*.3gp)", "3gp", "", {{"h263", "H263"}, {"mpeg4", "MPEG4"}},
       {{"libopencore_amrnb", "AMR NB"}, {"libfaac", "AAC"}}, {"128x96", "176x144", "352x288"},
       {"Auto", "15", "14.958", "10", "20", "23.976"}, kQuality3GP, "VA-RSF-", 8000},
      {"3g2", "3GP2 Video (*.3g2)", "3g2", "", {{"mpeg4", "MPEG4"}, {"h263", "H263"}},
       {{"libfaac", "AAC"}}, {"128x96", "176x144", "220x176", "240x192", "320x240", "352x288"},
       {"Auto", "25", "15", "14.958", "10", "20", "23.976"}, kQuality3GP, "VA-RSFH", 22050},
  });
  group[0].Rules = MobileRules("3GP phone");
  group[1].Rules = MobileRules("3GPP2 phone");
  return group;
}

std::vector<TOutputProfile> BuildMp3Group() {
  std::vector<TOutputProfile> group = Group(TFormatGroup::Mp3, {
      {"mp3", "MP3 Audio Format (*.mp3)", "mp3", "", {kAutoCodec}, {{"libmp3lame", "MP3"}},
       kStandardSizes, {"Auto"}, kQualityMP3, "-A----H", 0},
  });
  group[0].Needs = TStreamNeeds::Sound;
  return group;
}

constexpr std::array<int, 7> kSampleRates = {8000, 11025, 22050, 24000, 32000, 44100, 48000};

}  // namespace

const std::vector<TOutputProfile>& GroupProfiles(TFormatGroup Group) {
  // Built once on first use and never changed afterwards.
  static const std::array<std::vector<TOutputProfile>, kFormatGroupCount> groups = {
      BuildAviGroup(), BuildMpegGroup(), BuildWmvGroup(), BuildMovGroup(),
      BuildIPodGroup(), BuildMp4Group(), Build3GPGroup(), BuildMp3Group()};
  return groups[static_cast<size_t>(Group)];
}

std::vector<const TOutputProfile*> AllProfiles() {
  std::vector<const TOutputProfile*> all;
  for (int group = 0; group < kFormatGroupCount; ++group)
    for (const TOutputProfile& profile : GroupProfiles(static_cast<TFormatGroup>(group)))
      all.push_back(&profile);
  return all;
}

const TOutputProfile* FindProfile(std::string_view Name) {
  for (const TOutputProfile* profile : AllProfiles())
    if (EqualsIgnoringCase(profile->Name, Name)) return profile;
  return nullptr;
}

std::span<const int> SampleRates() { return kSampleRates; }

std::string TOutputProfile::Title() const { return Rules ? Rules->Device : UpperCase(FormatName); }

const TVideoLimits* TDeviceRules::LimitsFor(std::string_view Codec) const {
  for (const TVideoLimits& limits : Video)
    if (limits.Codec == Codec) return &limits;
  return nullptr;
}

}  // namespace trevalo::profiles
