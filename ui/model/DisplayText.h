// Texts that the file list, the progress display and the error handler show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trevalo::model {

inline constexpr std::string_view kApplicationTitle = "Trevalo";
inline constexpr std::string_view kMainWindowCaption = "Trevalo";

// A byte count as "1.5 KB", "1024 KB", "1 MB", "512 bytes". Each threshold is
// exceeded only by a strictly greater value, so 1024 bytes stay in bytes. At
// most two decimals, no trailing zeros and no forced zero digit: 0 gives
// " bytes".
std::string FormatFileSize(int64_t Bytes);

// Whole seconds as hh:mm:ss; the hours are not limited to two digits.
std::string FormatDuration(int32_t Seconds);

// The application-wide error text: a period is added unless the message is
// empty or already ends in a character that sorts at or before "." (such as
// ".", ")" or "!").
std::string AddFinalPeriod(std::string Message);

// Decimal text to a number, or Default when the text is not a whole decimal
// number in range (edit texts fall back this way).
int ToIntDef(std::string_view Text, int Default);

// A 64-bit value saturated into the 32-bit range of the option records.
int SaturateToInt(int64_t Value);

}  // namespace trevalo::model
