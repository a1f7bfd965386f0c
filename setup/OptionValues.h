// Option values with a syntax of their own, parsed apart from the option
// state. A value that does not parse raises FFmpegException with a message
// for users.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "setup/OptionState.h"

namespace trevalo {

// Strict conversions: the whole text (blanks around it allowed) must convert
// and fit, else FFmpegException "'<text>' is not a valid integer value" (or
// "... floating point value").
int StrToIntStrict(const std::string& Text);
int64_t StrToInt64Strict(const std::string& Text);
float StrToFloatStrict(const std::string& Text);

// A library time text: a duration ("90", "00:01:30.5") or a date ("now",
// "2010-05-01 12:00:00"), in microseconds. A text that does not parse raises
// the invalid-duration (or invalid-date) message naming the option and the text.
int64_t ParseTime(const std::string& OptionName, const std::string& Text, bool IsDuration);

// "w:h" or a number; 0 when the text gives no usable ratio.
float ParseAspectRatio(const std::string& Text);
// Four characters, first in the lowest byte.
uint32_t FourCharacterCode(const std::string& Text);
// 64 comma-separated integers into Matrix (cleared first). Raises the matrix
// syntax error naming the last coefficient read when a comma is missing.
void ParseMatrix(const std::string& Text, std::array<uint16_t, 64>& Matrix);
// "file.stream" or "file.stream:syncfile.syncstream", numbers in C base-0 notation.
TStreamMap ParseStreamMap(const std::string& Text);
// "outfile:infile".
TMetaDataMap ParseMetaDataMap(const std::string& Text);
// The filter name of a bitstream filter option value ("name" or "name=args").
std::string BitstreamFilterName(const std::string& Value);
// "<program folder>/vstats_HHMMSS.log" for the current local time.
std::string VstatsFileNameNow();

// A number as C strtol reads it in base 0 (decimal, 0x hexadecimal, leading-0
// octal), held to the 32-bit range; Cursor moves past it.
int ReadBase0Number(const char*& Cursor);
// Skips the one separator character that may follow a number.
void SkipSeparator(const char*& Cursor);
// The number at the start of a text as C strtod reads it (nothing readable
// gives 0), whatever the locale; a number that is no finite double raises.
double LeadingDouble(const char* Text);

}  // namespace trevalo
