// Whether a source's video or sound already fits an output as it is, so that
// its packets can be copied instead of decoded and encoded again: faster, and
// without a generation of quality lost.
#pragma once

#include "base/OptionRecords.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::profiles {

// The stream codec (the library's short name, "h264", "aac") that an encoder
// of the profiles writes; empty for a name it does not know.
std::string_view StreamCodecOf(std::string_view Encoder);

// A stream is copied when the entry's device or container takes it as it is
// (codec, profile and level, frame size and rate, sample rate and channels)
// and every choice for it is "Auto" or the source's own value. Translated is
// the output record as translated from Choice; its CopyVideo and CopyAudio are
// set. Video and sound decide on their own.
void DecideStreamCopy(const TProfileChoice& Choice, const TProbedSource& Source, TOutputOptions& Translated);

}  // namespace trevalo::profiles
