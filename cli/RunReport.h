// What the console program tells while it converts: a redrawn progress display
// on a terminal, one plain line per file event otherwise, or one JSON object
// per event for scripts. Problems always go to standard error as well, naming
// the file and the reason. Every call comes from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trevalo::cli {

// One file of the batch.
struct TFileRef {
  int Number = 0;  // 1-based position in this run
  std::string Input;
  std::string Output;  // empty until known
};

struct TFileProgress {
  int64_t CurrentUs = 0;  // output time written
  int64_t TotalUs = -1;   // input duration, -1 when unknown
  int64_t SizeBytes = 0;
  int Fps = 0;
};

enum class TEndStatus { Done, Failed, Stopped, Skipped, DoneWithWarnings };
const char* StatusName(TEndStatus Status);
// Done, with or without warnings: the output is there.
inline bool IsConverted(TEndStatus Status) { return Status == TEndStatus::Done || Status == TEndStatus::DoneWithWarnings; }

enum class TReportStyle { Terminal, Plain, Json, Quiet };

class TRunReport {
 public:
  virtual ~TRunReport() = default;
  virtual void Start(const TFileRef& File) = 0;
  virtual void Progress(const TFileRef& File, const TFileProgress& Progress) = 0;
  virtual void Warning(const TFileRef& File, const std::string& Message) = 0;
  // Exactly once per file of the run. Message says why for any status but Done.
  virtual void End(const TFileRef& File, TEndStatus Status, const std::string& Message) = 0;
  // A line for standard error (engine log, run-wide problems).
  virtual void Note(const std::string& Line) = 0;
  // Called regularly while files convert: a terminal display redraws.
  virtual void Tick() {}
  // After the last file: the summary.
  virtual void Finish() = 0;
};

// FileCount is the number of files of the run (for "n/N" and the overall bar).
std::unique_ptr<TRunReport> MakeRunReport(TReportStyle Style, int FileCount, std::FILE* Out, std::FILE* Err);

// Text helpers shared with the other outputs of the program.
std::string JsonString(const std::string& Text);
std::string ClockText(double Seconds);  // hh:mm:ss

}  // namespace trevalo::cli
