// Option values with a syntax of their own: conversions, parsers and the
// handlers that the option table of the dispatcher points to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "setup/OptionState.h"
#include "setup/StreamMaps.h"
#include "base/Text.h"

namespace trevalo {

class TSession;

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

// Handlers of the option table: (session, option name, value).
namespace OptionHandler {
void Notice(TSession& Session, const std::string& Name, const std::string& Value);
void LogLevel(TSession& Session, const std::string& Name, const std::string& Value);
void ForcedFormat(TSession& Session, const std::string& Name, const std::string& Value);
void StreamMap(TSession& Session, const std::string& Name, const std::string& Value);
void MetaDataMap(TSession& Session, const std::string& Name, const std::string& Value);
void RecordingTime(TSession& Session, const std::string& Name, const std::string& Value);
void StartTime(TSession& Session, const std::string& Name, const std::string& Value);
void InputTsOffset(TSession& Session, const std::string& Name, const std::string& Value);
void InputTsScale(TSession& Session, const std::string& Name, const std::string& Value);
void RecordTimestamp(TSession& Session, const std::string& Name, const std::string& Value);
void Metadata(TSession& Session, const std::string& Name, const std::string& Value);
void TimeLimit(TSession& Session, const std::string& Name, const std::string& Value);
void Target(TSession& Session, const std::string& Name, const std::string& Value);
void Threads(TSession& Session, const std::string& Name, const std::string& Value);
void BitRate(TSession& Session, const std::string& Name, const std::string& Value);
void FrameRate(TSession& Session, const std::string& Name, const std::string& Value);
void FrameSize(TSession& Session, const std::string& Name, const std::string& Value);
void FrameAspect(TSession& Session, const std::string& Name, const std::string& Value);
void PixelFormat(TSession& Session, const std::string& Name, const std::string& Value);
void SampleFormat(TSession& Session, const std::string& Name, const std::string& Value);
void Crop(TSession& Session, const std::string& Name, const std::string& Value);
void Pad(TSession& Session, const std::string& Name, const std::string& Value);
void QScale(TSession& Session, const std::string& Name, const std::string& Value);
void Codec(TSession& Session, const std::string& Name, const std::string& Value);
void Pass(TSession& Session, const std::string& Name, const std::string& Value);
void Vstats(TSession& Session, const std::string& Name, const std::string& Value);
void VideoHook(TSession& Session, const std::string& Name, const std::string& Value);
void VideoFilters(TSession& Session, const std::string& Name, const std::string& Value);
void Matrix(TSession& Session, const std::string& Name, const std::string& Value);
void CodecTag(TSession& Session, const std::string& Name, const std::string& Value);
void NewStream(TSession& Session, const std::string& Name, const std::string& Value);
void StreamId(TSession& Session, const std::string& Name, const std::string& Value);
void AudioSampleRate(TSession& Session, const std::string& Name, const std::string& Value);
void AudioChannels(TSession& Session, const std::string& Name, const std::string& Value);
void FileSizeLimit(TSession& Session, const std::string& Name, const std::string& Value);
void BitstreamFilter(TSession& Session, const std::string& Name, const std::string& Value);
void Preset(TSession& Session, const std::string& Name, const std::string& Value);
}  // namespace OptionHandler

}  // namespace trevalo
