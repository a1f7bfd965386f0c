// The output profiles: every format the program writes, as typed data shared by
// every front end. A profile is one entry of the catalogue with a short stable
// name, its description, the codecs, sizes, rates and qualities a user may pick,
// and which of those choices the user may change at all.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trevalo::profiles {

// A quality preset. Both rates are kbit/s, except in the 3GP group (both
// bit/s) and in the MP3 profile (audio kbit/s, video without effect).
struct TBitRate {
  int VideoRate = 0;
  int AudioRate = 0;
};

struct TQuality {
  std::string Label;  // as shown to the user, spacing included
  TBitRate BitRate;
};

// The label of the quality item, frame rate and codec choices that leave the
// value to the engine or the source.
inline constexpr std::string_view kAutoText = "Auto";
// The frame size item that keeps the source's size.
inline constexpr std::string_view kOriginalSizeText = "Auto - Original";

// A codec the user may pick: the engine codec name and the label shown for it.
// The label "Auto" stands for the engine's own choice.
struct TCodecChoice {
  std::string Name;
  std::string Label;
};

// For the disc profiles the TV norm (0 PAL, 1 NTSC) picks the size, the rate
// and the quality item, and the size and rate cannot be chosen apart from it.
struct TNormPreset {
  int FrameSizeItem = 0;
  int FrameRateItem = 0;
  int QualityItem = 0;
};

// What the player or disc an entry is named for accepts of one video codec:
// the profile and level it decodes, the largest picture and video bit rate.
// The translation keeps every output of the entry within them.
struct TVideoLimits {
  std::string Codec;         // engine codec name these limits hold for
  std::string Profile;       // as the device's documentation names it, e.g. "Baseline"
  std::string Level;         // the level signalled in the stream, e.g. "3.0"; "by size" when it follows the size
  int MaxWidth = 0;          // 0: no limit of its own
  int MaxHeight = 0;
  int MaxPixels = 0;         // largest width x height, for devices limited by picture area
  int MaxKbps = 0;           // largest video bit rate
  std::string Preset;        // engine preset that keeps the encoder within profile and level
  std::vector<std::string> ExactSizes;  // sizes the codec takes at all (H.263); empty: any
  // Largest picture rate as a fraction, e.g. 15000/1001; 0/0: no limit of its own.
  int MaxFrameRateNum = 0;
  int MaxFrameRateDen = 0;
  // Seconds between whole (intra) pictures when the user sets no interval:
  // at a few dozen kbit/s the encoder's default of one every 12 pictures
  // costs more than the rate allows. 0: the encoder's default.
  int IntraSeconds = 0;
  // Reference pictures the decoder keeps at most; 0: as the level allows.
  int MaxReferences = 0;
};

// The rules of a device or disc: the muxer that writes the container it reads
// (brand and boxes), the sample rates it plays, and the limits of each codec.
struct TDeviceRules {
  std::string Device;        // the device or disc, as messages name it
  std::string Muxer;         // engine format word, empty: chosen by the extension
  std::vector<int> SampleRatesHz;  // rates it plays; empty: any
  std::vector<TVideoLimits> Video;
  // The picture rates it plays, as fractions ("30000/1001"); empty: any its
  // codecs' limits allow.
  std::vector<std::string> FrameRates;
  // The sound it plays: channels and AAC bit rate at most; 0: no limit of its own.
  int MaxAudioChannels = 0;
  int MaxAudioKbps = 0;

  const TVideoLimits* LimitsFor(std::string_view Codec) const;
};

// The streams an entry cannot do without: a file without them is refused
// before any work, in words, rather than failing in the muxer.
enum class TStreamNeeds { Either, Picture, Sound, Both };

// The format groups, in the order the options dialog shows them.
enum class TFormatGroup { Avi, Mpeg, Wmv, Mov, IPod, Mp4, ThreeGP, Mp3 };
inline constexpr int kFormatGroupCount = 8;

struct TOutputProfile {
  std::string Name;             // short stable name, e.g. "avi-xvid"
  std::string Description;      // e.g. "AVI Format XviD Codec (*.avi)"
  TFormatGroup Group = TFormatGroup::Avi;
  std::string FormatName;       // engine format word, e.g. "AVI", "mp4", "psp"
  std::string EntryVideoCodec;  // the codec the MPEG1/MPEG2 profiles always use
  std::vector<TCodecChoice> VideoCodecs;
  std::vector<TCodecChoice> AudioCodecs;
  std::vector<std::string> FrameRates;
  std::vector<std::string> FrameSizes;
  std::vector<TQuality> Qualities;
  // Which choices the user may change; a fixed one keeps its first item.
  bool VideoCodecEnabled = true;
  bool AudioCodecEnabled = true;
  bool TvTypeVisible = true;
  bool AspectVisible = true;
  bool FrameSizeEnabled = true;
  bool FrameRateEnabled = true;
  bool SampleRateEnabled = true;
  int SampleRatePresetHz = 0;  // a sample rate the profile forces, 0 for none
  // PAL and NTSC presets of the disc profiles.
  std::optional<std::array<TNormPreset, 2>> NormPresets;
  // What the device or disc accepts; unset for the formats no device is named for.
  std::optional<TDeviceRules> Rules;
  TStreamNeeds Needs = TStreamNeeds::Either;
  // Said beside the quality list where its items all write the same file.
  std::string QualityNote;
  // The entry as messages name it: its device or disc, else its format ("MP3").
  std::string Title() const;
};

// The profiles of a group, in the dialog's order. Built once, never changed.
const std::vector<TOutputProfile>& GroupProfiles(TFormatGroup Group);
// Every profile, group after group.
std::vector<const TOutputProfile*> AllProfiles();
// A profile by its short name, ignoring case; null when there is none.
const TOutputProfile* FindProfile(std::string_view Name);

// The sample rates a user may pick, in Hz, in the dialog's order.
std::span<const int> SampleRates();

// The ranges of the advanced settings: volume (256 is normal) and the explicit
// bit rates in kbit/s.
inline constexpr int kMaxVolume = 512;
inline constexpr int kNormalVolume = 256;
inline constexpr int kMaxVideoKbps = 5000;
inline constexpr int kMaxAudioKbps = 224;

}  // namespace trevalo::profiles
