#include "ui/model/FormatCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/Text.h"

namespace trevalo::model {
namespace {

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

constexpr std::array<std::string_view, 3> kAspectItems = {"Auto", "4:3 - Standard TV",
                                                          "16:9 - Wide TV"};
constexpr std::array<std::string_view, 2> kTvTypeItems = {"PAL", "NTSC"};
constexpr std::array<std::string_view, 3> kChannelItems = {"Auto", "Mono", "Stereo"};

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

int SampleRateItemOf(int Hz) {
  const auto rates = profiles::SampleRates();
  const auto found = std::find(rates.begin(), rates.end(), Hz);
  return found == rates.end() ? 0 : static_cast<int>(found - rates.begin()) + 1;
}

}  // namespace trevalo::model
