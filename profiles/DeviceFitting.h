// Keeps a translated output within what its device or disc plays, and lets
// the user's own engine option lines win over the values a profile computes.
#pragma once

#include <optional>
#include <string>

#include "base/OptionRecords.h"
#include "profiles/OutputProfiles.h"

namespace trevalo::profiles {

struct TSize {
  int Width = 0, Height = 0;
};

// A frame size as the option line writes it ("640x480"); nothing for any other text.
std::optional<TSize> ParseSize(const std::string& Text);

// A rate as the option line writes it: "30000/1001", "25" or "23.976".
std::optional<double> ParseFrameRate(const std::string& Text);

// Which of the user's choices were "Auto": those are fitted without a word.
struct TAutoChoices {
  bool Quality = false;
  bool AudioQuality = false;
  bool FrameRate = false;
};

// The rule for a choice outside a device's limits: it is fitted down (frame
// size, frame rate, video bit rate, sample rate) and the output record carries
// a warning that names the limit. The muxer, encoder preset and signalled level
// of the device are set here too. Formats without rules are left as they are.
void FitToDevice(const TOutputProfile& Profile, const TProbedSource& Source, const TAutoChoices& Auto,
                 TOutputOptions& Out);

// The picture size an output is written at: the size it names, else the
// source's; nothing when neither is known.
std::optional<TSize> OutputPictureSize(const TProbedSource& Source, const TOutputOptions& Out);

// Makes the picture size a size the output's video encoder takes: every one
// of them wants an even width and height, and H.263+ multiples of 4. A source
// of an odd size (Flash exports often have one) kept at "Auto - Original" is
// cut by at most a few lines, which leaves its shape as it was; a size chosen
// from a list is always one the encoder takes.
void FitSizeToEncoder(const TProbedSource& Source, TOutputOptions& Out);

// The level an MPEG-4 Simple profile stream of this size and bit rate needs.
int Mpeg4SimpleLevel(int Width, int Height, int64_t BitRateBps);

// Typed fields that the option lines UserLines also set are cleared, so the
// line takes effect instead of being overwritten by the field.
void LetOptionLinesWin(const std::string& UserLines, TOutputOptions& Out);

// Extra option lines: the profile's own first, then the user's, so that the
// user's win where both name the same option.
std::string JoinOptionLines(const std::string& ProfileLines, const std::string& UserLines);

}  // namespace trevalo::profiles
