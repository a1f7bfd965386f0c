// A row's choice of output by names, as the console program takes them
// (format "avi-xvid", quality "5" or "auto", size "640x480" or "auto", codec
// "libmp3lame", ...), and its mapping to and from the options dialog's
// choices. Names keep their meaning when the catalogue's order changes; a
// name the catalogue no longer has is reported, never guessed.
#pragma once

#include <string>
#include <string_view>

#include "ui/model/OutFileData.h"

namespace trevalo::model {

// Empty texts are lists with nothing selected, and for the volume and the bit
// rates: not set.
struct TChoiceNames {
  std::string Format{};       // profile name as --list-formats shows it
  std::string Quality{};      // "auto" or the item's number
  std::string Size{};         // "640x480", "auto" for the source's size
  std::string Rate{};         // "25", "29.97", "auto"
  std::string VideoCodec{};   // engine codec name, "auto"
  std::string AudioCodec{};
  std::string Aspect{};       // "auto", "4:3", "16:9"
  std::string TvType{};       // "pal", "ntsc"
  std::string SampleRate{};   // Hz, "auto"
  std::string Channels{};     // "auto", "mono", "stereo"
  std::string Volume{};       // 0 .. 512, 256 is normal
  std::string VideoBitrate{}; // kbit/s
  std::string AudioBitrate{};
  bool AviContainer = false;
  std::string EngineOptions{};  // name=value lines

  bool operator==(const TChoiceNames&) const = default;
};

// One direction of the mapping: the result, or why there is none, in words
// that name the value ("the format \"avi-hd\" is not known").
template <class TValue>
struct TMapped {
  TValue Value;
  std::string Problem;  // empty when mapped
};

// The names of the dialog's choices. A choice outside today's catalogue (an
// item number beyond a list) is a problem.
TMapped<TChoiceNames> NamesOfChoices(const TOutFileData& Choices);
// The dialog's choices for the names; the option records are left empty.
TMapped<TOutFileData> ChoicesOfNames(const TChoiceNames& Names);

// The console's word for a catalogue item: "auto" for the automatic items.
std::string ConsoleWord(std::string_view Item);

}  // namespace trevalo::model
