// The decision to copy a source's streams into an output as they are.
#include "profiles/StreamCopy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/Text.h"
#include "profiles/DeviceFitting.h"

namespace trevalo::profiles {
namespace {

// What each encoder of the catalogue writes, by the library's codec names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kStreamCodecs = {{
    {"libx264", "h264"},   {"mpeg4", "mpeg4"},       {"libxvid", "mpeg4"},           {"h263", "h263"},
    {"h263p", "h263p"},    {"qtrle", "qtrle"},       {"svq1", "svq1"},               {"mjpeg", "mjpeg"},
    {"wmv1", "wmv1"},      {"wmv2", "wmv2"},         {"mpeg1video", "mpeg1video"},   {"mpeg2video", "mpeg2video"},
    {"libmp3lame", "mp3"}, {"mp3", "mp3"},           {"libfaac", "aac"},             {"aac", "aac"},
    {"ac3", "ac3"},        {"mp2", "mp2"},           {"wmav1", "wmav1"},             {"wmav2", "wmav2"},
    {"libopencore_amrnb", "amr_nb"},
}};

// The sound a container gets when the choice is "Auto": its own default.
// Only that codec is copied under "Auto", so that a file holds what its
// format stands for (MP3 in an MPEG file or AAC in an AVI file would not).
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAutoSound = {{
    {"avi", "mp3"}, {"mpeg", "mp2"}, {"wmv", "wmav2"}, {"mov", "aac"}, {"mp4", "aac"},
    {"ipod", "aac"}, {"psp", "aac"}, {"3gp", "aac"}, {"3g2", "aac"}, {"mp3", "mp3"},
}};

// H.264 profiles as the library numbers them: a decoder of a profile plays
// the ones before it in this list (Constrained Baseline is the common part).
constexpr int kH264ConstrainedBaseline = 66 | (1 << 9);
constexpr int kH264Baseline = 66, kH264Main = 77, kH264High = 100;
constexpr int kMpeg4Simple = 0;
constexpr int kAacLowComplexity = 1;

// Rates of the same stream in different notations differ by less than this.
constexpr double kSameRateFps = 0.01;
// Bit rates within this of the source's are the source's (rounding of kbit/s).
constexpr int kSameBitRateBps = 1000;

bool IsAuto(const std::string& Text) { return Text.empty() || Text == kAutoText; }

std::string_view AutoSoundOf(const TOutputProfile& Profile) {
  const std::string format = LowerCase(Profile.FormatName);
  for (const auto& [word, codec] : kAutoSound)
    if (format == word) return codec;
  return {};
}

// Whether the codec the output would be encoded with is the source's: the
// translated one, else the container's own for "Auto" where it has one, else
// any codec the entry offers.
bool CodecFits(const std::string& Translated, const std::vector<TCodecChoice>& Offered, std::string_view AutoCodec,
               const std::string& SourceCodec) {
  if (SourceCodec.empty()) return false;
  if (!Translated.empty()) return StreamCodecOf(Translated) == SourceCodec;
  if (!AutoCodec.empty()) return AutoCodec == SourceCodec;
  return std::any_of(Offered.begin(), Offered.end(),
                     [&](const TCodecChoice& Codec) { return StreamCodecOf(Codec.Name) == SourceCodec; });
}

bool SameBitRate(int Translated, int64_t Source) {
  return Source > 0 && Translated > 0 && std::llabs(Translated - Source) <= kSameBitRateBps;
}

// The source's video bit rate, or its estimate from the file's size.
int64_t SourceVideoBps(const TProbedSource& Source) {
  if (Source.VideoBitRate > 0) return Source.VideoBitRate;
  if (Source.FileSize <= 0 || Source.Duration <= 0) return -1;
  const int64_t total = Source.FileSize * 8 * 1000000 / Source.Duration;
  return total - (Source.HasAudio ? std::max(Source.AudioBitRate, 0) : 0);
}

bool H264ProfileFits(int Profile, const std::string& Allowed) {
  std::vector<int> plays = {kH264ConstrainedBaseline};
  if (Allowed == "Baseline") plays.push_back(kH264Baseline);
  if (Allowed == "Main" || Allowed == "High") plays.push_back(kH264Main);
  if (Allowed == "High") plays.push_back(kH264High);
  return std::find(plays.begin(), plays.end(), Profile) != plays.end();
}

// The level of a limit as the stream signals it ("3.0" is 30); 0 without one.
int SignalledLevel(const std::string& Level) {
  const std::optional<double> value = ParseFrameRate(Level);
  return value ? static_cast<int>(std::lround(*value * 10)) : 0;
}

// Whether a device's limits for the codec take the source's pictures as they are.
bool WithinLimits(const TVideoLimits& Limits, const TProbedSource& Source) {
  if ((Limits.MaxWidth && Source.Width > Limits.MaxWidth) || (Limits.MaxHeight && Source.Height > Limits.MaxHeight) ||
      (Limits.MaxPixels && int64_t{Source.Width} * Source.Height > Limits.MaxPixels))
    return false;
  const std::string size = std::to_string(Source.Width) + "x" + std::to_string(Source.Height);
  if (!Limits.ExactSizes.empty() &&
      std::find(Limits.ExactSizes.begin(), Limits.ExactSizes.end(), size) == Limits.ExactSizes.end())
    return false;
  if (Limits.MaxKbps) {
    const int64_t bps = SourceVideoBps(Source);
    if (bps <= 0 || bps > int64_t{Limits.MaxKbps} * 1000) return false;
  }
  if (Limits.MaxFrameRateNum > 0 && Limits.MaxFrameRateDen > 0 &&
      double(Source.FrameRateNum) / Source.FrameRateDen > double(Limits.MaxFrameRateNum) / Limits.MaxFrameRateDen + 1e-6)
    return false;
  // The number of reference pictures is not among the source's facts: a
  // device limited in them gets its stream encoded.
  if (Limits.MaxReferences > 0) return false;
  if (Limits.Codec == "libx264") {
    const int level = SignalledLevel(Limits.Level);
    return H264ProfileFits(Source.VideoProfile, Limits.Profile) && Source.VideoLevel > 0 &&
           (level == 0 || Source.VideoLevel <= level);
  }
  if (Limits.Codec == "mpeg4") {
    return Source.VideoProfile == kMpeg4Simple && Source.VideoLevel > 0 &&
           Source.VideoLevel <= Mpeg4SimpleLevel(Limits.MaxWidth ? Limits.MaxWidth : Source.Width,
                                                 Limits.MaxHeight ? Limits.MaxHeight : Source.Height,
                                                 Limits.MaxKbps ? Limits.MaxKbps * 1000 : INT64_MAX / 2);
  }
  return true;
}

bool VideoFits(const TProfileChoice& Choice, const TProbedSource& Source, const TOutputOptions& Out) {
  const TOutputProfile& profile = *Choice.Profile;
  if (!Source.HasVideo || Source.VideoStreams != 1 || Out.DisableVideo || Out.CustomHook) return false;
  if (Source.Width <= 0 || Source.Height <= 0 || Source.FrameRateNum <= 0 || Source.FrameRateDen <= 0) return false;
  if (Choice.Aspect != TAspectChoice::Auto || !Out.VideoFilters.empty() || Out.Target != TTarget::None) return false;
  if (profile.Group == TFormatGroup::Mp3) return false;
  // Codec.
  std::vector<TCodecChoice> offered = profile.VideoCodecs;
  if (!profile.EntryVideoCodec.empty()) offered = {{profile.EntryVideoCodec, profile.EntryVideoCodec}};
  if (!CodecFits(Out.VideoCodec, offered, {}, Source.VideoCodec)) return false;
  // Size: the source's, as chosen and after the device's fitting.
  const std::string sourceSize = std::to_string(Source.Width) + "x" + std::to_string(Source.Height);
  if (Choice.FrameSize != kOriginalSizeText) {
    const std::optional<TSize> chosen = ParseSize(Choice.FrameSize);
    if (!chosen || chosen->Width != Source.Width || chosen->Height != Source.Height) return false;
  }
  if (!Out.FrameSize.empty() && Out.FrameSize != sourceSize) return false;
  // Rate: the source's, as chosen and as translated.
  const double sourceFps = double(Source.FrameRateNum) / Source.FrameRateDen;
  const auto sourceRate = [&](const std::string& Rate) {
    const std::optional<double> fps = ParseFrameRate(Rate);
    return fps && std::fabs(*fps - sourceFps) <= kSameRateFps;
  };
  if ((!IsAuto(Choice.FrameRate) && !sourceRate(Choice.FrameRate)) || !sourceRate(Out.FrameRate)) return false;
  // Bit rate: "Auto", or the source's own.
  if (!Choice.VideoRateIsAuto() && !SameBitRate(Out.VideoBitrate, SourceVideoBps(Source))) return false;
  // The device's own rules for the codec.
  if (profile.Rules) {
    const TVideoLimits* limits = profile.Rules->LimitsFor(Out.VideoCodec);
    if (limits && !WithinLimits(*limits, Source)) return false;
  }
  return true;
}

bool AudioFits(const TProfileChoice& Choice, const TProbedSource& Source, const TOutputOptions& Out) {
  const TOutputProfile& profile = *Choice.Profile;
  if (!Source.HasAudio || Source.AudioStreams != 1 || Out.DisableAudio) return false;
  if (Source.AudioSampleRate <= 0 || Source.AudioChannels <= 0) return false;
  if (!CodecFits(Out.AudioCodec, profile.AudioCodecs, AutoSoundOf(profile), Source.AudioCodec)) return false;
  // Devices play the common kind of AAC only.
  if (profile.Rules && Source.AudioCodec == "aac" && Source.AudioProfile != kAacLowComplexity) return false;
  if (Out.AudioSampleRate > 0 && Out.AudioSampleRate != Source.AudioSampleRate) return false;
  if (profile.Rules && !profile.Rules->SampleRatesHz.empty() &&
      std::find(profile.Rules->SampleRatesHz.begin(), profile.Rules->SampleRatesHz.end(), Source.AudioSampleRate) ==
          profile.Rules->SampleRatesHz.end())
    return false;
  if (Out.AudioChannels > 0 && Out.AudioChannels != Source.AudioChannels) return false;
  // Nor more channels or a higher rate than the device plays (a rate not known is no proof).
  if (profile.Rules && profile.Rules->MaxAudioChannels > 0 && Source.AudioChannels > profile.Rules->MaxAudioChannels)
    return false;
  if (profile.Rules && profile.Rules->MaxAudioKbps > 0 &&
      (Source.AudioBitRate <= 0 || Source.AudioBitRate > profile.Rules->MaxAudioKbps * 1000))
    return false;
  if (Out.AudioVolume >= 0 && Out.AudioVolume != kNormalVolume) return false;
  if (!Choice.AudioRateIsAuto() && !SameBitRate(Out.AudioBitrate, Source.AudioBitRate)) return false;
  return true;
}

}  // namespace

std::string_view StreamCodecOf(std::string_view Encoder) {
  for (const auto& [encoder, codec] : kStreamCodecs)
    if (encoder == Encoder) return codec;
  return {};
}

void DecideStreamCopy(const TProfileChoice& Choice, const TProbedSource& Source, TOutputOptions& Translated) {
  Translated.CopyVideo = Translated.CopyAudio = false;
  // The user's own engine option lines speak to the encoders: those run.
  if (!Choice.Profile || !Choice.ExtOptions.empty()) return;
  Translated.CopyVideo = VideoFits(Choice, Source, Translated);
  Translated.CopyAudio = AudioFits(Choice, Source, Translated);
}

}  // namespace trevalo::profiles
