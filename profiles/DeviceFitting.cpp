// Device limits applied to a translated output, and the precedence of the
// user's own option lines.
#include "profiles/DeviceFitting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/Text.h"

namespace trevalo::profiles {

std::optional<TSize> ParseSize(const std::string& Text) {
  TSize size;
  char x = 0;
  char rest = 0;
  if (std::sscanf(Text.c_str(), "%d%c%d%c", &size.Width, &x, &size.Height, &rest) != 3 || (x != 'x' && x != 'X'))
    return std::nullopt;
  if (size.Width <= 0 || size.Height <= 0) return std::nullopt;
  return size;
}

std::optional<double> ParseFrameRate(const std::string& Text) {
  double num = 0;
  int den = 1;
  char slash = 0;
  char rest = 0;
  const int fields = std::sscanf(Text.c_str(), "%lf%c%d%c", &num, &slash, &den, &rest);
  if (fields == 1 || (fields == 3 && slash == '/' && den > 0)) {
    if (num > 0) return num / den;
  }
  return std::nullopt;
}

namespace {

std::string SizeText(TSize Size) { return std::to_string(Size.Width) + "x" + std::to_string(Size.Height); }

bool Within(TSize Size, const TVideoLimits& Limits) {
  return (!Limits.MaxWidth || Size.Width <= Limits.MaxWidth) && (!Limits.MaxHeight || Size.Height <= Limits.MaxHeight) &&
         (!Limits.MaxPixels || int64_t{Size.Width} * Size.Height <= Limits.MaxPixels);
}

// The largest picture of the same shape within the limits, in even numbers
// as the encoders want them.
TSize ScaledWithin(TSize Size, const TVideoLimits& Limits) {
  double scale = 1;
  if (Limits.MaxWidth) scale = std::min(scale, static_cast<double>(Limits.MaxWidth) / Size.Width);
  if (Limits.MaxHeight) scale = std::min(scale, static_cast<double>(Limits.MaxHeight) / Size.Height);
  if (Limits.MaxPixels)
    scale = std::min(scale, std::sqrt(static_cast<double>(Limits.MaxPixels) / (double(Size.Width) * Size.Height)));
  const auto even = [](double Value) { return std::max(2, static_cast<int>(Value / 2) * 2); };
  return {even(Size.Width * scale), even(Size.Height * scale)};
}

// How far apart two shapes are, as a share of the first.
double ShapeDistance(TSize A, TSize B) {
  const double a = double(A.Width) / A.Height;
  return std::abs(double(B.Width) / B.Height - a) / a;
}

// The codec's own size for a chosen one: the largest no larger than it of
// its shape, else the smallest of its shape, else the largest no larger of any
// shape, else the smallest.
TSize ExactSizeFor(TSize Size, const TVideoLimits& Limits) {
  // Near enough to show the picture without bars worth the name: 4:3 in
  // H.263's 11:9 QCIF, 16:9 in the PSP's 480x272.
  constexpr double kNearShape = 0.15;
  std::optional<TSize> best, bestOfShape, smallest, smallestOfShape;
  const auto keepLarger = [](std::optional<TSize>& Kept, TSize New) {
    if (!Kept || New.Width > Kept->Width) Kept = New;
  };
  const auto keepSmaller = [](std::optional<TSize>& Kept, TSize New) {
    if (!Kept || New.Width < Kept->Width) Kept = New;
  };
  for (const std::string& text : Limits.ExactSizes) {
    const std::optional<TSize> exact = ParseSize(text);
    if (!exact || !Within(*exact, Limits)) continue;
    const bool ofShape = ShapeDistance(Size, *exact) <= kNearShape;
    keepSmaller(smallest, *exact);
    if (ofShape) keepSmaller(smallestOfShape, *exact);
    if (exact->Width > Size.Width || exact->Height > Size.Height) continue;
    keepLarger(best, *exact);
    if (ofShape) keepLarger(bestOfShape, *exact);
  }
  for (const std::optional<TSize>& found : {bestOfShape, smallestOfShape, best, smallest})
    if (found) return *found;
  return Size;
}

bool IsExactSize(TSize Size, const TVideoLimits& Limits) {
  return std::find(Limits.ExactSizes.begin(), Limits.ExactSizes.end(), SizeText(Size)) != Limits.ExactSizes.end();
}

std::string CodecLabel(std::string_view Codec) {
  if (Codec == "libx264") return "H.264";
  if (Codec == "mpeg4") return "MPEG-4";
  if (Codec == "h263") return "H.263";
  return std::string(Codec);
}

std::string LimitText(const TVideoLimits& Limits) {
  std::string text = CodecLabel(Limits.Codec) + " " + Limits.Profile;
  if (!Limits.ExactSizes.empty()) {
    text += " at ";
    for (size_t i = 0; i < Limits.ExactSizes.size(); ++i)
      text += (i ? i + 1 == Limits.ExactSizes.size() ? " or " : ", " : "") + Limits.ExactSizes[i];
  } else {
    text += " up to " + std::to_string(Limits.MaxWidth) + "x" + std::to_string(Limits.MaxHeight);
    if (Limits.MaxPixels) text += " and " + std::to_string(Limits.MaxPixels) + " pixels a picture";
  }
  return text;
}

void FitFrameSize(const TDeviceRules& Rules, const TVideoLimits& Limits, const TProbedSource& Source,
                  TOutputOptions& Out) {
  const bool fromSource = Out.FrameSize.empty();
  const std::optional<TSize> chosen =
      fromSource ? (Source.Width > 0 && Source.Height > 0 ? std::optional<TSize>(TSize{Source.Width, Source.Height})
                                                          : std::nullopt)
                 : ParseSize(Out.FrameSize);
  if (!chosen) return;
  TSize fitted = *chosen;
  if (!Limits.ExactSizes.empty())
    fitted = IsExactSize(*chosen, Limits) && Within(*chosen, Limits) ? *chosen : ExactSizeFor(*chosen, Limits);
  else if (!Within(*chosen, Limits))
    fitted = ScaledWithin(*chosen, Limits);
  if (fitted.Width == chosen->Width && fitted.Height == chosen->Height) return;
  Out.FrameSize = SizeText(fitted);
  // "Auto - Original" asks for the source's size as far as the device goes:
  // only a size the user picked is worth a word.
  if (fromSource) return;
  Out.Warnings.push_back("The " + Rules.Device + " plays " + LimitText(Limits) + ": the chosen frame size " +
                         SizeText(*chosen) + " is written as " + Out.FrameSize + ".");
}

void FitVideoBitRate(const TDeviceRules& Rules, const TVideoLimits& Limits, bool QualityIsAuto, TOutputOptions& Out) {
  if (!Limits.MaxKbps) return;
  // The average alone lets the encoder's first pictures run over the limit:
  // a buffer of one second at the device's rate keeps every second within it.
  // The encoder's model of it starts three quarters full, which lets the first
  // whole picture take that much more than its share: a short clip at a rate
  // near the limit (H.263 at 176x144) then ends above it. A quarter holds it.
  Out.VideoMaxRate = Limits.MaxKbps * 1000;
  Out.VideoBufSize = Limits.MaxKbps * 1000;
  Out.VideoBufInit = Out.VideoBufSize / 4;
  if (Out.VideoBitrate <= int64_t{Limits.MaxKbps} * 1000) return;
  const int chosen = Out.VideoBitrate;
  Out.VideoBitrate = Limits.MaxKbps * 1000;
  // "Auto" asks for what fits; only a rate the user picked is worth a word.
  if (QualityIsAuto) return;
  Out.Warnings.push_back("The " + Rules.Device + " plays " + CodecLabel(Limits.Codec) + " video up to " +
                         std::to_string(Limits.MaxKbps) + " kbit/s: the chosen " + std::to_string(chosen / 1000) +
                         " kbit/s is written at " + std::to_string(Limits.MaxKbps) + " kbit/s.");
}

// "14.985", "15": three decimals at most, none that are zero.
std::string FpsText(double Fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", Fps);
  std::string result = text;
  result.erase(result.find_last_not_of('0') + 1);
  if (result.back() == '.') result.pop_back();
  return result;
}

void FitFrameRate(const TDeviceRules& Rules, const TVideoLimits& Limits, bool FrameRateIsAuto, TOutputOptions& Out) {
  if (Limits.MaxFrameRateNum <= 0 || Limits.MaxFrameRateDen <= 0) return;
  const std::optional<double> chosen = ParseFrameRate(Out.FrameRate);
  // The slack lets the limit itself, written with decimals, pass.
  const double limit = static_cast<double>(Limits.MaxFrameRateNum) / Limits.MaxFrameRateDen;
  if (!chosen || *chosen <= limit + 1e-6) return;
  Out.FrameRate = std::to_string(Limits.MaxFrameRateNum) + "/" + std::to_string(Limits.MaxFrameRateDen);
  // "Auto" asks for the source's rate as far as the device goes; a whole
  // number that names the limit's 1000/1001 rate ("15" for 14.985, as "30"
  // names 29.97) asks for that very rate.
  if (FrameRateIsAuto || std::abs(*chosen * 1000.0 / 1001.0 - limit) < 1e-3) return;
  Out.Warnings.push_back("The " + Rules.Device + " plays " + CodecLabel(Limits.Codec) + " video at up to " +
                         FpsText(limit) + " fps: the chosen " + FpsText(*chosen) + " fps is written at " +
                         FpsText(limit) + " fps.");
}

// "Auto" keeps the source's rate where the device plays it; else it takes the
// played rate nearest to it among those at or above half of it, so that 25 fps
// becomes 29.97 rather than losing every other picture at 14.985.
void FitToPlayedRates(const TDeviceRules& Rules, bool FrameRateIsAuto, TOutputOptions& Out) {
  if (Rules.FrameRates.empty() || !FrameRateIsAuto) return;
  const std::optional<double> source = ParseFrameRate(Out.FrameRate);
  if (!source) return;
  const std::string* nearest = nullptr;
  const std::string* highest = nullptr;
  double nearestDistance = 0;
  for (const std::string& text : Rules.FrameRates) {
    const double rate = ParseFrameRate(text).value_or(0);
    if (!highest || rate > *ParseFrameRate(*highest)) highest = &text;
    if (rate < *source / 2 - 1e-6) continue;
    const double distance = std::abs(rate - *source);
    if (!nearest || distance < nearestDistance) nearest = &text, nearestDistance = distance;
  }
  if (const std::string* rate = nearest ? nearest : highest) Out.FrameRate = *rate;
}

void SetIntraInterval(const TVideoLimits& Limits, TOutputOptions& Out) {
  if (Limits.IntraSeconds <= 0 || Out.GopSize > 0) return;
  const std::optional<double> fps = ParseFrameRate(Out.FrameRate);
  if (!fps) return;
  Out.GopSize = std::max(1, static_cast<int>(std::lround(*fps * Limits.IntraSeconds)));
}

void FitSampleRate(const TDeviceRules& Rules, TOutputOptions& Out) {
  const std::vector<int>& rates = Rules.SampleRatesHz;
  if (rates.empty() || std::find(rates.begin(), rates.end(), Out.AudioSampleRate) != rates.end()) return;
  const int chosen = Out.AudioSampleRate;
  Out.AudioSampleRate = rates.front();
  if (chosen <= 0) return;
  Out.Warnings.push_back("A " + Rules.Device + " plays sound at " + std::to_string(rates.front()) + " Hz: the chosen " +
                         std::to_string(chosen) + " Hz is not used.");
}

// Sound with more channels or a higher rate than the device plays is mixed
// down and coded at its highest rate; only a rate the user picked is worth a word.
void FitSound(const TDeviceRules& Rules, const TProbedSource& Source, bool QualityIsAuto, TOutputOptions& Out) {
  if (Rules.MaxAudioChannels > 0) {
    const int channels = Out.AudioChannels > 0 ? Out.AudioChannels : Source.AudioChannels;
    if (channels > Rules.MaxAudioChannels) Out.AudioChannels = Rules.MaxAudioChannels;
  }
  if (Rules.MaxAudioKbps <= 0 || Out.AudioBitrate <= Rules.MaxAudioKbps * 1000) return;
  const int chosen = Out.AudioBitrate;
  Out.AudioBitrate = Rules.MaxAudioKbps * 1000;
  if (QualityIsAuto) return;
  Out.Warnings.push_back("The " + Rules.Device + " plays sound up to " + std::to_string(Rules.MaxAudioKbps) +
                         " kbit/s: the chosen " + std::to_string(chosen / 1000) + " kbit/s is written at " +
                         std::to_string(Rules.MaxAudioKbps) + " kbit/s.");
}

// The level line for the encoder: x264 takes "3.0" as 30.
std::string LevelLine(const TVideoLimits& Limits, const TOutputOptions& Out, const TProbedSource& Source) {
  if (Limits.Codec == "mpeg4") {
    const std::optional<TSize> size = OutputPictureSize(Source, Out);
    if (!size) return {};
    return "level=" + std::to_string(Mpeg4SimpleLevel(size->Width, size->Height, std::max(0, Out.VideoBitrate)));
  }
  if (Limits.Codec == "libx264" && !Limits.Level.empty()) {
    std::string digits;
    for (char c : Limits.Level)
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return "level=" + digits;
  }
  return {};
}

// The lower-cased names of option lines, split as the engine splits them.
std::vector<std::string> LineNames(std::string Text) {
  for (size_t at = Text.find("<CRLF>"); at != std::string::npos; at = Text.find("<CRLF>", at)) Text.replace(at, 6, "\n");
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(start, end - start);
    const std::string name = LowerCase(line.substr(0, line.find('=')));
    const size_t first = name.find_first_not_of(" \t");
    if (first != std::string::npos) names.push_back(name.substr(first));
    start = end + 1;
  }
  return names;
}

// The multiple each side of a picture must be for an encoder; 2 for the rest.
int SizeStep(std::string_view Codec) {
  static constexpr std::array<std::pair<std::string_view, int>, 1> kSteps = {{{"h263p", 4}}};
  for (const auto& [codec, step] : kSteps)
    if (codec == Codec) return step;
  return 2;
}

}  // namespace

std::optional<TSize> OutputPictureSize(const TProbedSource& Source, const TOutputOptions& Out) {
  if (const std::optional<TSize> named = ParseSize(Out.FrameSize)) return named;
  if (Source.Width > 0 && Source.Height > 0) return TSize{Source.Width, Source.Height};
  return std::nullopt;
}

void FitSizeToEncoder(const TProbedSource& Source, TOutputOptions& Out) {
  if (!Source.HasVideo || Out.DisableVideo) return;
  const std::optional<TSize> size = OutputPictureSize(Source, Out);
  if (!size) return;
  const int step = SizeStep(Out.VideoCodec);
  const auto fitted = [step](int Side) { return std::max(step, Side / step * step); };
  if (size->Width % step == 0 && size->Height % step == 0) return;
  Out.FrameSize = SizeText({fitted(size->Width), fitted(size->Height)});
}

int Mpeg4SimpleLevel(int Width, int Height, int64_t BitRateBps) {
  // Simple profile levels: picture area in macroblocks and bit rate in kbit/s.
  struct TLevel {
    int Level, Macroblocks, Kbps;
  };
  static constexpr std::array<TLevel, 6> kLevels = {
      {{1, 99, 64}, {2, 396, 128}, {3, 396, 384}, {4, 1200, 4000}, {5, 1620, 8000}, {6, 3600, 12000}}};
  const int64_t macroblocks = int64_t{(Width + 15) / 16} * ((Height + 15) / 16);
  for (const TLevel& level : kLevels)
    if (macroblocks <= level.Macroblocks && BitRateBps <= int64_t{level.Kbps} * 1000) return level.Level;
  return kLevels.back().Level;
}

void FitToDevice(const TOutputProfile& Profile, const TProbedSource& Source, const TAutoChoices& Auto,
                 TOutputOptions& Out) {
  if (!Profile.Rules) return;
  const TDeviceRules& rules = *Profile.Rules;
  if (!rules.Muxer.empty()) Out.FileFormat = rules.Muxer;
  FitSampleRate(rules, Out);
  FitSound(rules, Source, Auto.AudioQuality, Out);
  const TVideoLimits* limits = rules.LimitsFor(Out.VideoCodec);
  if (!limits) return;
  FitFrameSize(rules, *limits, Source, Out);
  FitToPlayedRates(rules, Auto.FrameRate, Out);
  FitFrameRate(rules, *limits, Auto.FrameRate, Out);
  SetIntraInterval(*limits, Out);
  FitVideoBitRate(rules, *limits, Auto.Quality, Out);
  if (!limits->Preset.empty()) Out.VideoPreset = limits->Preset;
  Out.ExtOptions = JoinOptionLines(LevelLine(*limits, Out, Source), Out.ExtOptions);
}

void LetOptionLinesWin(const std::string& UserLines, TOutputOptions& Out) {
  for (const std::string& name : LineNames(UserLines)) {
    if (name == "r") Out.FrameRate.clear();
    else if (name == "s") Out.FrameSize.clear();
    else if (name == "b" || name == "vb") Out.VideoBitrate = -1;
    else if (name == "ab") Out.AudioBitrate = -1;
    else if (name == "ar") Out.AudioSampleRate = -1;
    else if (name == "ac") Out.AudioChannels = -1;
    else if (name == "vol") Out.AudioVolume = -1;
    else if (name == "aspect") Out.FrameAspectRatio.clear();
    else if (name == "vcodec") Out.VideoCodec.clear();
    else if (name == "acodec") Out.AudioCodec.clear();
    else if (name == "vpre") Out.VideoPreset.clear();
    else if (name == "vtag") Out.VideoTag.clear();
    else if (name == "f") Out.FileFormat.clear();
    else if (name == "g") Out.GopSize = -1;
    else if (name == "maxrate") Out.VideoMaxRate = -1;
    else if (name == "bufsize") Out.VideoBufSize = Out.VideoBufInit = -1;
    else if (name == "rc_init_occupancy") Out.VideoBufInit = -1;
  }
}

std::string JoinOptionLines(const std::string& ProfileLines, const std::string& UserLines) {
  if (ProfileLines.empty()) return UserLines;
  if (UserLines.empty()) return ProfileLines;
  return ProfileLines + "\n" + UserLines;
}

}  // namespace trevalo::profiles
