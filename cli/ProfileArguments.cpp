// Checks of the console program's choice texts against the chosen profile.
#include "cli/ProfileArguments.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <cstdlib>

#include "base/Text.h"

namespace trevalo::cli {
namespace {

using profiles::TCodecChoice;
using profiles::TOutputProfile;
using profiles::TProfileChoice;

// "8000, 11025, ..." of the profiles' sample rates.
std::string RateList(std::span<const int> Rates) {
  std::string text;
  for (const int hz : Rates) text += (text.empty() ? "" : ", ") + std::to_string(hz);
  return text;
}

// Matches "auto" in any letter case, so "Auto" and "AUTO" count as well.
bool IsAuto(std::string_view Text) { return EqualsIgnoringCase(Text, "auto"); }

std::string Joined(const std::vector<std::string>& Items) {
  std::string text;
  for (const std::string& item : Items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Every refusal in this file ends here, so each message reads "option value: reason", for example
// "--aspect 5:4: not auto, 4:3 or 16:9".
[[noreturn]] void Refuse(std::string_view Option, std::string_view Value, const std::string& Why) {
  throw TChoiceError(std::string(Option) + " " + std::string(Value) + ": " + Why);
}

// Manifest lines give values too, so the plain-digits rule of the command
// line holds here as well.
std::optional<int> WholeNumber(std::string_view Text) { return PlainWholeNumber(Text); }

// Both bounds are inclusive: with Min 0 and Max 10, "10" is taken and "11" is refused. Text that
// is not plain digits gets the same message.
int NumberIn(std::string_view Option, std::string_view Text, int Min, int Max) {
  const std::optional<int> value = WholeNumber(Text);
  if (!value || *value < Min || *value > Max)
    Refuse(Option, Text, "not a whole number from " + std::to_string(Min) + " to " + std::to_string(Max));
  return *value;
}

void RequireAllowed(bool Allowed, std::string_view Option, std::string_view Value, const TOutputProfile& Profile) {
  if (!Allowed) Refuse(Option, Value, "the format " + Profile.Name + " does not let this be chosen");
}

// Returns an index into Profile.Qualities. The auto item matches only "auto". A numbered item
// matches when its label starts with the digits and a dot, so "5" finds "5. Medium Quality" but
// not "15. ...".
int QualityItem(const TOutputProfile& Profile, std::string_view Text) {
  const auto& qualities = Profile.Qualities;
  for (size_t i = 0; i < qualities.size(); ++i) {
    const std::string& label = qualities[i].Label;
    const bool isAuto = label == profiles::kAutoText;
    // Numbered items start with their number and a dot: "5. Medium Quality ...".
    const bool numberMatches = !isAuto && label.rfind(std::string(Text) + ".", 0) == 0;
    if ((isAuto && IsAuto(Text)) || (WholeNumber(Text) && numberMatches)) return static_cast<int>(i);
  }
  // The refusal lists each item as the user would type it: "auto", or the label's text before its
  // first dot.
  std::vector<std::string> names;
  for (const profiles::TQuality& quality : qualities)
    names.push_back(quality.Label == profiles::kAutoText ? "auto" : quality.Label.substr(0, quality.Label.find('.')));
  Refuse("--quality", Text, "the format " + Profile.Name + " has the qualities " + Joined(names));
}

// Returns the profile's own spelling of the size, whatever case the user typed. "auto" stands for
// the original-size item.
std::string FrameSizeItem(const TOutputProfile& Profile, std::string_view Text) {
  for (const std::string& size : Profile.FrameSizes)
    if (EqualsIgnoringCase(size, Text) || (size == profiles::kOriginalSizeText && IsAuto(Text))) return size;
  Refuse("--size", Text, "the format " + Profile.Name + " has the sizes " + Joined(Profile.FrameSizes));
}

// "25.0" is the list's "25"; "0x19", "2.5e1" and " 25" are no rate at all.
bool SameRate(std::string_view Item, std::string_view Text) {
  // Only plain decimals are compared by value. Otherwise "25.0" against "25" would fail the text
  // check, and forms such as "0x19" would pass strtod.
  if (EqualsIgnoringCase(Item, Text)) return true;
  if (!IsPlainDecimal(Item) || !IsPlainDecimal(Text)) return false;
  return std::strtod(std::string(Item).c_str(), nullptr) == std::strtod(std::string(Text).c_str(), nullptr);
}

// Returns the list's text, so "25.0" is stored as "25".
std::string FrameRateItem(const TOutputProfile& Profile, std::string_view Text) {
  for (const std::string& rate : Profile.FrameRates)
    if (SameRate(rate, Text)) return rate;
  Refuse("--rate", Text, "the format " + Profile.Name + " has the rates " + Joined(Profile.FrameRates));
}

// The first codec whose Name or Label matches, in any case, wins. An empty list always refuses.
TCodecChoice CodecItem(std::string_view Option, const std::vector<TCodecChoice>& Codecs, std::string_view Text,
                       const TOutputProfile& Profile) {
  for (const TCodecChoice& codec : Codecs)
    if (EqualsIgnoringCase(codec.Name, Text) || EqualsIgnoringCase(codec.Label, Text)) return codec;
  std::vector<std::string> names;
  for (const TCodecChoice& codec : Codecs)
    names.push_back(codec.Name == codec.Label ? codec.Name : codec.Name + " (" + codec.Label + ")");
  Refuse(Option, Text, "the format " + Profile.Name + " has the codecs " + Joined(names));
}

// On "pal" or "ntsc" the whole Choice is replaced by that norm's defaults. MakeChoice therefore
// runs this before any other step, or those steps' values would be lost.
void ApplyNorm(const TChoiceTexts& Texts, const TOutputProfile& Profile, TProfileChoice& Choice) {
  if (Texts.TvType.empty()) return;
  RequireAllowed(Profile.TvTypeVisible, "--tv-type", Texts.TvType, Profile);
  if (EqualsIgnoringCase(Texts.TvType, "pal"))
    Choice = profiles::DefaultChoice(Profile, profiles::TTvType::Pal);
  else if (EqualsIgnoringCase(Texts.TvType, "ntsc"))
    Choice = profiles::DefaultChoice(Profile, profiles::TTvType::Ntsc);
  else
    Refuse("--tv-type", Texts.TvType, "not pal or ntsc");
}

void ApplyPicture(const TChoiceTexts& Texts, const TOutputProfile& Profile, TProfileChoice& Choice) {
  // The disc formats take size and rate from their TV norm alone.
  const bool byNorm = Profile.NormPresets.has_value();
  // When both size and rate are given, the refusal names the size.
  if (byNorm && (!Texts.Size.empty() || !Texts.Rate.empty()))
    Refuse(Texts.Size.empty() ? "--rate" : "--size", Texts.Size.empty() ? Texts.Rate : Texts.Size,
           "the format " + Profile.Name + " takes its frame size and rate from --tv-type pal or ntsc");
  if (!Texts.Size.empty()) {
    RequireAllowed(Profile.FrameSizeEnabled, "--size", Texts.Size, Profile);
    Choice.FrameSize = FrameSizeItem(Profile, Texts.Size);
  }
  if (!Texts.Rate.empty()) {
    RequireAllowed(Profile.FrameRateEnabled, "--rate", Texts.Rate, Profile);
    Choice.FrameRate = FrameRateItem(Profile, Texts.Rate);
  }
  if (!Texts.VideoCodec.empty()) {
    Choice.VideoCodec = CodecItem("--video-codec", Profile.VideoCodecs, Texts.VideoCodec, Profile);
    // The codec is looked up before the allowed check, so an unknown name gets the list of codecs.
    // A profile whose codec choice is off still accepts its first codec. front() is reached only
    // after CodecItem has found a match, so the list is not empty there.
    RequireAllowed(Profile.VideoCodecEnabled || Choice.VideoCodec.Name == Profile.VideoCodecs.front().Name,
                   "--video-codec", Texts.VideoCodec, Profile);
  }
  if (!Texts.Aspect.empty()) {
    RequireAllowed(Profile.AspectVisible, "--aspect", Texts.Aspect, Profile);
    // Only "auto" ignores case; the ratios must be written exactly as "4:3" or "16:9".
    if (IsAuto(Texts.Aspect)) Choice.Aspect = profiles::TAspectChoice::Auto;
    else if (Texts.Aspect == "4:3") Choice.Aspect = profiles::TAspectChoice::Standard;
    else if (Texts.Aspect == "16:9") Choice.Aspect = profiles::TAspectChoice::Wide;
    else Refuse("--aspect", Texts.Aspect, "not auto, 4:3 or 16:9");
  }
  // Zero is within range.
  if (!Texts.VideoBitrate.empty())
    Choice.VideoKbps = NumberIn("--video-bitrate", Texts.VideoBitrate, 0, profiles::kMaxVideoKbps);
}

void ApplySound(const TChoiceTexts& Texts, const TOutputProfile& Profile, TProfileChoice& Choice) {
  if (!Texts.AudioCodec.empty()) {
    Choice.AudioCodec = CodecItem("--audio-codec", Profile.AudioCodecs, Texts.AudioCodec, Profile);
    RequireAllowed(Profile.AudioCodecEnabled || Choice.AudioCodec.Name == Profile.AudioCodecs.front().Name,
                   "--audio-codec", Texts.AudioCodec, Profile);
  }
  if (!Texts.SampleRate.empty()) {
    // The allowed check comes first, so a profile without a rate choice refuses even "auto".
    // "auto" clears the rate; any other value must be a whole number in the list, for example
    // "44100".
    RequireAllowed(Profile.SampleRateEnabled, "--sample-rate", Texts.SampleRate, Profile);
    const auto rates = profiles::SampleRates();
    const std::optional<int> hz = WholeNumber(Texts.SampleRate);
    if (IsAuto(Texts.SampleRate))
      Choice.SampleRateHz.reset();
    else if (hz && std::find(rates.begin(), rates.end(), *hz) != rates.end())
      Choice.SampleRateHz = *hz;
    else
      Refuse("--sample-rate", Texts.SampleRate, "not auto or one of " + RateList(rates));
  }
  if (!Texts.Channels.empty()) {
    // Lower-cased once, so "Mono" and "STEREO" match. "1" and "2" are taken as the same as mono
    // and stereo.
    const std::string channels = LowerCase(Texts.Channels);
    if (channels == "auto") Choice.Channels.reset();
    else if (channels == "mono" || channels == "1") Choice.Channels = 1;
    else if (channels == "stereo" || channels == "2") Choice.Channels = 2;
    else Refuse("--channels", Texts.Channels, "not auto, mono or stereo");
  }
  if (!Texts.Volume.empty()) Choice.Volume = NumberIn("--volume", Texts.Volume, 0, profiles::kMaxVolume);
  if (!Texts.AudioBitrate.empty())
    Choice.AudioKbps = NumberIn("--audio-bitrate", Texts.AudioBitrate, 0, profiles::kMaxAudioKbps);
}

// Each engine option text becomes one line, with no trailing newline. An empty list gives empty
// text.
std::string ExtOptionLines(const std::vector<std::string>& Texts) {
  std::string lines;
  for (const std::string& text : Texts) lines += (lines.empty() ? "" : "\n") + text;
  return lines;
}

}  // namespace

// The order matters: profile defaults, then the norm's defaults, then quality, picture and sound.
// This way each explicit value lands on top of whichever defaults the norm chose.
TProfileChoice MakeChoice(const TChoiceTexts& Texts) {
  const TOutputProfile* profile = profiles::FindProfile(Texts.Format);
  // An unknown format is refused before any other option is checked.
  if (!profile) throw TChoiceError("--format " + Texts.Format + ": no such format (see --list-formats)");
  TProfileChoice choice = profiles::DefaultChoice(*profile);
  ApplyNorm(Texts, *profile, choice);
  if (!Texts.Quality.empty()) choice.QualityItem = QualityItem(*profile, Texts.Quality);
  ApplyPicture(Texts, *profile, choice);
  ApplySound(Texts, *profile, choice);
  // These flags are taken as given, with no check against the profile.
  choice.UseAviContainer = Texts.AviContainer;
  choice.CopyStreams = Texts.CopyStreams;
  choice.ExtOptions = ExtOptionLines(Texts.EngineOptions);
  return choice;
}

}  // namespace trevalo::cli
