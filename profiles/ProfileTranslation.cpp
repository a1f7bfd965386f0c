// Translation of a profile choice into the engine's option records, and the
// output file's name.
#include "profiles/ProfileTranslation.h"

#include "profiles/DeviceFitting.h"
#include "profiles/StreamCopy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/Text.h"

namespace trevalo::profiles {
namespace {

constexpr std::string_view kX264 = "libx264";
constexpr std::string_view kX264Preset = "libx264-default";
// The formats whose output has no picture: their source is read without video.
constexpr std::string_view kAudioOnlyFormats = "aac ac3 mp2 mp3 wav wma";
constexpr std::string_view kDiscExtensions = ".vcd.svcd.dvd";
// Sources above this rate have no steady one (millisecond clocks report 1000).
constexpr double kMaxSourceFps = 120;
// The rate of a source that declares none, as the engine would take it.
constexpr std::string_view kFallbackFrameRate = "25";
// The sound's share of a source that declares neither stream's rate.
constexpr int64_t kEstimatedAudioBps = 128000;
#ifdef _WIN32
constexpr const char* kPathDelimiters = "\\/";
#else
constexpr const char* kPathDelimiters = "/";
#endif

std::string FormatWord(const TProfileChoice& Choice) {
  return Choice.Profile ? LowerCase(Choice.Profile->FormatName) : std::string();
}

// kbit/s from the user's choice into the records' bit/s, kept within their
// 32-bit fields.
int Kbps(int64_t Value) {
  const int64_t bps = Value * 1000;
  return bps > INT_MAX ? INT_MAX : bps < INT_MIN ? INT_MIN : static_cast<int>(bps);
}

// Fixed settings of the device formats, keyed on the extension made from the
// format word. Empty texts and 0 leave the value as the steps before gave it.
struct TDeviceRule {
  std::string_view Ext;
  std::string_view FileFormat;
  std::string_view VideoCodec;
  std::string_view AudioCodec;
  int SampleRate;
  std::string_view VideoPreset;
  std::string_view FinalExt;
  // The video codec when the choice is "Auto": the entry's promise, not the
  // library's default for the container.
  std::string_view AutoVideoCodec = "";
};

constexpr std::array<TDeviceRule, 7> kDeviceRules = {{
    {".psp", "psp", "mpeg4", "libfaac", 24000, "", "_psp.mp4"},
    {".psp_avc", "psp", "libx264", "libfaac", 48000, kX264Preset, "_psp.mp4"},
    {".ps3", "psp", "mpeg4", "libfaac", 44100, "", "_ps3.mp4"},
    {".ps3avc", "psp", "libx264", "libfaac", 48000, kX264Preset, "_ps3.mp4"},
    {".mp4", "", "", "", 0, "", ".mp4", "mpeg4"},
    {".avi", "", "", "", 0, "", ".avi", "mpeg4"},
    {".wmv", "", "wmv2", "wmav2", 0, "", ".wmv"},
}};

const TDeviceRule* FindDeviceRule(std::string_view Ext) {
  for (const TDeviceRule& rule : kDeviceRules)
    if (Ext == rule.Ext) return &rule;
  return nullptr;
}

void ApplyDeviceRule(const TDeviceRule& Rule, TOutputOptions& Out) {
  if (!Rule.FileFormat.empty()) Out.FileFormat = Rule.FileFormat;
  if (!Rule.VideoCodec.empty()) Out.VideoCodec = Rule.VideoCodec;
  if (Out.VideoCodec.empty() && !Rule.AutoVideoCodec.empty()) Out.VideoCodec = Rule.AutoVideoCodec;
  if (!Rule.AudioCodec.empty()) Out.AudioCodec = Rule.AudioCodec;
  if (Rule.SampleRate > 0) Out.AudioSampleRate = Rule.SampleRate;
  if (!Rule.VideoPreset.empty()) Out.VideoPreset = Rule.VideoPreset;
}

bool IsAudioOnlyFormat(const std::string& Format) {
  return !Format.empty() && kAudioOnlyFormats.find(Format) != std::string_view::npos;
}

bool IsDiscExtension(std::string_view Ext) { return kDiscExtensions.find(Ext) != std::string_view::npos; }

void TranslateAudioBasics(const TProfileChoice& Choice, TOutputOptions& Out) {
  if (Choice.Channels) Out.AudioChannels = *Choice.Channels;
  if (Choice.SampleRateHz) Out.AudioSampleRate = *Choice.SampleRateHz;
  if (Choice.Volume) Out.AudioVolume = *Choice.Volume;
}

void TranslateFrameSize(const TProfileChoice& Choice, TOutputOptions& Out) {
  const std::string& text = Choice.FrameSize;
  if (text == kOriginalSizeText) return;
  // Only the size itself is an option value: anything after a blank is a
  // caption, not part of it.
  const size_t blank = text.find(' ', 1);
  Out.FrameSize = blank == std::string::npos ? text : text.substr(0, blank);
}

// The source's own rate as an option value ("30000/1001"), or empty when the
// probe could not tell one a picture format can carry.
std::string SourceFrameRate(const TProbedSource& Source) {
  if (Source.FrameRateNum <= 0 || Source.FrameRateDen <= 0) return {};
  const double fps = static_cast<double>(Source.FrameRateNum) / Source.FrameRateDen;
  // Containers with millisecond clocks report 1000 fps for pictures without a steady rate.
  if (fps < 1 || fps > kMaxSourceFps) return {};
  return std::to_string(Source.FrameRateNum) + "/" + std::to_string(Source.FrameRateDen);
}

// MPEG-1 and MPEG-2 video carry only these rates: the source's is moved to
// the nearest (a 12 fps clip to 23.976).
std::string NearestMpegRate(const TProbedSource& Source) {
  static constexpr std::array<std::pair<int, int>, 8> kMpegFrameRates = {
      {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}}};
  const double fps = static_cast<double>(Source.FrameRateNum) / Source.FrameRateDen;
  const auto nearest = std::min_element(kMpegFrameRates.begin(), kMpegFrameRates.end(), [&](auto A, auto B) {
    return std::fabs(double(A.first) / A.second - fps) < std::fabs(double(B.first) / B.second - fps);
  });
  return std::to_string(nearest->first) + "/" + std::to_string(nearest->second);
}

void TranslateFrameRate(const TProfileChoice& Choice, const TProbedSource& Source, TOutputOptions& Out) {
  // The MPEG muxers want integral rates: the NTSC-style rates of the list are cut down.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMpegRates = {{
      {"29.97", "29"}, {"23.976", "23"}, {"14.985", "14"}}};
  const bool mpegGroup = Choice.Profile && Choice.Profile->Group == TFormatGroup::Mpeg;
  if (Choice.FrameRate != kAutoText) {
    std::string rate = Choice.FrameRate;
    if (mpegGroup)
      for (const auto& [from, to] : kMpegRates)
        if (TrimBlanks(rate) == from) rate = to;
    Out.FrameRate = rate;
  }
  // "Auto" keeps the source's rate; the engine moves it to the nearest one
  // the encoder takes. Only a source without a usable rate gets the engine's own.
  if (TrimBlanks(Out.FrameRate).empty()) {
    Out.FrameRate = SourceFrameRate(Source);
    if (Out.FrameRate.empty()) Out.FrameRate = kFallbackFrameRate;
    else if (mpegGroup) Out.FrameRate = NearestMpegRate(Source);
  }
}

void TranslateAspect(const TProfileChoice& Choice, TOutputOptions& Out) {
  static constexpr std::array<std::string_view, 3> kAspects = {"", "4:3", "16:9"};
  Out.FrameAspectRatio = kAspects[static_cast<size_t>(Choice.Aspect)];
}

// The quality in the middle of the entry's numbered ones: what "Auto" gives
// when the source says nothing of its rates.
const TQuality* MiddleQuality(const TOutputProfile& Profile) {
  std::vector<const TQuality*> numbered;
  for (const TQuality& quality : Profile.Qualities)
    if (quality.Label != kAutoText) numbered.push_back(&quality);
  return numbered.empty() ? nullptr : numbered[numbered.size() / 2];
}

// The source's bit rates where it declares none (FLVs without metadata): the
// file's size over its duration, less what the other stream declares.
struct TSourceRates {
  int64_t Video = -1, Audio = -1;
};

TSourceRates EstimateSourceRates(const TProbedSource& Source) {
  TSourceRates rates;
  rates.Video = Source.VideoBitRate > 0 ? Source.VideoBitRate : -1;
  rates.Audio = Source.AudioBitRate > 0 ? Source.AudioBitRate : -1;
  const bool videoMissing = Source.HasVideo && rates.Video <= 0;
  const bool audioMissing = Source.HasAudio && rates.Audio <= 0;
  if ((!videoMissing && !audioMissing) || Source.FileSize <= 0 || Source.Duration <= 0) return rates;
  const int64_t total = Source.FileSize * 8 * 1000000 / Source.Duration;
  if (videoMissing && audioMissing) {
    // Neither stream declares a rate: the sound takes a common share, the picture the rest.
    rates.Audio = std::min<int64_t>(kEstimatedAudioBps, total / 4);
    rates.Video = total - rates.Audio;
  } else if (videoMissing) {
    rates.Video = Source.HasAudio ? total - rates.Audio : total;
  } else {
    rates.Audio = Source.HasVideo ? total - rates.Video : total;
  }
  if (rates.Video <= 0) rates.Video = -1;
  if (rates.Audio <= 0) rates.Audio = -1;
  return rates;
}

int ClampToInt(int64_t Value) { return static_cast<int>(std::clamp<int64_t>(Value, INT_MIN, INT_MAX)); }

// Returns the source's video bit rate when "Auto" takes it, else -1.
int64_t TranslateBitRates(const TProfileChoice& Choice, const TProbedSource& Source, TOutputOptions& Out) {
  const TQuality* quality = Choice.Quality();
  const bool numbered = quality && quality->Label != kAutoText;
  const TSourceRates source = EstimateSourceRates(Source);
  const TQuality* middle = Choice.Profile ? MiddleQuality(*Choice.Profile) : nullptr;
  int64_t fromSource = -1;
  if (Choice.VideoKbps)
    Out.VideoBitrate = Kbps(*Choice.VideoKbps);
  else if (numbered)
    Out.VideoBitrate = Kbps(quality->BitRate.VideoRate);
  else if (source.Video > 0 || !Source.HasVideo)
    Out.VideoBitrate = ClampToInt(fromSource = source.Video);
  else if (middle)
    Out.VideoBitrate = Kbps(middle->BitRate.VideoRate);

  if (Choice.AudioKbps)
    Out.AudioBitrate = Kbps(*Choice.AudioKbps);
  else if (numbered)
    Out.AudioBitrate = Kbps(quality->BitRate.AudioRate);
  else if (source.Audio > 0 || !Source.HasAudio)
    Out.AudioBitrate = ClampToInt(source.Audio);
  else if (middle)
    Out.AudioBitrate = Kbps(middle->BitRate.AudioRate);
  return fromSource;
}

// "Auto" takes the source's bit rate for the source's picture; a smaller
// picture, or fewer of them a second, needs less of it. Not in proportion: a
// small picture needs more bits for each of its pixels (the MPEG-4 and H.264
// level tables grow by about the three-quarter power of the area), so the
// rate follows the pixels a second to that power. A device's peak still caps it.
void ScaleAutoRateToPicture(const TProbedSource& Source, int64_t SourceBps, TOutputOptions& Out) {
  if (SourceBps <= 0 || Source.Width <= 0 || Source.Height <= 0) return;
  const std::optional<TSize> size = OutputPictureSize(Source, Out);
  if (!size) return;
  const double sourceFps =
      Source.FrameRateNum > 0 && Source.FrameRateDen > 0 ? double(Source.FrameRateNum) / Source.FrameRateDen : 0;
  const double outFps = ParseFrameRate(Out.FrameRate).value_or(sourceFps);
  const double fpsRatio = sourceFps > 0 && outFps > 0 ? outFps / sourceFps : 1;
  const double ratio = double(size->Width) * size->Height / (double(Source.Width) * Source.Height) * fpsRatio;
  if (ratio >= 1) return;
  int64_t scaled = std::llround(double(SourceBps) * std::pow(ratio, 0.75));
  if (Out.VideoMaxRate > 0) scaled = std::min<int64_t>(scaled, Out.VideoMaxRate);
  Out.VideoBitrate = ClampToInt(std::max<int64_t>(scaled, 1000));
}

// MP3 below 32 kHz is MPEG-2 Layer III, which stops at 160 kbit/s: a higher
// rate is written at that, and a rate the user picked is told so.
void FitMp3RateToSampleRate(const TProbedSource& Source, bool QualityIsAuto, TOutputOptions& Out) {
  constexpr int kLowRatesMaxBps = 160000;
  if (Out.AudioCodec != "libmp3lame" || Out.AudioBitrate <= kLowRatesMaxBps) return;
  const int sampleRate = Out.AudioSampleRate > 0 ? Out.AudioSampleRate : Source.AudioSampleRate;
  if (sampleRate <= 0 || sampleRate >= 32000) return;
  const int chosen = Out.AudioBitrate;
  Out.AudioBitrate = kLowRatesMaxBps;
  if (QualityIsAuto) return;
  Out.Warnings.push_back("MP3 sound at " + std::to_string(sampleRate) + " Hz goes up to 160 kbit/s: the chosen " +
                         std::to_string(chosen / 1000) + " kbit/s is written at 160 kbit/s.");
}

// MPEG-4 Visual signals the Simple profile level its size and rate need, as
// the device entries' streams do; the encoder's own default claims level 1.
void SignalMpeg4Level(const TProbedSource& Source, TOutputOptions& Out) {
  if (Out.VideoCodec != "mpeg4" || Out.ExtOptions.find("level=") != std::string::npos) return;
  const std::optional<TSize> size = OutputPictureSize(Source, Out);
  if (!size) return;
  Out.ExtOptions = JoinOptionLines(
      "level=" + std::to_string(Mpeg4SimpleLevel(size->Width, size->Height, std::max(0, Out.VideoBitrate))),
      Out.ExtOptions);
}

bool Chosen(const TCodecChoice& Codec) { return !Codec.Label.empty() && Codec.Label != kAutoText; }

void TranslateCodecs(const TProfileChoice& Choice, TOutputOptions& Out) {
  if (Chosen(Choice.VideoCodec)) {
    Out.VideoCodec = Choice.VideoCodec.Name;
    const std::string label = LowerCase(Choice.VideoCodec.Label);
    if (label == "divx") {
      Out.VideoCodec = "mpeg4";
      Out.VideoTag = "DIVX";
    } else if (label == "xvid") {
      Out.VideoCodec = "libxvid";
    }
  }
  if (Chosen(Choice.AudioCodec)) Out.AudioCodec = Choice.AudioCodec.Name;
}

// The per-format rules, first match only.
void ApplyFormatRules(const TProfileChoice& Choice, const std::string& Ext, TOutputOptions& Out) {
  if (const TDeviceRule* rule = FindDeviceRule(Ext)) {
    ApplyDeviceRule(*rule, Out);
    return;
  }
  const TQuality* quality = Choice.Quality();
  const TBitRate raw = quality ? quality->BitRate : TBitRate{};
  if (Ext == ".3gp") {
    // 3GP takes its quality values as bit/s, and AMR-NB needs 8000 Hz mono.
    Out.AudioSampleRate = 8000;
    Out.AudioChannels = 1;
    Out.VideoBitrate = raw.VideoRate;
    Out.AudioBitrate = raw.AudioRate;
  } else if (Ext == ".3g2") {
    Out.VideoBitrate = raw.VideoRate;
    Out.AudioBitrate = raw.AudioRate;
  } else if (IsDiscExtension(Ext)) {
    Out.Target = Ext == ".vcd" ? TTarget::Vcd : Ext == ".svcd" ? TTarget::Svcd : TTarget::Dvd;
    // A VCD is coded at one constant rate, which its target sets as the
    // encoder's minimum, maximum and bit rate alike; any other video rate
    // makes the encoder refuse to open, so the quality's is not passed on.
    if (Out.Target == TTarget::Vcd) Out.VideoBitrate = -1;
    // Its sound is fixed as well: only a rate the user asked for by name is
    // passed on, so that the file can say it was not used.
    if (Out.Target == TTarget::Vcd && !Choice.AudioKbps) Out.AudioBitrate = -1;
    Out.TargetNorm = Choice.TvType == TTvType::Ntsc ? TTvNorm::Ntsc : TTvNorm::Pal;
    Out.DefaultNorm = TTvNorm::Pal;
  }
}

// The rate a program stream declares must cover the rate its data really
// has: players take the stream's clock from it, and a stream that declares
// less than it carries has its clock run ahead of its pictures (a 60 s file
// ending at 67 s, sound muxed seconds ahead of its picture, GStreamer never
// starting to play). A declared rate above the data's costs nothing: the
// clock then waits for the data.
//
// An encoder asked for an average overshoots it by far on a large or busy
// picture (MPEG-1 at 512 kbit/s gives 2 Mbit/s from 1280x720), so the video
// gets a ceiling: at most twice the asked rate over a buffer of one second.
// The encoder keeps to it as long as its coarsest quantiser allows; at that
// quantiser MPEG-1 and MPEG-2 pictures of pure noise take 1.5 bits a pixel,
// so the stream declares at least 2 bits a pixel besides the sound.
//
// The MPEG-1 muxer writes a clock reference only every two seconds of its
// streams' ceilings while it sends at its declared rate, so that rate is also
// at least 3.5 times the ceilings, which puts those references 0.57 s apart,
// within the 0.7 s the system standard allows. Without known rates, the
// DVD's rate.
constexpr int64_t kDvdMuxRate = 10080000;
constexpr int kVideoCeilingFactor = 2;
constexpr double kMuxRateOverCeilings = 3.5;
constexpr double kCoarsestBitsPerPixel = 2;
// The largest rate a pack header can declare: 22 bits of 50 bytes a second.
constexpr int64_t kMaxMuxRate = int64_t{(1 << 22) - 1} * 400;

// Bit/s of pictures of the output's size and rate at Bits bits a pixel; 0 when either is unknown.
double PixelRate(const TOutputOptions& Out, const TProbedSource& Source, double Bits) {
  const std::optional<TSize> size = OutputPictureSize(Source, Out);
  const std::optional<double> fps = ParseFrameRate(Out.FrameRate);
  if (!size || !fps) return 0;
  return Bits * size->Width * size->Height * *fps;
}

void BoundProgramStream(const TProbedSource& Source, TOutputOptions& Out) {
  if (Out.VideoBitrate <= 0) {
    Out.MuxRate = kDvdMuxRate;
    return;
  }
  const int64_t ceiling = int64_t{kVideoCeilingFactor} * Out.VideoBitrate;
  Out.VideoMaxRate = ClampToInt(ceiling);
  Out.VideoBufSize = ClampToInt(ceiling);
  const double audio = std::max(0, Out.AudioBitrate);
  const double declared = std::max(kMuxRateOverCeilings * (static_cast<double>(ceiling) + audio),
                                   PixelRate(Out, Source, kCoarsestBitsPerPixel) + audio);
  Out.MuxRate = static_cast<int>(std::clamp<int64_t>(std::llround(declared), 1000000, kMaxMuxRate));
}

void ApplyContainerRules(const TProfileChoice& Choice, const TProbedSource& Source, const std::string& Ext,
                         TOutputOptions& Out) {
  if (Out.VideoCodec == kX264) Out.VideoPreset = kX264Preset;
  if (Ext == ".mpeg") {
    Out.FileFormat = Choice.UseAviContainer ? "avi" : "mpeg";
    if (!Choice.UseAviContainer) BoundProgramStream(Source, Out);
    Out.VideoCodec = Choice.Profile ? LowerCase(Choice.Profile->EntryVideoCodec) : std::string();
  } else if ((Ext == ".m1v" || Ext == ".m2v") && Choice.UseAviContainer) {
    Out.FileFormat = "avi";
  }
}

std::string FinalExtensionOf(const std::string& Ext) {
  if (const TDeviceRule* rule = FindDeviceRule(Ext)) return std::string(rule->FinalExt);
  if (IsDiscExtension(Ext)) return "_" + Ext.substr(1) + ".mpg";
  return Ext;
}

// Item Index of a list, or an empty item when the list is shorter.
template <class TItem>
TItem ItemOrNone(const std::vector<TItem>& Items, int Index) {
  return Index >= 0 && Index < static_cast<int>(Items.size()) ? Items[static_cast<size_t>(Index)] : TItem{};
}

// Cuts a file name (without folder) at its last dot. Plain string handling
// on purpose: a path's stem would keep a leading dot as the name, so that
// ".flv" stayed ".flv" instead of losing its extension.
std::string WithoutExtension(const std::string& FileName) { return FileName.substr(0, FileName.rfind('.')); }

}  // namespace

const TQuality* TProfileChoice::Quality() const {
  if (!Profile || QualityItem < 0 || QualityItem >= static_cast<int>(Profile->Qualities.size()))
    return nullptr;
  return &Profile->Qualities[static_cast<size_t>(QualityItem)];
}

bool TProfileChoice::VideoRateIsAuto() const {
  const TQuality* quality = Quality();
  return !VideoKbps && (!quality || quality->Label == kAutoText);
}

bool TProfileChoice::AudioRateIsAuto() const {
  const TQuality* quality = Quality();
  return !AudioKbps && (!quality || quality->Label == kAutoText);
}

TProfileChoice DefaultChoice(const TOutputProfile& Profile, TTvType TvType) {
  TProfileChoice choice;
  choice.Profile = &Profile;
  choice.TvType = TvType;
  int sizeItem = 0;
  int rateItem = 0;
  if (Profile.NormPresets) {
    const TNormPreset& preset = (*Profile.NormPresets)[TvType == TTvType::Ntsc ? 1 : 0];
    sizeItem = preset.FrameSizeItem;
    rateItem = preset.FrameRateItem;
    choice.QualityItem = preset.QualityItem;
  }
  choice.FrameSize = ItemOrNone(Profile.FrameSizes, sizeItem);
  choice.FrameRate = ItemOrNone(Profile.FrameRates, rateItem);
  choice.VideoCodec = ItemOrNone(Profile.VideoCodecs, 0);
  choice.AudioCodec = ItemOrNone(Profile.AudioCodecs, 0);
  if (Profile.SampleRatePresetHz > 0) choice.SampleRateHz = Profile.SampleRatePresetHz;
  return choice;
}

std::string FinalExtension(const TOutputProfile& Profile) {
  return FinalExtensionOf("." + LowerCase(Profile.FormatName));
}

std::string SourceRefusal(const TOutputProfile& Profile, const TProbedSource& Source, std::string Subject) {
  const bool picture = Profile.Needs == TStreamNeeds::Picture || Profile.Needs == TStreamNeeds::Both;
  const bool sound = Profile.Needs == TStreamNeeds::Sound || Profile.Needs == TStreamNeeds::Both;
  const char* lacking = picture && !Source.HasVideo ? "picture" : sound && !Source.HasAudio ? "sound" : nullptr;
  if (!lacking) return {};
  const char* needs = Profile.Needs == TStreamNeeds::Both ? "both picture and sound"
                      : picture                          ? "a picture"
                                                         : "sound";
  if (Subject.empty()) Subject = FileNameOnly(Source.FileName);
  return Subject + " has no " + lacking + "; " + Profile.Title() + " needs " + needs;
}

TInputOptions TranslateInputOptions(const TProfileChoice& Choice, const TProbedSource& Source) {
  TInputOptions in;
  InitInputOptions(in);
  in.FileName = Source.FileName;
  in.FileFormat = Source.FormatName;
  if (IsAudioOnlyFormat(FormatWord(Choice))) in.ExtOptions = "vn=1";
  return in;
}

TOutputOptions TranslateOutputOptions(const TProfileChoice& Choice, const TProbedSource& Source,
                                      const std::string& OutputFolder) {
  TOutputOptions out;
  InitOutputOptions(out);
  const std::string ext = "." + FormatWord(Choice);

  TranslateAudioBasics(Choice, out);
  TranslateFrameSize(Choice, out);
  TranslateFrameRate(Choice, Source, out);
  TranslateAspect(Choice, out);
  const int64_t sourceVideoBps = TranslateBitRates(Choice, Source, out);
  TranslateCodecs(Choice, out);
  ApplyFormatRules(Choice, ext, out);
  out.Info.Timestamp = 0;  // the engine records the current time
  ApplyContainerRules(Choice, Source, ext, out);
  if (Choice.Profile) {
    TAutoChoices autoChoices;
    autoChoices.Quality = Choice.VideoRateIsAuto();
    autoChoices.AudioQuality = Choice.AudioRateIsAuto();
    autoChoices.FrameRate = Choice.FrameRate == kAutoText;
    FitToDevice(*Choice.Profile, Source, autoChoices, out);
  }
  FitMp3RateToSampleRate(Source, Choice.AudioRateIsAuto(), out);
  if (!IsAudioOnlyFormat(FormatWord(Choice))) {
    FitSizeToEncoder(Source, out);
    ScaleAutoRateToPicture(Source, sourceVideoBps, out);
    SignalMpeg4Level(Source, out);
  }
  LetOptionLinesWin(Choice.ExtOptions, out);
  out.ExtOptions = JoinOptionLines(out.ExtOptions, Choice.ExtOptions);
  if (Choice.CopyStreams) DecideStreamCopy(Choice, Source, out);
  out.FileExt = FinalExtensionOf(ext);
  out.FileName = MakeOutputFileName(Source.FileName, OutputFolder, out.FileExt, Choice.Overwrite);
  out.KeepExisting = !Choice.Overwrite;
  out.DisableSubtitle = true;
  return out;
}

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of(kPathDelimiters);
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string FileNameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of(kPathDelimiters);
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool FileExists(const std::string& FileName) {
  // Any entry takes the name, a link that points nowhere too.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(FileName), error));
}

std::string MakeOutputFileName(const std::string& SourceFileName, const std::string& OutputFolder,
                               const std::string& FinalExt, bool Overwrite, const TNameTaken& Taken) {
  const std::string folder = OutputFolder.empty() ? FolderOf(SourceFileName) : OutputFolder;
  const std::string base = folder + WithoutExtension(FileNameOnly(SourceFileName));
  std::string name = base + FinalExt;
  if (Overwrite) return name;
  for (int n = 1; Taken(name); ++n) name = base + "_(" + std::to_string(n) + ")" + FinalExt;
  return name;
}

}  // namespace trevalo::profiles
