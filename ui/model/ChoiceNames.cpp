// The dialog's item choices by name: one table row per list, one per number.
#include "ui/model/ChoiceNames.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "base/Text.h"
#include "ui/model/FormatCatalogue.h"

namespace trevalo::model {
namespace {

using TWords = std::vector<std::string>;

// The console's words for the items of a fixed radio group: the item's first
// word in lower case ("4:3 - Standard TV" is "4:3", "PAL" is "pal").
TWords GroupWords(std::span<const std::string_view> Items) {
  TWords words;
  // item.find(' ') is npos for an item without a space, and substr then keeps the whole item, so
  // "PAL" becomes "pal".
  for (std::string_view item : Items) words.push_back(LowerCase(std::string(item.substr(0, item.find(' ')))));
  return words;
}

TWords QualityWords(const TTip& Profile) {
  TWords words;
  // The automatic item reads "auto"; any other label is cut before its first '.', or kept whole
  // when it has none.
  for (const TQuality& quality : Profile.Qualities)
    words.push_back(quality.Label == profiles::kAutoText ? "auto" : quality.Label.substr(0, quality.Label.find('.')));
  return words;
}

TWords ItemWords(const std::vector<std::string>& Items) {
  TWords words;
  // ConsoleWord turns both the automatic and the original-size items into "auto".
  for (const std::string& item : Items) words.push_back(ConsoleWord(item));
  return words;
}

TWords CodecWords(const std::vector<profiles::TCodecChoice>& Codecs) {
  TWords words;
  for (const profiles::TCodecChoice& codec : Codecs) words.push_back(ConsoleWord(codec.Name));
  return words;
}

// A list of the dialog whose selected item is saved by its word.
struct TListRow {
  std::string_view What;  // as messages name it
  // The TChoiceNames field that holds this list's word; Index below is the TOutFileData field with
  // the selected position.
  std::string TChoiceNames::*Name;
  int TOutFileData::*Index;
  // Builds the words in the dialog's item order, so a selected position indexes the result
  // directly; the radio-group rows ignore the profile.
  TWords (*Words)(const TTip& Profile);
};

// Captureless lambdas convert to the Words function pointer, which keeps the table constexpr. Both
// directions walk the rows in this order and stop at the first problem.
constexpr TListRow kLists[] = {
    {"quality", &TChoiceNames::Quality, &TOutFileData::QualityIndex, QualityWords},
    {"frame size", &TChoiceNames::Size, &TOutFileData::FrameSizeIndex,
     [](const TTip& Profile) { return ItemWords(Profile.FrameSizes); }},
    {"frame rate", &TChoiceNames::Rate, &TOutFileData::FrameRateIndex,
     [](const TTip& Profile) { return ItemWords(Profile.FrameRates); }},
    {"video codec", &TChoiceNames::VideoCodec, &TOutFileData::VideoCodecIndex,
     [](const TTip& Profile) { return CodecWords(Profile.VideoCodecs); }},
    {"audio codec", &TChoiceNames::AudioCodec, &TOutFileData::AudioCodecIndex,
     [](const TTip& Profile) { return CodecWords(Profile.AudioCodecs); }},
    {"aspect", &TChoiceNames::Aspect, &TOutFileData::AspectIndex,
     [](const TTip&) { return GroupWords(AspectRatioItems()); }},
    {"TV type", &TChoiceNames::TvType, &TOutFileData::TvTypeIndex,
     [](const TTip&) { return GroupWords(TvTypeItems()); }},
    {"sample rate", &TChoiceNames::SampleRate, &TOutFileData::SampleRateIndex,
     [](const TTip&) { return GroupWords(SampleRateItems()); }},
    {"channels", &TChoiceNames::Channels, &TOutFileData::ChannelsIndex,
     [](const TTip&) { return GroupWords(ChannelItems()); }},
};

// A track bar value, kNotChecked when its check box is off.
struct TNumberRow {
  std::string_view What;
  std::string TChoiceNames::*Name;
  int TOutFileData::*Value;
  // Checked only when a name is read back through NumberIn; values written out are printed as they
  // are.
  int Max;
};

constexpr TNumberRow kNumbers[] = {
    {"volume", &TChoiceNames::Volume, &TOutFileData::Volume, profiles::kMaxVolume},
    {"video bit rate", &TChoiceNames::VideoBitrate, &TOutFileData::VideoKbps, profiles::kMaxVideoKbps},
    {"audio bit rate", &TChoiceNames::AudioBitrate, &TOutFileData::AudioKbps, profiles::kMaxAudioKbps},
};

std::optional<int> NumberIn(std::string_view Text, int Max) {
  int value = 0;
  // from_chars takes an optional '-' but no '+' or spaces, and reports a value beyond int as an
  // error, so "99999999999" is refused rather than wrapped.
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  // Trailing text is refused: "12k" parses 12 but ends before the 'k'. "-3" parses and then fails
  // the range check.
  if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value < 0 || value > Max)
    return std::nullopt;
  return value;
}

// Quotes inside Text are kept as they are, not escaped.
std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

// The catalogue entry the dialog's format button and item stand for.
const TTip* EntryOf(const TOutFileData& Choices) {
  const std::optional<TFormatGroup> group = FindFormatButton(Choices.FormatButton);
  // An unknown button name yields null, which the caller reports together with the item number.
  if (!group) return nullptr;
  const std::vector<TTip>& entries = FormatGroupEntries(*group);
  if (Choices.FormatIndex < 0 || Choices.FormatIndex >= static_cast<int>(entries.size())) return nullptr;
  return &entries[static_cast<size_t>(Choices.FormatIndex)];
}

}  // namespace

std::string ConsoleWord(std::string_view Item) {
  if (Item == profiles::kAutoText || Item == profiles::kOriginalSizeText) return "auto";
  return std::string(Item);
}

TMapped<TChoiceNames> NamesOfChoices(const TOutFileData& Choices) {
  TMapped<TChoiceNames> mapped;
  TChoiceNames& names = mapped.Value;
  const TTip* entry = EntryOf(Choices);
  if (!entry) {
    mapped.Problem = "format item " + std::to_string(Choices.FormatIndex) + " of the button " +
                     Quoted(Choices.FormatButton) + " is not in the catalogue";
    return mapped;
  }
  names.Format = entry->Name;
  for (const TListRow& row : kLists) {
    const int index = Choices.*row.Index;
    const TWords words = row.Words(*entry);
    if (index == -1) continue;  // nothing selected in an empty list
    // Any other negative index, or one at or past the list's end, stops the mapping; the fields of
    // later rows stay empty in Value.
    if (index < 0 || index >= static_cast<int>(words.size())) {
      mapped.Problem = std::string(row.What) + " item " + std::to_string(index) + " is not in the format " + entry->Name;
      return mapped;
    }
    names.*row.Name = words[static_cast<size_t>(index)];
  }
  // kNotChecked leaves the name empty, which reads back as not set.
  for (const TNumberRow& row : kNumbers)
    if (Choices.*row.Value != kNotChecked) names.*row.Name = std::to_string(Choices.*row.Value);
  names.AviContainer = Choices.UseAviContainer;
  names.EngineOptions = Choices.EngineOptions;
  return mapped;
}

TMapped<TOutFileData> ChoicesOfNames(const TChoiceNames& Names) {
  TMapped<TOutFileData> mapped;
  TOutFileData& choices = mapped.Value;
  const profiles::TOutputProfile* profile = profiles::FindProfile(Names.Format);
  if (!profile) {
    mapped.Problem = "the format " + Quoted(Names.Format) + " is not known";
    return mapped;
  }
  choices.FormatButton = std::string(FormatButton(profile->Group).Name);
  const std::vector<TTip>& entries = FormatGroupEntries(profile->Group);
  // The entry is matched by address, not by name, so the profile must be an element of this very
  // vector; without a match the index comes out as entries.size().
  choices.FormatIndex = static_cast<int>(std::find_if(entries.begin(), entries.end(),
                                                      [&](const TTip& Entry) { return &Entry == profile; }) -
                                         entries.begin());
  for (const TListRow& row : kLists) {
    const std::string& name = Names.*row.Name;
    // Reset first so that an empty name, or the row that fails, leaves -1, the dialog's nothing
    // selected.
    choices.*row.Index = -1;
    if (name.empty()) continue;
    const TWords words = row.Words(*profile);
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const std::string& Word) { return EqualsIgnoringCase(Word, name); });
    if (found == words.end()) {
      mapped.Problem = "the " + std::string(row.What) + " " + Quoted(name) + " is not known for the format " + profile->Name;
      return mapped;
    }
    choices.*row.Index = static_cast<int>(found - words.begin());
  }
  for (const TNumberRow& row : kNumbers) {
    const std::string& name = Names.*row.Name;
    // Likewise kNotChecked unless a valid number is given.
    choices.*row.Value = kNotChecked;
    if (name.empty()) continue;
    const std::optional<int> value = NumberIn(name, row.Max);
    if (!value) {
      mapped.Problem = "the " + std::string(row.What) + " " + Quoted(name) + " is not a whole number from 0 to " +
                       std::to_string(row.Max);
      return mapped;
    }
    choices.*row.Value = *value;
  }
  // The container flag and the engine option lines are copied without checks.
  choices.UseAviContainer = Names.AviContainer;
  choices.EngineOptions = Names.EngineOptions;
  return mapped;
}

}  // namespace trevalo::model
