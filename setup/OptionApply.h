// How the option records of a task become session options.
#pragma once

#include <string>
#include <vector>

#include "base/OptionRecords.h"

namespace trevalo {

class TSession;

struct TOptionLine {
  std::string Name;  // lower-cased
  std::string Value;
};

// Splits an ExtOptions text into option lines: the text is trimmed, every line
// break and every "<CRLF>" (exact case) ends a line, the part before the first
// "=" is the lower-cased name and the rest the value (neither is trimmed).
std::vector<TOptionLine> ParseExtOptions(const std::string& Text);

// The stream settings of one output file: those of its first stream (a typed
// field of the record, else the first extra line of its kind) and the extra
// lines of the per-stream names in order, which the output's further streams
// ("newaudio", "newvideo", "newsubtitle") take one by one.
struct TStreamDefaults {
  std::string AudioCodec;
  std::string VideoCodec;
  std::string SubtitleCodec;
  std::string AudioPreset;
  std::string VideoPreset;
  std::string SubtitlePreset;
  std::string FrameSize;
  std::string VideoFilters;
  std::vector<TOptionLine> StreamLines;

  // The first stream's setting of a per-stream option ("acodec", "apre", "s",
  // "vf", ...); null for any other name.
  std::string* FirstStream(const std::string& Name);
  // The next stream's setting of Name: its first remaining line, which is
  // used up, else the first stream's setting.
  std::string TakeNext(const std::string& Name);
};

void ApplyInputOptions(TSession& Task, const TInputOptions& Options);
void ApplyOutputOptions(TSession& Task, const TOutputOptions& Options, TStreamDefaults& Defaults);
void AddExtraStreams(TSession& Task, const TOutputOptions& Options, TStreamDefaults& Defaults);
void TakeStreamOption(TSession& Task, TStreamDefaults& Defaults, const std::string& Name);

// Seconds since 1970 (UTC) of a local date-time given in days since 1899-12-30.
int64_t LocalDateTimeToUnixSeconds(double Days);

}  // namespace trevalo
