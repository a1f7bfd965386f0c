#include "ui/model/FormatCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace trevalo::model {
namespace {

using TStrings = std::vector<std::string>;

// The flag columns of an entry in the compact notation "VA-RSFH": one
// position per flag in the order video codec, audio codec, TV type, aspect,
// frame size, frame rate, sample rate; a dash means false.
struct TEntryFlags {
  bool V, A, T, R, S, F, H;
};

constexpr TEntryFlags Flags(std::string_view Text) {
  return {Text[0] == 'V', Text[1] == 'A', Text[2] == 'T', Text[3] == 'R',
          Text[4] == 'S', Text[5] == 'F', Text[6] == 'H'};
}

TTip Entry(std::string Description, std::string FormatName, std::string EntryVideoCodec,
           TStrings VideoCodecs, TStrings AudioCodecs, TStrings FrameSizes, TStrings FrameRates,
           const std::vector<TQuality>& Qualities, std::string_view FlagText, int SampleRatePreset) {
  const TEntryFlags f = Flags(FlagText);
  TTip tip;
  tip.FormatName = std::move(FormatName);
  tip.EntryVideoCodec = std::move(EntryVideoCodec);
  tip.Description = std::move(Description);
  tip.VideoCodecs = std::move(VideoCodecs);
  tip.AudioCodecs = std::move(AudioCodecs);
  tip.FrameRates = std::move(FrameRates);
  tip.FrameSizes = std::move(FrameSizes);
  tip.Qualities = Qualities;
  tip.VideoCodecEnabled = f.V;
  tip.AudioCodecEnabled = f.A;
  tip.TvTypeVisible = f.T;
  tip.AspectVisible = f.R;
  tip.FrameSizeEnabled = f.S;
  tip.FrameRateEnabled = f.F;
  tip.SampleRateEnabled = f.H;
  tip.SampleRatePreset = SampleRatePreset;
  return tip;
}

TStrings Concat(TStrings First, const TStrings& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// "642x352" is the catalogue's own text and stays as it is.
const TStrings kStandardSizes = {
    "Auto - Original", "80x60",   "96x72",   "128x96",  "160x120", "176x120",
    "176x144",         "192x144", "208x176", "220x176", "240x180", "320x200",
    "320x240",         "352x240", "352x288", "480x272", "480x360", "480x480",
    "480x576",         "642x352", "640x480", "704x576", "720x480", "720x576"};
const TStrings kAviSizes = Concat(kStandardSizes, {"1280x720", "1920x1080"});
const TStrings kIPodSizes = {"320x200", "320x240", "480x386", "480x480", "576x400", "592x384",
                             "624x368", "640x272", "640x352", "720x320", "640x480"};
const TStrings kPortableSizes = {"320x240", "480x320", "640x480", "720x406"};
const TStrings kPspSizes = {"320x176", "320x240", "368x208", "384x160",
                            "400x192", "480x160", "480x272"};

const TStrings kRatesA = {"Auto", "14.985", "20", "23.976", "24", "25", "29.97", "30"};
const TStrings kRatesM = {"Auto", "23.976", "24", "25", "29.97", "30"};
const TStrings kRatesD = {"23.976", "25", "29.97", "30"};
const TStrings kRatesPsp = {"14.985", "29.97"};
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
    {"9. SuperB Quality  Video:2500kbps /Audio:224kbps", {2500, 224}},
};
const std::vector<TQuality> kQualityM1 = {
    {"Auto", {800, 128}},
    {"1. Low Quality    Video:512kbps /Audio:96kbps", {512, 96}},
    {"2. Normal Quality  Video:640kbps /Audio:128kbps", {640, 128}},
    {"3. Medium Quality  Video:800kbps /Audio:128kbps", {800, 128}},
    {"4. Good Quality   Video:1000kbps /Audio:192kbps", {1000, 192}},
    {"5. SuperB Quality  Video:1152kbps /Audio:192kbps", {1152, 192}},
};
const std::vector<TQuality> kQualityM2 = {
    {"Auto", {2000, 160}},
    {"1. Low Quality   Video:800kbps /Audio:96kbps", {800, 96}},
    {"2. Lower Quality  Video:1200kbps /Audio:112kbps", {1200, 112}},
    {"3. Normal Quality  Video:1600kbps /Audio:128kbps", {1600, 128}},
    {"4. Medium Quality  Video:2000kbps /Audio:160kbps", {2000, 160}},
    {"5. Good Quality  Video:3000kbps /Audio:224kbps", {3000, 224}},
    {"6. SuperB Quality  Video:5000kbps /Audio:224kbps", {5000, 224}},
};
// The VCD list is the MPEG1 list without its "Auto" item.
const std::vector<TQuality> kQualityVCD(kQualityM1.begin() + 1, kQualityM1.end());
const std::vector<TQuality> kQualitySVCD = {
    {"1. Low Quality  Video:800kbps/Audio:128kbps", {800, 128}},
    {"2. Normal Quality  Video:1200kbps/Audio:192kbps", {1200, 192}},
    {"3. Medium Quality  Video:1600kbps/Audio:224kbps", {1600, 224}},
    {"4. Good Quality  Video:2000kbps/Audio:224kbps", {2000, 224}},
    {"5. SuperB Quality  Video:2500kbps/Audio:224kbps", {2500, 224}},
};
const std::vector<TQuality> kQualityDVD = {
    {"1. Lower Quality  Video:800kbps/Audio:96kbps", {800, 96}},
    {"2. Low Quality  Video:1200kbps/Audio:112kbps", {1200, 112}},
    {"3. Normal Quality  Video:1600kbps/Audio:128kbps", {1600, 128}},
    {"4. Medium Quality  Video:2000kbps/Audio:160kbps", {2000, 160}},
    {"5. Good Quality  Video:3000kbps/Audio:224kbps", {3000, 224}},
    {"6. SuperB Quality  Video:5000kbps/Audio:224kbps", {5000, 224}},
};
const std::vector<TQuality> kQualityWMV = {
    {"Auto", {768, 128}},
    {"1. Lowest Quality  Video:192kbps /Audio:64kbps", {192, 64}},
    {"2. Lower Quality  Video:256kpbs /Audio:64kbps", {256, 64}},
    {"3. Low Quality  Video:384kbps /Audio:80kbps", {384, 80}},
    {"4. Normal Quality  Video:640kbps /Audio:96kbps", {640, 96}},
    {"5. Medium Quality  Video:768kbps /Audio:128kbps", {768, 128}},
    {"6. Good Quality  Video:1000kbps /Audio:128kbps", {1000, 128}},
    {"7. Better Quality  Video:1250kbps /Audio:160kbps", {1250, 160}},
    {"8. High Quality  Video:1500kbps /Audio:192kbps", {1500, 192}},
    {"9. SuperB Quality  Video:2000kbps /Audio:224kbps", {2000, 224}},
};
const std::vector<TQuality> kQualityDEV = {
    {"Auto", {547, 128}},
    {"1. Lower Quality", {325, 128}},
    {"2. Low Quality", {363, 128}},
    {"3. Normal Quality", {427, 128}},
    {"4. Good Quality", {547, 128}},
    {"5. High Quality", {836, 128}},
};
// Bit/s; the audio values are the AMR-NB bit rates.
const std::vector<TQuality> kQuality3GP = {
    {"Auto", {224000, 7400}},
    {"1. Lowest Quality  ", {8000, 4750}},
    {"2. Lower Quality  ", {10000, 5150}},
    {"3. Low Quality  ", {16000, 5900}},
    {"4. Normal Quality  ", {32000, 6700}},
    {"5. Medium Quality  ", {48000, 7400}},
    {"6. Good Quality  ", {64000, 7950}},
    {"7. Better Quality  ", {96000, 10200}},
    {"8. High Quality  ", {128000, 12200}},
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

std::vector<TTip> BuildAviGroup() {
  return {
      Entry("AVI Format (*.avi)", "AVI", "", {"Auto|Auto", "mpeg4|DivX", "libxvid|XviD"},
            {"Auto|Auto", "libmp3lame|MP3", "ac3|AC3", "libfaac|AAC"}, kAviSizes, kRatesA,
            kQualityA, "VA--SFH", 0),
      Entry("AVI Format DivX Codec (*.avi)", "AVI", "", {"mpeg4|DivX"}, {"libmp3lame|MP3"},
            kAviSizes, kRatesA, kQualityA, "----SFH", 0),
      Entry("AVI Format XviD Codec (*.avi)", "AVI", "", {"libxvid|XviD"}, {"libmp3lame|MP3"},
            kAviSizes, kRatesA, kQualityA, "----SFH", 0),
  };
}

std::vector<TTip> BuildMpegGroup() {
  return {
      Entry("MPEG1 Format (*.mpeg)", "MPEG", "mpeg1video", {"Auto|Auto", "mpeg1video|MPEG1 Video"},
            {"Auto|Auto", "mp2|MP2", "libmp3lame|MP3"}, kStandardSizes, kRatesM, kQualityM1,
            "VA-RSFH", 0),
      Entry("MPEG2 Format (*.mpeg)", "MPEG", "mpeg2video", {"Auto|Auto", "mpeg2video|MPEG2 Video"},
            {"Auto|Auto", "mp2|MP2", "libmp3lame|MP3"}, kStandardSizes, kRatesM, kQualityM2,
            "VA-RSFH", 0),
      Entry("M1V Format no audio (*.m1v)", "M1V", "mpeg1video",
            {"Auto|Auto", "mpeg1video|MPEG1 Video"}, {"Auto|Auto"}, kStandardSizes, kRatesM,
            kQualityM1, "V--RSFH", 0),
      Entry("M2V Format no audio (*.m2v)", "M2V", "mpeg2video",
            {"Auto|Auto", "mpeg2video|MPEG2 Video"}, {"Auto|Auto"}, kStandardSizes, kRatesM,
            kQualityM2, "V--RSFH", 0),
      // The disc entries keep their "compartible" spelling: it is the text the
      // user sees and picks.
      Entry("VCD compartible MPEG1 Format (*.mpg)", "VCD", "", {"mpeg1video|mpeg1video"},
            {"mp2|mp2"}, {"352x288", "352x240"}, kRatesDisc, kQualityVCD, "--TRSFH", 0),
      Entry("SVCD compartible MPEG2 Format (*.mpg)", "SVCD", "", {"mpeg2video|mpeg2video"},
            {"mp2|mp2"}, {"576x480", "480x480"}, kRatesDisc, kQualitySVCD, "--TRSFH", 0),
      Entry("DVD compartible MPEG2 Format (*.mpg)", "DVD", "", {"mpeg2video|mpeg2video"},
            {"ac3|ac3"}, {"720x576", "720x480"}, kRatesDisc, kQualityDVD, "--TRSFH", 0),
  };
}

std::vector<TTip> BuildWmvGroup() {
  return {
      Entry("WMV - Windows Media Video (*.wmv)", "WMV", "", {"Auto|Auto", "wmv2|wmv2", "wmv1|wmv1"},
            {"Auto|Auto", "wmav2|wmav2", "wmav1|wmav1"}, kStandardSizes, {"Auto"}, kQualityWMV,
            "VA--SFH", 0),
  };
}

std::vector<TTip> BuildMovGroup() {
  return {
      Entry("MOV Video Format (*.mov)", "MOV", "",
            {"Auto|Auto", "mpeg4|MPEG4", "libxvid|XviD", "h263p|H263", "libx264|H264",
             "qtrle|QuickTime Animation", "svq1|SVQ1 Sorenson Video", "mjpeg|MJPEG"},
            {"Auto|Auto"}, kStandardSizes,
            {"Auto", "10", "11.988", "12.5", "14.985", "15", "20", "23.976", "25", "29.97", "30"},
            kQualityA, "VA-RSFH", 0),
  };
}

std::vector<TTip> BuildIPodGroup() {
  // Every iPod entry: "mp4", AAC audio, rates D, the device qualities and a
  // sample rate forced to 44100 (radio item 6).
  auto ipod = [](std::string Description, std::string VideoCodec, const TStrings& Sizes) {
    return Entry(std::move(Description), "mp4", "", {std::move(VideoCodec)}, {"libfaac|AAC"},
                 Sizes, kRatesD, kQualityDEV, "---RSFH", 6);
  };
  return {
      ipod("iPOD Mpeg-4 Video (*.mp4)", "mpeg4|MPEG-4", kIPodSizes),
      ipod("iPOD Mpeg-4 Video 2 (640x480) (*.mp4)", "mpeg4|MPEG-4", {"640x480", "320x240"}),
      ipod("iPOD AVC(H264)Video (*.mp4)", "libx264|H264", Concat({"Auto - Original"}, kIPodSizes)),
      ipod("iPOD Nano 3rd Video (*.mp4)", "mpeg4|MPEG-4", kPortableSizes),
      ipod("iPOD Touch Video (*.mp4)", "mpeg4|MPEG-4", kPortableSizes),
  };
}

std::vector<TTip> BuildMp4Group() {
  return {
      Entry("MP4 MPEG-4 Video Format (*.mp4)", "mp4", "", {"Auto|Auto", "mpeg4|MPEG4", "libxvid|XviD"},
            {"Auto|Auto", "libfaac|AAC", "libmp3lame|MP3"}, kStandardSizes, kRatesA, kQualityA,
            "VA-RSFH", 0),
      Entry("iPhone MPEG-4 Video Format (*.mp4)", "mp4", "", {"mpeg4|MPEG4"}, {"libfaac|AAC"},
            kPortableSizes, kRatesD, kQualityDEV, "---RSF-", 6),
      Entry("PSP MPEG-4 Format (*.mp4)", "psp", "", {"mpeg4|MPEG4"}, {"libfaac|AAC"}, kPspSizes,
            kRatesPsp, kQualityDEV, "---RSF-", 4),
      Entry("PSP AVC(H264) Format (*.mp4)", "psp_avc", "", {"libx264|H264"}, {"libfaac|AAC"},
            kPspSizes, kRatesPsp, kQualityDEV, "---RSF-", 7),
      Entry("PS3 MPEG-4 Format (*.mp4)", "ps3", "", {"mpeg4|MPEG4"}, {"libfaac|AAC"}, {"640x480"},
            kRatesD, kQualityDEV, "---RSF-", 6),
      Entry("PS3 H264 Format (*.mp4)", "ps3avc", "", {"libx264|H264"}, {"libfaac|AAC"}, {"640x480"},
            {"29.97"}, kQualityDEV, "---RSF-", 7),
  };
}

std::vector<TTip> Build3GPGroup() {
  // The rate lists are in this exact order, and "14.958" is the catalogue's
  // own text.
  return {
      Entry("3GP Video (*.3gp)", "3gp", "", {"h263|H263", "mpeg4|MPEG4"},
            {"libopencore_amrnb|AMR NB", "libfaac|AAC"}, {"128x96", "176x144", "352x288"},
            {"15", "14.958", "10", "20", "23.976"}, kQuality3GP, "VA-RSF-", 1),
      Entry("3GP2 Video (*.3g2)", "3g2", "", {"mpeg4|MPEG4", "h263|H263"}, {"libfaac|AAC"},
            {"128x96", "176x144", "220x176", "240x192", "320x240", "352x288"},
            {"25", "15", "14.958", "10", "20", "23.976"}, kQuality3GP, "VA-RSFH", 3),
  };
}

std::vector<TTip> BuildMp3Group() {
  return {
      Entry("MP3 Audio Format (*.mp3)", "mp3", "", {"Auto|Auto"}, {"libmp3lame|MP3"},
            kStandardSizes, {"Auto"}, kQualityMP3, "-A----H", 0),
  };
}

constexpr std::array<TFormatButtonInfo, 8> kFormatButtons = {{
    {TFormatGroup::Avi, "bAvi", "       To AVI        "},
    {TFormatGroup::Mpeg, "bMpeg", "To MPEG"},
    {TFormatGroup::Wmv, "bWmv", "To WMV"},
    {TFormatGroup::Mov, "bMov", "To MOV"},
    {TFormatGroup::IPod, "bIPod", "To iPOD"},
    {TFormatGroup::Mp4, "bMp4", "To MP4"},
    {TFormatGroup::ThreeGP, "b3GP", "To 3GP"},
    {TFormatGroup::Mp3, "bMP3", "To MP3"},
}};

constexpr std::array<std::string_view, 3> kAspectItems = {"Auto", "4:3 - Standard TV",
                                                          "16:9 - Wide TV"};
constexpr std::array<std::string_view, 2> kTvTypeItems = {"PAL", "NTSC"};
constexpr std::array<std::string_view, 8> kSampleRateItems = {
    "Auto", "8000", "11025", "22050", "24000", "32000", "44100", "48000"};
constexpr std::array<std::string_view, 3> kChannelItems = {"Auto", "Mono", "Stereo"};

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const TFormatButtonInfo> FormatButtons() { return kFormatButtons; }

const TFormatButtonInfo& FormatButton(TFormatGroup Group) {
  return kFormatButtons[static_cast<size_t>(Group)];
}

std::optional<TFormatGroup> FindFormatButton(std::string_view Name) {
  for (const TFormatButtonInfo& button : kFormatButtons)
    if (EqualsIgnoringCase(button.Name, Name)) return button.Group;
  return std::nullopt;
}

const std::vector<TTip>& FormatGroupEntries(TFormatGroup Group) {
  // Built once on first use and never changed afterwards.
  static const std::array<std::vector<TTip>, 8> groups = {
      BuildAviGroup(), BuildMpegGroup(), BuildWmvGroup(), BuildMovGroup(),
      BuildIPodGroup(), BuildMp4Group(), Build3GPGroup(), BuildMp3Group()};
  return groups[static_cast<size_t>(Group)];
}

TCodecItem SplitCodecString(std::string_view CodecString) {
  const size_t bar = CodecString.find('|');
  if (bar == std::string_view::npos) return {"", {std::string(CodecString)}};
  return {std::string(CodecString.substr(bar + 1)), {std::string(CodecString.substr(0, bar))}};
}

std::span<const std::string_view> AspectRatioItems() { return kAspectItems; }
std::span<const std::string_view> TvTypeItems() { return kTvTypeItems; }
std::span<const std::string_view> SampleRateItems() { return kSampleRateItems; }
std::span<const std::string_view> ChannelItems() { return kChannelItems; }

}  // namespace trevalo::model
