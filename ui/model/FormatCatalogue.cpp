#include "ui/model/FormatCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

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
// "Auto", then the profiles' sample rates as text.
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

const std::vector<TTip>& FormatGroupEntries(TFormatGroup Group) { return profiles::GroupProfiles(Group); }

TCodecItem CodecItem(const profiles::TCodecChoice& Choice) { return {Choice.Label, {Choice.Name}}; }

std::span<const std::string_view> AspectRatioItems() { return kAspectItems; }
std::span<const std::string_view> TvTypeItems() { return kTvTypeItems; }
std::span<const std::string_view> SampleRateItems() { return kSampleRateItems; }
std::span<const std::string_view> ChannelItems() { return kChannelItems; }

int SampleRateItemOf(int Hz) {
  const std::string text = std::to_string(Hz);
  for (size_t i = 1; i < kSampleRateItems.size(); ++i)
    if (kSampleRateItems[i] == text) return static_cast<int>(i);
  return 0;
}

}  // namespace trevalo::model
