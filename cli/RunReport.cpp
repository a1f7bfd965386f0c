// Events on standard output and progress on standard error.
#include "cli/RunReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <optional>
#include <vector>

namespace trevalo::cli {
namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kIdleRedrawInterval = std::chrono::milliseconds(500);
// Without a terminal a progress line per file at most this often.
constexpr auto kProgressLineInterval = std::chrono::seconds(5);

double Seconds(int64_t Microseconds) { return static_cast<double>(Microseconds) / 1e6; }
double SecondsSince(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

std::string Fixed(double Value, int Decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
  return text;
}

// The code point of the UTF-8 sequence at Text[At] and its length; nullopt
// for a byte that does not start a valid, shortest-form sequence.
std::optional<std::pair<char32_t, size_t>> DecodeUtf8(const std::string& Text, size_t At) {
  const auto byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char lead = byte(At);
  if (lead < 0x80) return std::make_pair(char32_t{lead}, size_t{1});
  size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, code = lead & 0x1f;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3, code = lead & 0x0f;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4, code = lead & 0x07;
  else return std::nullopt;
  if (At + length > Text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(At + i) & 0xc0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(At + i) & 0x3f);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  return std::make_pair(code, length);
}

int CodeColumns(char32_t Code) {
  const int width = ::wcwidth(static_cast<wchar_t>(Code));
  return width < 0 ? 1 : width;
}

std::string PadColumns(std::string Text, int Columns) {
  const int used = TextColumns(Text);
  if (used < Columns) Text.append(static_cast<size_t>(Columns - used), ' ');
  return Text;
}

// The counts behind the summary, kept for every style.
class TSummary {
 public:
  explicit TSummary(int FileCount) : FFileCount(FileCount) {}
  void Count(TEndStatus Status) { ++FCounts[static_cast<size_t>(Status)]; }
  int Count(TEndStatus Status) const { return FCounts[static_cast<size_t>(Status)]; }
  int Ended() const { return FCounts[0] + FCounts[1] + FCounts[2] + FCounts[3] + FCounts[4]; }
  int Converted() const { return Count(TEndStatus::Done) + Count(TEndStatus::DoneWithWarnings); }
  int FileCount() const { return FFileCount; }
  double ElapsedSeconds() const { return SecondsSince(FStart); }
  std::string Line() const {
    const int warned = Count(TEndStatus::DoneWithWarnings);
    return std::to_string(FFileCount) + (FFileCount == 1 ? " file: " : " files: ") + std::to_string(Converted()) +
           " converted" + (warned ? " (" + std::to_string(warned) + " with warnings)" : "") + ", " +
           std::to_string(Count(TEndStatus::Failed)) + " failed, " + std::to_string(Count(TEndStatus::Stopped)) +
           " stopped, " + std::to_string(Count(TEndStatus::Skipped)) + " skipped in " + ClockText(ElapsedSeconds());
  }
  std::string Json() const {
    return "{\"event\":\"summary\",\"files\":" + std::to_string(FFileCount) + ",\"converted\":" +
           std::to_string(Converted()) + ",\"with_warnings\":" + std::to_string(Count(TEndStatus::DoneWithWarnings)) +
           ",\"failed\":" + std::to_string(Count(TEndStatus::Failed)) + ",\"stopped\":" +
           std::to_string(Count(TEndStatus::Stopped)) + ",\"skipped\":" + std::to_string(Count(TEndStatus::Skipped)) +
           ",\"elapsed\":" + Fixed(ElapsedSeconds(), 3) + "}";
  }

 private:
  int FFileCount;
  int FCounts[5] = {0, 0, 0, 0, 0};
  TClock::time_point FStart = TClock::now();
};

// A running file with its latest progress.
struct TRunning {
  TFileRef File;
  TFileProgress Progress;
  TClock::time_point Started = TClock::now();
  TClock::time_point LastLine = TClock::now();

  double Fraction() const {
    return Progress.TotalUs > 0 ? std::clamp(static_cast<double>(Progress.CurrentUs) / Progress.TotalUs, 0.0, 1.0) : 0.0;
  }
  double Elapsed() const { return SecondsSince(Started); }
  double Speed() const { return Elapsed() > 0 ? Seconds(Progress.CurrentUs) / Elapsed() : 0; }
  // Seconds left at the speed so far; nullopt before there is a speed.
  std::optional<double> Left() const {
    const double fraction = Fraction();
    if (fraction <= 0.001) return std::nullopt;
    return Elapsed() * (1 - fraction) / fraction;
  }
};

std::string BaseName(const std::string& FileName) { return FileName.substr(FileName.find_last_of('/') + 1); }

class TReport : public TRunReport {
 public:
  explicit TReport(const TReportSetup& Setup) : FSetup(Setup), FSummary(Setup.FileCount) {}

  void Start(const TFileRef& File) override {
    FRunning[File.Number] = {File, {}};
    if (FSetup.Events == TEventStyle::Plain) OutLine("start " + Position(File) + " " + Names(File) + CopiedNote(File));
    if (FSetup.Events == TEventStyle::Json) OutLine("{\"event\":\"start\"," + Fields(File) + CopiedJson(File) + "}");
    Redraw();
  }

  void Progress(const TFileRef& File, const TFileProgress& Progress) override {
    const auto found = FRunning.find(File.Number);
    if (found == FRunning.end()) return;
    TRunning& running = found->second;
    running.Progress = Progress;
    if (FSetup.Events == TEventStyle::Json) OutLine(ProgressJson(running));
    if (FSetup.Progress == TProgressStyle::Lines && TClock::now() - running.LastLine >= kProgressLineInterval) {
      running.LastLine = TClock::now();
      ErrLine("progress " + Position(File) + " " + LineSafe(File.Input) + " " + Figures(running));
    }
    if (TClock::now() - FLastDraw >= kRedrawInterval) Redraw();
  }

  void Warning(const TFileRef& File, const std::string& Message) override {
    if (!FSetup.ErrorsOnly) ErrLine("trevalo-cli: " + LineSafe(File.Input) + ": warning: " + Message);
    if (FSetup.Events == TEventStyle::Plain) OutLine("warning " + Position(File) + " " + LineSafe(File.Input) + ": " + Message);
    if (FSetup.Events == TEventStyle::Json)
      OutLine("{\"event\":\"warning\"," + Fields(File) + ",\"message\":" + JsonString(Message) + "}");
    Redraw();
  }

  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) override {
    FSummary.Count(Status);
    double elapsed = 0;  // a file that never started took no time
    if (Status != TEndStatus::Stopped) FEndedDurations[File.Number] = File.InputDurationUs;
    if (const auto running = FRunning.find(File.Number); running != FRunning.end()) {
      if (IsConverted(Status)) FFinishedMediaUs += std::max<int64_t>(0, running->second.Progress.CurrentUs);
      elapsed = running->second.Elapsed();
      FRunning.erase(running);
    }
    if (Status == TEndStatus::Failed || Status == TEndStatus::Stopped)
      ErrLine("trevalo-cli: " + LineSafe(File.Input) + ": " + (Status == TEndStatus::Stopped ? "stopped: " : "") + Message);
    switch (FSetup.Events) {
      case TEventStyle::Plain: {
        std::string line = std::string(StatusName(Status)) + " " + Position(File) + " " + Names(File) + CopiedNote(File);
        if (Status != TEndStatus::Done && !Message.empty()) line += ": " + Message;  // warnings too
        OutLine(line);
        break;
      }
      case TEventStyle::Json:
        OutLine("{\"event\":\"end\"," + Fields(File) + CopiedJson(File) + ",\"status\":\"" + StatusName(Status) +
                "\",\"message\":" + JsonString(Message) + OutputJson(File) + ",\"elapsed\":" + Fixed(elapsed, 3) + "}");
        break;
      case TEventStyle::Finished:
        if (IsConverted(Status) || Status == TEndStatus::Skipped) OutLine(std::string(StatusName(Status)) + " " + Names(File));
        break;
      case TEventStyle::None: break;
    }
    Redraw();
  }

  void Plan(const TFileRef& File) override {
    if (FSetup.Events == TEventStyle::Json) OutLine("{\"event\":\"plan\"," + Fields(File) + "}");
    else OutLine("would convert " + Position(File) + " " + Names(File));
  }

  void Note(const std::string& Line) override {
    ErrLine("trevalo-cli: " + Line);
    Redraw();
  }

  void Tick() override {
    if (TClock::now() - FLastDraw >= kIdleRedrawInterval) Redraw();
  }

  void Finish() override {
    ClearBars();
    FFinished = true;
    // A dry run lists, it does not sum up; a run of no file (an empty share)
    // still says so.
    if (FSetup.DryRun) return;
    if (FSetup.Events == TEventStyle::Json) OutLine(FSummary.Json());
    else if (FSetup.Events != TEventStyle::None) OutLine(FSummary.Line());
  }

 private:
  std::string Position(const TFileRef& File) const {
    return std::to_string(File.Number) + "/" + std::to_string(FSummary.FileCount());
  }
  static std::string Names(const TFileRef& File) {
    return LineSafe(File.Input) + (File.Output.empty() ? "" : " -> " + LineSafe(File.Output));
  }
  // " (copied: video, audio)" for a file with copied streams.
  static std::string CopiedNote(const TFileRef& File) {
    if (File.Copied.empty()) return {};
    std::string kinds;
    for (const std::string& kind : File.Copied) kinds += (kinds.empty() ? "" : ", ") + kind;
    return " (copied: " + kinds + ")";
  }
  static std::string CopiedJson(const TFileRef& File) {
    std::string list;
    for (const std::string& kind : File.Copied) list += (list.empty() ? "" : ",") + JsonString(kind);
    return ",\"copied\":[" + list + "]";
  }
  // The output is null while none is known and for a file that made none.
  static std::string Fields(const TFileRef& File) {
    return "\"file\":" + std::to_string(File.Number) + ",\"input\":" + JsonString(File.Input) +
           ",\"output\":" + (File.Output.empty() ? std::string("null") : JsonString(File.Output));
  }
  // The output's size in bytes and duration in seconds; null when unknown.
  static std::string OutputJson(const TFileRef& File) {
    return ",\"size\":" + (File.OutputBytes >= 0 ? std::to_string(File.OutputBytes) : std::string("null")) +
           ",\"duration\":" + (File.OutputDurationUs >= 0 ? Fixed(Seconds(File.OutputDurationUs), 3) : std::string("null"));
  }

  static std::string ProgressJson(const TRunning& Running) {
    const TFileProgress& p = Running.Progress;
    std::string line = "{\"event\":\"progress\"," + Fields(Running.File) + ",\"time\":" + Fixed(Seconds(p.CurrentUs), 3);
    if (p.TotalUs > 0) {
      line += ",\"duration\":" + Fixed(Seconds(p.TotalUs), 3);
      line += ",\"percent\":" + Fixed(100 * Running.Fraction(), 1);
    }
    line += ",\"size\":" + std::to_string(p.SizeBytes);
    if (p.Fps > 0) line += ",\"fps\":" + std::to_string(p.Fps);  // none before the first second's count
    line += ",\"elapsed\":" + Fixed(Running.Elapsed(), 3) + ",\"speed\":" + Fixed(Running.Speed(), 3);
    if (const auto left = Running.Left()) line += ",\"left\":" + Fixed(*left, 1);
    return line + "}";
  }

  // "42% 00:00:12 1.5x left 00:00:30"
  static std::string Figures(const TRunning& Running) {
    const auto left = Running.Left();
    return Fixed(100 * Running.Fraction(), 0) + "% " + ClockText(Seconds(Running.Progress.CurrentUs)) + " " +
           Fixed(Running.Speed(), 1) + "x left " + (left ? ClockText(*left) : "--:--:--");
  }

  // Output and error lines go out with the bars cleared, and the bars come
  // back after them (both streams may be the same terminal).
  void OutLine(const std::string& Line) {
    ClearBars();
    std::fprintf(FSetup.Out, "%s\n", Line.c_str());
    std::fflush(FSetup.Out);
  }
  void ErrLine(const std::string& Line) {
    ClearBars();
    std::fprintf(FSetup.Err, "%s\n", Line.c_str());
    std::fflush(FSetup.Err);
  }

  // The terminal's size; 80 columns when it does not say.
  winsize TerminalSize() const {
    winsize size{};
    if (ioctl(fileno(FSetup.Err), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) size.ws_col = 80;
    return size;
  }

  static std::string Bar(double Fraction, int Cells) {
    const int full = static_cast<int>(std::lround(std::clamp(Fraction, 0.0, 1.0) * Cells));
    return "[" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(Cells - full), '-') + "]";
  }

  // The cells of a bar that leaves Others columns to the rest of a line of
  // Columns: up to 20, none when fewer than 5 would fit.
  static int BarCells(int Columns, int Others) {
    const int cells = std::min(20, Columns - Others - 3);
    return cells >= 5 ? cells : 0;
  }

  // "name     [####----]  42% 00:00:12   1.5x", fitted to Columns: the bar
  // shrinks, then goes, then the time and speed, and the name is cut with
  // "..." last. The layout depends on Columns alone, so that the bars of
  // every file stay in one column.
  std::string FileLine(const TRunning& Running, int Columns) const {
    constexpr int kNameColumns = 10;  // the least a name is cut to while figures go
    char figures[64];
    std::snprintf(figures, sizeof figures, " %3.0f%% %s %5.1fx", 100 * Running.Fraction(),
                  ClockText(Seconds(Running.Progress.CurrentUs)).c_str(), std::min(Running.Speed(), 999.9));
    std::string tail = figures;
    if (kNameColumns + static_cast<int>(tail.size()) > Columns) tail = tail.substr(0, 5);  // " 42%"
    if (const int cells = BarCells(Columns, kNameColumns + static_cast<int>(tail.size())); cells > 0)
      tail = " " + Bar(Running.Fraction(), cells) + tail;
    const int nameColumns = std::max(1, Columns - static_cast<int>(tail.size()));
    return CutColumns(PadColumns(FitColumns(LineSafe(BaseName(Running.File.Input)), nameColumns), nameColumns) + tail,
                      Columns);
  }

  // The share of the run that is done, its files weighed by their duration.
  double DoneFraction(int Counted) const {
    std::vector<TFileShare> files;
    for (const auto& [number, durationUs] : FEndedDurations) files.push_back({durationUs, 1.0});
    for (const auto& [number, running] : FRunning) files.push_back({running.File.InputDurationUs, running.Fraction()});
    return RunFraction(files, std::max(0, Counted - static_cast<int>(files.size())));
  }

  // "total 1/3 [###---] 35% 1.2x elapsed 00:00:05 left 00:00:09", fitted to
  // Columns: the bar shrinks, then speed and elapsed time go before "left".
  std::string TotalLine(int Columns) const {
    // Files a stop ended before they ran are not done: they leave the total.
    const int stopped = FSummary.Count(TEndStatus::Stopped);
    const int finished = FSummary.Ended() - stopped;
    const int counted = FSummary.FileCount() - stopped;
    int64_t mediaUs = FFinishedMediaUs;
    for (const auto& [number, running] : FRunning) mediaUs += std::max<int64_t>(0, running.Progress.CurrentUs);
    const double fraction = counted > 0 ? DoneFraction(counted) : 1.0;
    const double elapsed = FSummary.ElapsedSeconds();
    const double speed = elapsed > 0 ? Seconds(mediaUs) / elapsed : 0;
    const std::string left = fraction > 0.001 ? ClockText(elapsed * (1 - fraction) / fraction) : "--:--:--";
    const std::string head = "total " + std::to_string(finished) + "/" + std::to_string(counted);
    std::string figures = " " + Fixed(100 * fraction, 0) + "% " + Fixed(speed, 1) + "x elapsed " + ClockText(elapsed) +
                          " left " + left;
    if (static_cast<int>((head + figures).size()) > Columns) figures = " " + Fixed(100 * fraction, 0) + "% left " + left;
    const int cells = BarCells(Columns, static_cast<int>((head + figures).size()));
    return CutColumns(head + (cells > 0 ? " " + Bar(fraction, cells) : "") + figures, Columns);
  }

  void ClearBars() {
    if (FDrawnLines == 0) return;
    if (FSetup.CursorMoves) {
      // Back to the first bar line; each line is cleared as it is rewritten.
      for (int i = 0; i < FDrawnLines; ++i) std::fputs("\x1b[1A\x1b[2K", FSetup.Err);
      std::fputs("\r", FSetup.Err);
    } else {
      // A terminal that only knows the carriage return: the one line is
      // blanked and the cursor left at its start.
      std::fputs(("\r" + std::string(static_cast<size_t>(FDrawnColumns), ' ') + "\r").c_str(), FSetup.Err);
    }
    FDrawnLines = 0;
    FDrawnColumns = 0;
    std::fflush(FSetup.Err);
  }

  void Redraw() {
    if (FSetup.Progress != TProgressStyle::Bars || FFinished) return;
    ClearBars();
    const winsize size = TerminalSize();
    // The last column is left free: a line that reaches it wraps on some terminals.
    const int columns = std::max(1, size.ws_col - 1);
    if (!FSetup.CursorMoves) {
      // One line, rewritten in place: the running file's, or the run's.
      const std::string line = FRunning.size() == 1 && FSummary.FileCount() == 1
                                   ? FileLine(FRunning.begin()->second, columns)
                                   : TotalLine(columns);
      std::fputs(("\r" + line).c_str(), FSetup.Err);
      FDrawnLines = 1;
      FDrawnColumns = TextColumns(line);
    } else {
      // As many file lines as the terminal has rows for, and the total.
      const size_t rows = size.ws_row > 2 ? static_cast<size_t>(size.ws_row - 2) : FRunning.size();
      std::string block;
      int lines = 0;
      for (const auto& [number, running] : FRunning) {
        if (static_cast<size_t>(lines) >= rows) break;
        block += FileLine(running, columns) + "\n";
        ++lines;
      }
      block += TotalLine(columns) + "\n";
      std::fputs(block.c_str(), FSetup.Err);
      FDrawnLines = lines + 1;
    }
    std::fflush(FSetup.Err);
    FLastDraw = TClock::now();
  }

  TReportSetup FSetup;
  TSummary FSummary;
  std::map<int, TRunning> FRunning;
  int64_t FFinishedMediaUs = 0;
  std::map<int, int64_t> FEndedDurations;  // input durations of the files that ended, but for stopped ones
  int FDrawnLines = 0;
  int FDrawnColumns = 0;  // of the one line drawn without cursor movement
  bool FFinished = false;
  TClock::time_point FLastDraw{};
};

}  // namespace

const char* StatusName(TEndStatus Status) {
  switch (Status) {
    case TEndStatus::Done: return "done";
    case TEndStatus::Failed: return "failed";
    case TEndStatus::Stopped: return "stopped";
    case TEndStatus::Skipped: return "skipped";
    case TEndStatus::DoneWithWarnings: return "done with warnings";
  }
  return "failed";
}

std::unique_ptr<TRunReport> MakeRunReport(const TReportSetup& Setup) { return std::make_unique<TReport>(Setup); }

std::string JsonString(const std::string& Text) {
  std::string json = "\"";
  char escaped[8];
  for (size_t i = 0; i < Text.size();) {
    const auto byte = static_cast<unsigned char>(Text[i]);
    const auto code = DecodeUtf8(Text, i);
    if (!code) {
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", byte);
      json += escaped;
      ++i;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json.append(Text, i, code->second);
    }
    i += code->second;
  }
  return json + "\"";
}

std::string LineSafe(const std::string& Text) {
  std::string safe;
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') safe += "\\\\";
    else if (c == '\n') safe += "\\n";
    else if (c == '\r') safe += "\\r";
    else if (c == '\t') safe += "\\t";
    else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      safe += escaped;
    } else {
      safe += c;
    }
  }
  return safe;
}

int TextColumns(const std::string& Text) {
  int columns = 0;
  for (size_t i = 0; i < Text.size();) {
    const auto code = DecodeUtf8(Text, i);
    columns += code ? CodeColumns(code->first) : 1;
    i += code ? code->second : 1;
  }
  return columns;
}

std::string FitColumns(const std::string& Text, int Columns) {
  if (TextColumns(Text) <= Columns) return Text;
  if (Columns <= 3) return std::string(static_cast<size_t>(std::max(0, Columns)), '.');
  size_t start = Text.size();
  int used = 3;
  while (start > 0) {
    size_t lead = start - 1;
    while (lead > 0 && (static_cast<unsigned char>(Text[lead]) & 0xc0) == 0x80 && start - lead < 4) --lead;
    const auto code = DecodeUtf8(Text, lead);
    const size_t length = code && lead + code->second == start ? code->second : 1;
    const int width = code && lead + code->second == start ? CodeColumns(code->first) : 1;
    if (used + width > Columns) break;
    used += width;
    start -= length;
  }
  return "..." + Text.substr(start);
}

std::string CutColumns(const std::string& Text, int Columns) {
  int used = 0;
  for (size_t i = 0; i < Text.size();) {
    const auto code = DecodeUtf8(Text, i);
    const int width = code ? CodeColumns(code->first) : 1;
    if (used + width > Columns) return Text.substr(0, i);
    used += width;
    i += code ? code->second : 1;
  }
  return Text;
}

double RunFraction(const std::vector<TFileShare>& Files, int Unseen) {
  double knownUs = 0;
  int known = 0;
  for (const TFileShare& file : Files)
    if (file.DurationUs > 0) knownUs += static_cast<double>(file.DurationUs), ++known;
  // Without any known duration every file weighs alike.
  const double meanUs = known > 0 ? knownUs / known : 1.0;
  double doneUs = 0, totalUs = meanUs * std::max(0, Unseen);
  for (const TFileShare& file : Files) {
    const double weight = file.DurationUs > 0 ? static_cast<double>(file.DurationUs) : meanUs;
    doneUs += weight * std::clamp(file.Done, 0.0, 1.0);
    totalUs += weight;
  }
  return totalUs > 0 ? doneUs / totalUs : 1.0;
}

std::string WithoutFileName(std::string Message, const std::string& Input) {
  for (const std::string& prefix : {Input + ": ", "'" + Input + "': "})
    if (!Input.empty() && Message.rfind(prefix, 0) == 0) Message.erase(0, prefix.size());
  return Message;
}

std::string ClockText(double Seconds) {
  const long total = std::lround(std::max(0.0, Seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace trevalo::cli
