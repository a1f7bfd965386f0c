// Library objects that only collect generic codec, format and scaler option
// values for a task; the file set-up copies the recorded options from them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ffmpeg/LibraryPtr.h"

namespace trevalo {

struct TOptionContexts {
  std::vector<std::string> OptionNames;                  // canonical names, in the order accepted
  // Which names were set on which template: a template passes on only what was
  // set on it, never the defaults of options that were meant for another kind.
  std::map<const void*, std::vector<std::string>> NamesSetOn;
  std::array<TCodecContextPtr, 5> CodecTemplates;        // video, audio, data, subtitle, attachment
  TFormatContextPtr FormatTemplate;
  TSwsContextPtr ScalerTemplate;
};

// Creates the templates anew (one codec context per media type, a format
// context, a 16x16 scaler with the given flags).
void AllocateOptionContexts(TOptionContexts& Contexts, int SwsFlags);
void FreeOptionContexts(TOptionContexts& Contexts);

}  // namespace trevalo
