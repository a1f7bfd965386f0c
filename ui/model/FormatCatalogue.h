// The options dialog's view of the output profiles: the format buttons with
// their groups, the codec combo items, and the texts of the fixed radio groups.
// The profiles themselves are shared by every front end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/OutputProfiles.h"

namespace trevalo::model {

using profiles::TBitRate;
using profiles::TFormatGroup;
using profiles::TQuality;
// One entry of the format combo is one output profile.
using TTip = profiles::TOutputProfile;

struct TFormatButtonInfo {
  TFormatGroup Group;
  std::string_view Name;     // component name, remembered as FormatButton
  std::string_view Caption;  // button text
};

// The eight format buttons, in toolbar order.
std::span<const TFormatButtonInfo> FormatButtons();
const TFormatButtonInfo& FormatButton(TFormatGroup Group);
// Finds a button by component name, ignoring case ("bIPod" == "bipod").
std::optional<TFormatGroup> FindFormatButton(std::string_view Name);

// The entries of a group, in combo order.
const std::vector<TTip>& FormatGroupEntries(TFormatGroup Group);

// The object a codec combo item carries: the engine codec name.
struct TCodec {
  std::string Name;
};

// A codec combo item: the label it shows and the codec it carries ("DivX"
// carrying "mpeg4").
struct TCodecItem {
  std::string Text;
  TCodec Codec;
};
TCodecItem CodecItem(const profiles::TCodecChoice& Choice);

// Item lists of the dialog's fixed radio groups.
std::span<const std::string_view> AspectRatioItems();
std::span<const std::string_view> TvTypeItems();
std::span<const std::string_view> SampleRateItems();
std::span<const std::string_view> ChannelItems();

// The entry's name in the list's Format column: short, and different for
// every entry ("AVI", "AVI DivX", "AVI XviD"); a disc entry adds its TV type
// when one is given ("DVD PAL").
std::string FormatColumnName(const TTip& Entry, std::string_view TvType = {});

// Whether the entry's output can go into an AVI container instead of its own
// ("Use AVI Container"): the MPEG program stream and elementary stream entries.
bool TakesAviContainer(const TTip& Entry);

// The sample rate radio item that shows a rate in Hz, or 0 ("Auto") when none does.
int SampleRateItemOf(int Hz);

}  // namespace trevalo::model
