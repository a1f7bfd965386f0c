/*
 * Static tables that the options dialog reads: the eight format buttons keyed by format group, the
 * item texts of the aspect, TV type, sample rate and channel radio groups, and short Format column
 * names keyed by profile name. Lookups go from a group or a component name to a button, and from a
 * profile entry to its column name or its AVI container choice. Sample rate items are built once
 * from the profiles' rates with "Auto" in front, and SampleRateItemOf maps a rate back to the same
 * item numbering.
 */
#include "ui/model/FormatCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/Text.h"

namespace trevalo::model {
namespace {

// FormatButton indexes this array by the group's enum value, so the rows must stay in the enum's
// order and cover each group once.
constexpr std::array<TFormatButtonInfo, profiles::kFormatGroupCount> kFormatButtons = {{
    {TFormatGroup::Avi, "bAvi", "       To AVI        "},
    {TFormatGroup::Mpeg, "bMpeg", "To MPEG"},
    {TFormatGroup::Wmv, "bWmv", "To WMV"},
    {TFormatGroup::Mov, "bMov", "To MOV"},
    {TFormatGroup::IPod, "bIPod", "To iPOD"},
    {TFormatGroup::Mp4, "bMp4", "To MP4"},
    {TFormatGroup::ThreeGP, "b3GP", "To 3GP"},
    {TFormatGroup::Mp3, "bMP3", "To MP3"},
}};

// Item indexes 0, 1 and 2 here are what the option translation reads as Auto, Standard and Wide.
constexpr std::array<std::string_view, 3> kAspectItems = {"Auto", "4:3 - Standard TV",
                                                          "16:9 - Wide TV"};
constexpr std::array<std::string_view, 2> kTvTypeItems = {"PAL", "NTSC"};
// Items 1 and 2 equal the channel counts 1 and 2 that the translation passes on; item 0 sets none.
constexpr std::array<std::string_view, 3> kChannelItems = {"Auto", "Mono", "Stereo"};

// Column names by profile name; the descriptions are too long for a column,
// and cut short they all begin alike ("AVI Format ...").
struct TColumnName {
  std::string_view Profile;
  std::string_view Column;
};
constexpr TColumnName kColumnNames[] = {
    {"avi", "AVI"},          {"avi-divx", "AVI DivX"},         {"avi-xvid", "AVI XviD"},
    {"mpeg1", "MPEG-1"},     {"mpeg2", "MPEG-2"},              {"m1v", "M1V"},
    {"m2v", "M2V"},          {"vcd", "VCD"},                   {"svcd", "SVCD"},
    {"dvd", "DVD"},          {"wmv", "WMV"},                   {"mov", "MOV"},
    {"ipod", "iPod MPEG-4"}, {"ipod-640", "iPod MPEG-4 640"},  {"ipod-h264", "iPod H.264"},
    {"ipod-nano", "iPod Nano"}, {"ipod-touch", "iPod Touch"},  {"mp4", "MP4"},
    {"iphone", "iPhone"},    {"psp", "PSP MPEG-4"},            {"psp-h264", "PSP H.264"},
    {"ps3", "PS3 MPEG-4"},   {"ps3-h264", "PS3 H.264"},        {"3gp", "3GP"},
    {"3g2", "3G2"},          {"mp3", "MP3"},
};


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

const std::vector<TTip>& FormatGroupEntries(TFormatGroup Group) { return profiles::GroupProfiles(Group); }

TCodecItem CodecItem(const profiles::TCodecChoice& Choice) { return {Choice.Label, {Choice.Name}}; }

std::span<const std::string_view> AspectRatioItems() { return kAspectItems; }
std::span<const std::string_view> TvTypeItems() { return kTvTypeItems; }
std::span<const std::string_view> SampleRateItems() {
  // "Auto", then the profiles' sample rates as text.
  static const std::vector<std::string> rates = [] {
    std::vector<std::string> texts;
    for (const int hz : profiles::SampleRates()) texts.push_back(std::to_string(hz));
    return texts;
  }();
  static const std::vector<std::string_view> items = [] {
    std::vector<std::string_view> list = {"Auto"};
    list.insert(list.end(), rates.begin(), rates.end());
    return list;
  }();
  return items;
}
std::span<const std::string_view> ChannelItems() { return kChannelItems; }

std::string FormatColumnName(const TTip& Entry, std::string_view TvType) {
  std::string name;
  for (const TColumnName& row : kColumnNames)
    if (row.Profile == Entry.Name) name = row.Column;
  if (name.empty()) {
    // An entry without a column name of its own: its description without the file pattern.
    name = Entry.Description.substr(0, Entry.Description.find(" (*."));
  }
  if (Entry.TvTypeVisible && !TvType.empty()) name += " " + std::string(TvType);
  return name;
}

bool TakesAviContainer(const TTip& Entry) {
  return EqualsIgnoringCase(Entry.FormatName, "MPEG") || EqualsIgnoringCase(Entry.FormatName, "M1V") ||
         EqualsIgnoringCase(Entry.FormatName, "M2V");
}

int SampleRateItemOf(int Hz) {
  const auto rates = profiles::SampleRates();
  const auto found = std::find(rates.begin(), rates.end(), Hz);
  // Item 0 is "Auto", so the rate at index i of SampleRates is item i + 1; a rate not in the list
  // gives 0.
  return found == rates.end() ? 0 : static_cast<int>(found - rates.begin()) + 1;
}

}  // namespace trevalo::model
