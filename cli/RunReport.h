// What the console program tells while it converts. Events go to standard
// output: one plain line per file event, or one JSON object per event for
// scripts. Progress goes to standard error: bars redrawn in place on a
// terminal, or with --progress a plain line per file every few seconds.
// Problems always go to standard error, naming the file once and the reason.
// Every call comes from the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace trevalo::cli {

// One file of the batch.
struct TFileRef {
  int Number = 0;  // 1-based position in this run
  std::string Input;
  std::string Output;  // empty until known, and when nothing was made
  // The kinds of streams ("video", "audio") copied as they are, once known.
  std::vector<std::string> Copied{};
  int64_t InputDurationUs = -1;   // once the input is opened; -1 when unknown
  // What the output holds once the file has ended; -1 when unknown.
  int64_t OutputBytes = -1;
  int64_t OutputDurationUs = -1;
};

struct TFileProgress {
  int64_t CurrentUs = 0;  // output time written
  int64_t TotalUs = -1;   // input duration, -1 when unknown
  int64_t SizeBytes = 0;
  int Fps = 0;  // 0 until known
};

enum class TEndStatus { Done, Failed, Stopped, Skipped, DoneWithWarnings };
const char* StatusName(TEndStatus Status);
// Done, with or without warnings: the output is there.
inline bool IsConverted(TEndStatus Status) { return Status == TEndStatus::Done || Status == TEndStatus::DoneWithWarnings; }

// The events on standard output.
enum class TEventStyle {
  Plain,     // "start 1/2 in -> out", "done 1/2 in -> out", a summary line
  Json,      // one object per event and a summary object
  Finished,  // the terminal's own lines: one per finished file, and the summary
  None,      // --quiet
};
// The progress on standard error.
enum class TProgressStyle { Bars, Lines, None };

struct TReportSetup {
  TEventStyle Events = TEventStyle::Plain;
  TProgressStyle Progress = TProgressStyle::None;
  int FileCount = 0;  // files of the run, for "n/N" and the total bar
  bool ErrorsOnly = false;  // --quiet: standard error says what failed, not what only warns
  bool DryRun = false;      // files are listed (Plan), not converted: no summary
  // False for a terminal that knows no cursor movement (TERM=dumb): the bars
  // become one line rewritten after a carriage return.
  bool CursorMoves = true;
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
};

class TRunReport {
 public:
  virtual ~TRunReport() = default;
  virtual void Start(const TFileRef& File) = 0;
  virtual void Progress(const TFileRef& File, const TFileProgress& Progress) = 0;
  virtual void Warning(const TFileRef& File, const std::string& Message) = 0;
  // Exactly once per file of a run that converts. Message says why for any status but Done.
  virtual void End(const TFileRef& File, TEndStatus Status, const std::string& Message) = 0;
  // A dry run's file: what it would be converted into.
  virtual void Plan(const TFileRef& File) = 0;
  // A line for standard error (engine log, run-wide problems).
  virtual void Note(const std::string& Line) = 0;
  // Called regularly while files convert: progress is redrawn.
  virtual void Tick() = 0;
  // After the last file: the summary.
  virtual void Finish() = 0;
};

std::unique_ptr<TRunReport> MakeRunReport(const TReportSetup& Setup);

// Text helpers shared with the other outputs of the program.
// A JSON string of any bytes: a byte that is not part of valid UTF-8 is
// written as the escape "\udcXX" of its value XX (the "surrogate escape" by
// which Python's os.fsencode gets the byte back).
std::string JsonString(const std::string& Text);
// A name on one line: newline, tab, other control bytes and the backslash
// written as C escapes ("\n", "\t", "\x1b", "\\").
std::string LineSafe(const std::string& Text);
// Terminal columns a UTF-8 text takes (wide characters two, combining none).
int TextColumns(const std::string& Text);
std::string ClockText(double Seconds);  // hh:mm:ss
// Text cut to its tail of at most Columns terminal columns, with "..." in
// front when cut: the end of a name tells files apart.
std::string FitColumns(const std::string& Text, int Columns);
// Text cut at its end to at most Columns terminal columns.
std::string CutColumns(const std::string& Text, int Columns);

// A file of a run, for the share of the run that is done.
struct TFileShare {
  int64_t DurationUs = -1;  // the input's; -1 when unknown
  double Done = 0;          // 0 to 1
};
// The share of a run that is done, each file weighed by its duration: a file
// of unknown duration, and each of Unseen files not opened yet, weighs as the
// mean of the known durations (every file alike when none is known).
double RunFraction(const std::vector<TFileShare>& Files, int Unseen);

// Message without the file's name in front ("clip.flv: ...", "'clip.flv':
// ..."): the report names the file itself, once.
std::string WithoutFileName(std::string Message, const std::string& Input);

}  // namespace trevalo::cli
