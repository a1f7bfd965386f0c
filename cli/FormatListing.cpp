// The format catalogue and the engine's options for the console.
#include "cli/FormatListing.h"

#include <algorithm>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/RunReport.h"
#include "engine/EngineFacts.h"
#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"
#include "setup/OptionTable.h"

namespace trevalo::cli {
namespace {

using profiles::TOutputProfile;

// A codec of a format and the encoder the loaded libraries give for it: the
// codec's own, its successor where this build lacks it, or none (empty).
struct TCodecFacts {
  // The console word of the codec, so "auto" for the dialog's automatic choice; the JSON listing's
  // codec arrays show this name.
  std::string Name;
  std::string Encoder;
};

// Every list holds console words. A list that the profile does not let the user choose stays
// empty. A TV-type profile instead gets the single "by --tv-type" entry for frame sizes and rates.
struct TFormatFacts {
  std::vector<TCodecFacts> VideoCodecs, AudioCodecs;
  std::vector<std::string> Qualities, QualityLabels, FrameSizes, FrameRates, SampleRates;
  bool TvType = false;
};

// The encoder is left empty for "auto", so the text listing shows it bare and the JSON listing
// writes null for it. An empty Codecs list gives an empty result whether or not Enabled is set.
std::vector<TCodecFacts> CodecFacts(const std::vector<profiles::TCodecChoice>& Codecs, bool Enabled) {
  std::vector<TCodecFacts> facts;
  // A fixed codec is the profile's first one.
  for (const auto& codec : Codecs) {
    const std::string name = ConsoleWord(codec.Name);
    facts.push_back({name, name == "auto" ? "" : EncoderUsedFor(codec.Name)});
    if (!Enabled) break;
  }
  return facts;
}

// Names only, for the JSON codec arrays; the encoders go into a separate array in the same order.
std::vector<std::string> CodecNames(const std::vector<TCodecFacts>& Codecs) {
  std::vector<std::string> names;
  for (const TCodecFacts& codec : Codecs) names.push_back(codec.Name);
  return names;
}

// The codec's name, and the encoder that really codes it where that is another or none.
std::vector<std::string> CodecTexts(const std::vector<TCodecFacts>& Codecs) {
  std::vector<std::string> texts;
  for (const TCodecFacts& codec : Codecs) {
    // A codec named "x" that the libraries encode with "y" shows as "x (encoded by y)". One
    // encoded under its own name shows as just "x".
    if (codec.Encoder == codec.Name || codec.Name == "auto") texts.push_back(codec.Name);
    else if (codec.Encoder.empty()) texts.push_back(codec.Name + " (no encoder in these libraries)");
    else texts.push_back(codec.Name + " (encoded by " + codec.Encoder + ")");
  }
  return texts;
}

// Turns one profile into the facts that both listings print, so the text and JSON forms cannot
// disagree on content.
TFormatFacts FactsOf(const TOutputProfile& Profile) {
  TFormatFacts facts;
  facts.VideoCodecs = CodecFacts(Profile.VideoCodecs, Profile.VideoCodecEnabled);
  facts.AudioCodecs = CodecFacts(Profile.AudioCodecs, Profile.AudioCodecEnabled);
  for (const profiles::TQuality& quality : Profile.Qualities) {
    const bool isAuto = quality.Label == profiles::kAutoText;
    // The short form is the label up to its first dot, so a label "2.Medium" becomes "2". A label
    // without a dot is kept whole, because find gives npos and substr then takes everything.
    facts.Qualities.push_back(isAuto ? "auto" : quality.Label.substr(0, quality.Label.find('.')));
    facts.QualityLabels.push_back(isAuto ? "auto" : quality.Label);
  }
  // A profile with norm presets takes its size and rate from --tv-type. The text listing prints
  // the placeholder, while the JSON listing writes empty arrays for these.
  facts.TvType = Profile.NormPresets.has_value();
  if (facts.TvType) {
    facts.FrameSizes = {"by --tv-type"};
    facts.FrameRates = {"by --tv-type"};
  } else {
    if (Profile.FrameSizeEnabled)
      for (const std::string& size : Profile.FrameSizes) facts.FrameSizes.push_back(ConsoleWord(size));
    if (Profile.FrameRateEnabled)
      for (const std::string& rate : Profile.FrameRates) facts.FrameRates.push_back(ConsoleWord(rate));
  }
  // A selectable rate lists "auto" followed by every rate of profiles::SampleRates(). A fixed one
  // lists only its preset. A profile with neither gets an empty list, which the text listing shows
  // as "-".
  if (Profile.SampleRateEnabled) {
    facts.SampleRates.push_back("auto");
    for (const int hz : profiles::SampleRates()) facts.SampleRates.push_back(std::to_string(hz));
  } else if (Profile.SampleRatePresetHz > 0) {
    facts.SampleRates.push_back(std::to_string(Profile.SampleRatePresetHz));
  }
  return facts;
}

// The separator goes only between items; no items give an empty string.
std::string Joined(const std::vector<std::string>& Items, const std::string& Separator) {
  std::string text;
  for (const std::string& item : Items) text += (text.empty() ? "" : Separator) + item;
  return text;
}

// Each item is quoted and escaped by JsonString before the items are joined with commas.
std::string JsonArray(const std::vector<std::string>& Items) {
  std::vector<std::string> quoted;
  for (const std::string& item : Items) quoted.push_back(JsonString(item));
  return "[" + Joined(quoted, ",") + "]";
}

// The encoders of the codecs, null where the libraries have none.
std::string EncoderArray(const std::vector<TCodecFacts>& Codecs) {
  std::vector<std::string> items;
  for (const TCodecFacts& codec : Codecs) items.push_back(codec.Encoder.empty() ? "null" : JsonString(codec.Encoder));
  return "[" + Joined(items, ",") + "]";
}

// Text longer than Width is kept whole, not cut.
std::string Padded(std::string Text, size_t Width) {
  if (Text.size() < Width) Text.resize(Width, ' ');
  return Text;
}

// Each format name starts a 12-wide column of its own. Its fact rows are indented by the same 12,
// with labels padded to 14.
std::string TextListing() {
  constexpr size_t kNameWidth = 12;
  constexpr size_t kLabelWidth = 14;
  const std::string indent(kNameWidth, ' ');
  std::string text = Padded("NAME", kNameWidth) + "DESCRIPTION\n";
  const auto row = [&](const std::string& Label, const std::vector<std::string>& Items) {
    return indent + Padded(Label, kLabelWidth) + (Items.empty() ? "-" : Joined(Items, ", ")) + "\n";
  };
  for (const TOutputProfile* profile : profiles::AllProfiles()) {
    const TFormatFacts facts = FactsOf(*profile);
    text += Padded(profile->Name, kNameWidth) + profile->Description + "\n";
    text += row("video codecs", CodecTexts(facts.VideoCodecs)) + row("audio codecs", CodecTexts(facts.AudioCodecs)) +
            row("qualities", facts.Qualities) + row("frame sizes", facts.FrameSizes) +
            row("frame rates", facts.FrameRates) + row("sample rates", facts.SampleRates);
    // The tv types row appears only for profiles that take --tv-type.
    if (facts.TvType) text += row("tv types", {"pal", "ntsc"});
  }
  return text;
}

// One object per profile, joined with ",\n" so each format sits on its own line. Each encoder
// array runs parallel to its codec array, with null where a codec has no encoder.
std::string JsonListing() {
  std::vector<std::string> formats;
  for (const TOutputProfile* profile : profiles::AllProfiles()) {
    const TFormatFacts facts = FactsOf(*profile);
    formats.push_back("{\"name\":" + JsonString(profile->Name) + ",\"description\":" + JsonString(profile->Description) +
                      ",\"extension\":" + JsonString(profiles::FinalExtension(*profile)) +
                      ",\"video_codecs\":" + JsonArray(CodecNames(facts.VideoCodecs)) +
                      ",\"video_encoders\":" + EncoderArray(facts.VideoCodecs) + ",\"audio_codecs\":" +
                      JsonArray(CodecNames(facts.AudioCodecs)) + ",\"audio_encoders\":" +
                      EncoderArray(facts.AudioCodecs) + ",\"qualities\":" + JsonArray(facts.Qualities) +
                      ",\"quality_labels\":" + JsonArray(facts.QualityLabels) + ",\"frame_sizes\":" +
                      JsonArray(facts.TvType ? std::vector<std::string>{} : facts.FrameSizes) + ",\"frame_rates\":" +
                      JsonArray(facts.TvType ? std::vector<std::string>{} : facts.FrameRates) +
                      ",\"sample_rates\":" + JsonArray(facts.SampleRates) +
                      ",\"tv_types\":" + JsonArray(facts.TvType ? std::vector<std::string>{"pal", "ntsc"} : std::vector<std::string>{}) + "}");
  }
  return "[" + Joined(formats, ",\n") + "]\n";
}

}  // namespace

// Builds the whole listing on each call; neither form is cached.
std::string FormatListing(bool Json) { return Json ? JsonListing() : TextListing(); }

// Each name is padded to 24 columns and each scope to 16. A longer value still gets one blank
// after it, so the columns stay separated. For example, "  threads" (9 characters) is padded to
// 24, while a 25-character line becomes 26.
std::string EngineOptionListing() {
  std::string text =
      "Engine options for --engine-options, as name=value lines; a name that is none of these is a codec,\n"
      "format or scaler option of the libraries (g=12, maxrate=2M). Scope: global, the input, the output or\n"
      "each output stream.\n\n";
  for (const TOptionInfo& row : OptionRows()) {
    std::string line = "  " + std::string(row.Name);
    line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
    // A retired option shows "retired" in the scope column and its replacement in place of help
    // and range.
    std::string scope = row.ReplacedBy ? "retired" : ScopeText(row.Scope);
    scope.resize(std::max<size_t>(scope.size() + 1, 16), ' ');
    line += scope;
    if (row.ReplacedBy) {
      line += std::string("instead: ") + row.ReplacedBy;
    } else {
      line += row.Help;
      // The range is printed only for bounded options.
      if (row.Range.Bounded) line += " (" + row.Range.Text() + ")";
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace trevalo::cli
