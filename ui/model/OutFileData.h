// The per-file record of the file list: the two engine option records plus
// every dialog choice needed to put the options dialog back exactly as it was
// when the row is edited.
#pragma once

#include <string>

#include "base/OptionRecords.h"

namespace trevalo::model {

// Marks a track bar value whose check box was not checked.
inline constexpr int kNotChecked = -9999;

struct TOutFileData {
  TOutputOptions OutputOptions;
  TInputOptions InputOptions;
  int FormatIndex = 0;
  int QualityIndex = 0;
  int FrameSizeIndex = 0;
  int FrameRateIndex = 0;
  int VideoCodecIndex = 0;
  int AudioCodecIndex = 0;
  int AspectIndex = 0;
  int TvTypeIndex = 0;
  int Volume = kNotChecked;      // volume bar when "Adjust Volume" was checked
  int SampleRateIndex = 0;
  int ChannelsIndex = 0;
  int AudioKbps = kNotChecked;   // audio bit rate bar when "Audio Bit Rate" was checked
  int VideoKbps = kNotChecked;   // video bit rate bar when "Video Bit Rate" was checked
  bool UseAviContainer = false;
  std::string FormatButton = "bAvi";
  // The expert's engine options, name=value lines by the engine's option names.
  std::string EngineOptions;
};

}  // namespace trevalo::model
