// The output format catalogue: every format group with its entries, codec,
// size, rate and quality lists. This is the program's vocabulary of outputs,
// shared by the options dialog and the command-line front end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevalo::model {

// A quality preset. Both rates are kbit/s, except in the 3GP group (both
// bit/s) and in the MP3 entry (audio kbit/s, video without effect).
struct TBitRate {
  int VideoRate = 0;
  int AudioRate = 0;
};

struct TQuality {
  std::string Label;
  TBitRate BitRate;
};

// One entry of the format combo.
struct TTip {
  std::string FormatName;       // engine format word, e.g. "AVI", "mp4", "psp"
  std::string EntryVideoCodec;  // used for the MPEG1/MPEG2 entries only
  std::string Description;      // text of the combo item
  std::vector<std::string> VideoCodecs;  // "name|label"
  std::vector<std::string> AudioCodecs;  // "name|label"
  std::vector<std::string> FrameRates;
  std::vector<std::string> FrameSizes;
  std::vector<TQuality> Qualities;
  bool VideoCodecEnabled = true;
  bool AudioCodecEnabled = true;
  bool TvTypeVisible = true;
  bool AspectVisible = true;
  bool FrameSizeEnabled = true;
  bool FrameRateEnabled = true;
  bool SampleRateEnabled = true;
  int SampleRatePreset = 0;  // sample rate radio item forced when above 0
};

// The eight format buttons, in toolbar order.
enum class TFormatGroup { Avi, Mpeg, Wmv, Mov, IPod, Mp4, ThreeGP, Mp3 };

struct TFormatButtonInfo {
  TFormatGroup Group;
  std::string_view Name;     // component name, remembered as FormatButton
  std::string_view Caption;  // button text
};

std::span<const TFormatButtonInfo> FormatButtons();
const TFormatButtonInfo& FormatButton(TFormatGroup Group);
// Finds a button by component name, ignoring case ("bIPod" == "bipod").
std::optional<TFormatGroup> FindFormatButton(std::string_view Name);

// The entries of a group, in combo order. Built once, never changed.
const std::vector<TTip>& FormatGroupEntries(TFormatGroup Group);

// The object a codec combo item carries: the engine codec name.
struct TCodec {
  std::string Name;
};

// A codec string split into the combo text and its codec: "mpeg4|DivX" shows
// "DivX" and carries "mpeg4". A string without "|" gives its whole text as
// the name and an empty label.
struct TCodecItem {
  std::string Text;  // label shown in the combo
  TCodec Codec;
};
TCodecItem SplitCodecString(std::string_view CodecString);

// Item lists of the dialog's fixed radio groups.
std::span<const std::string_view> AspectRatioItems();
std::span<const std::string_view> TvTypeItems();
std::span<const std::string_view> SampleRateItems();
std::span<const std::string_view> ChannelItems();

}  // namespace trevalo::model
