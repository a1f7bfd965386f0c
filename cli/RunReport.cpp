// The three ways of reporting a run: terminal display, plain lines, JSON events.
#include "cli/RunReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace trevalo::cli {
namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double Seconds(int64_t Microseconds) { return static_cast<double>(Microseconds) / 1e6; }

std::string Fixed(double Value, int Decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
  return text;
}

// The counts behind the summary line, kept by every style.
class TSummary {
 public:
  explicit TSummary(int FileCount) : FFileCount(FileCount) {}
  void Count(TEndStatus Status) { ++FCounts[static_cast<size_t>(Status)]; }
  int Ended() const { return FCounts[0] + FCounts[1] + FCounts[2] + FCounts[3] + FCounts[4]; }
  int FileCount() const { return FFileCount; }
  double ElapsedSeconds() const { return std::chrono::duration<double>(TClock::now() - FStart).count(); }
  std::string Line() const {
    const std::string warned = FCounts[4] ? " (" + std::to_string(FCounts[4]) + " with warnings)" : "";
    return std::to_string(FFileCount) + " files: " + std::to_string(FCounts[0] + FCounts[4]) + " converted" + warned + ", " +
           std::to_string(FCounts[1]) + " failed, " + std::to_string(FCounts[2]) + " stopped, " +
           std::to_string(FCounts[3]) + " skipped in " + ClockText(ElapsedSeconds());
  }

 private:
  int FFileCount;
  int FCounts[5] = {0, 0, 0, 0, 0};
  TClock::time_point FStart = TClock::now();
};

// Problems on standard error, shared by every style.
class TReportBase : public TRunReport {
 public:
  TReportBase(int FileCount, std::FILE* Out, std::FILE* Err) : FSummary(FileCount), FOut(Out), FErr(Err) {}

  void Warning(const TFileRef& File, const std::string& Message) override {
    ErrorLine("warning: " + File.Input + ": " + Message);
  }
  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) override {
    FSummary.Count(Status);
    if (Status == TEndStatus::Failed || Status == TEndStatus::Stopped)
      ErrorLine(File.Input + ": " + (Status == TEndStatus::Stopped ? "stopped: " : "") + Message);
  }
  void Note(const std::string& Line) override { ErrorLine(Line); }

 protected:
  virtual void ErrorLine(const std::string& Line) {
    std::fprintf(FErr, "trevalo-cli: %s\n", Line.c_str());
    std::fflush(FErr);
  }
  void OutLine(const std::string& Line) {
    std::fprintf(FOut, "%s\n", Line.c_str());
    std::fflush(FOut);
  }
  std::string Position(const TFileRef& File) const {
    return std::to_string(File.Number) + "/" + std::to_string(FSummary.FileCount());
  }

  TSummary FSummary;
  std::FILE* FOut;
  std::FILE* FErr;
};

class TQuietReport : public TReportBase {
 public:
  using TReportBase::TReportBase;
  void Start(const TFileRef&) override {}
  void Progress(const TFileRef&, const TFileProgress&) override {}
  void Finish() override {}
};

class TPlainReport : public TReportBase {
 public:
  using TReportBase::TReportBase;
  void Start(const TFileRef& File) override { OutLine("start " + Position(File) + " " + File.Input + " -> " + File.Output); }
  void Progress(const TFileRef&, const TFileProgress&) override {}
  void Warning(const TFileRef& File, const std::string& Message) override {
    TReportBase::Warning(File, Message);
    OutLine("warning " + Position(File) + " " + File.Input + ": " + Message);
  }
  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) override {
    TReportBase::End(File, Status, Message);
    std::string line = std::string(StatusName(Status)) + " " + Position(File) + " " + File.Input;
    if (!File.Output.empty()) line += " -> " + File.Output;
    if (Status != TEndStatus::Done && !Message.empty()) line += ": " + Message;  // warnings too
    OutLine(line);
  }
  void Finish() override { OutLine(FSummary.Line()); }
};

class TJsonReport : public TReportBase {
 public:
  using TReportBase::TReportBase;
  void Start(const TFileRef& File) override { OutLine("{\"event\":\"start\"," + Fields(File) + "}"); }
  void Progress(const TFileRef& File, const TFileProgress& P) override {
    std::string line = "{\"event\":\"progress\"," + Fields(File) + ",\"time\":" + Fixed(Seconds(P.CurrentUs), 3);
    if (P.TotalUs > 0) {
      line += ",\"duration\":" + Fixed(Seconds(P.TotalUs), 3);
      line += ",\"percent\":" + Fixed(std::min(100.0, 100.0 * P.CurrentUs / P.TotalUs), 1);
    }
    line += ",\"size\":" + std::to_string(P.SizeBytes) + ",\"fps\":" + std::to_string(P.Fps) + "}";
    OutLine(line);
  }
  void Warning(const TFileRef& File, const std::string& Message) override {
    TReportBase::Warning(File, Message);
    OutLine("{\"event\":\"warning\"," + Fields(File) + ",\"message\":" + JsonString(Message) + "}");
  }
  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) override {
    TReportBase::End(File, Status, Message);
    OutLine("{\"event\":\"end\"," + Fields(File) + ",\"status\":\"" + StatusName(Status) +
            "\",\"message\":" + JsonString(Message) + "}");
  }
  void Finish() override {}

 private:
  std::string Fields(const TFileRef& File) const {
    return "\"file\":" + std::to_string(File.Number) + ",\"input\":" + JsonString(File.Input) +
           ",\"output\":" + JsonString(File.Output);
  }
};

// Bars redrawn in place: one per running file and one for the whole run.
// Finished files leave a line above the bars.
class TTerminalReport : public TReportBase {
 public:
  using TReportBase::TReportBase;

  void Start(const TFileRef& File) override {
    FRunning[File.Number] = {File, {}, TClock::now()};
    Redraw();
  }
  void Progress(const TFileRef& File, const TFileProgress& Progress) override {
    auto running = FRunning.find(File.Number);
    if (running == FRunning.end()) return;
    running->second.Progress = Progress;
    if (TClock::now() - FLastDraw >= kRedrawInterval) Redraw();
  }
  void End(const TFileRef& File, TEndStatus Status, const std::string& Message) override {
    if (auto running = FRunning.find(File.Number); running != FRunning.end()) {
      if (IsConverted(Status)) FFinishedMediaUs += std::max<int64_t>(0, running->second.Progress.CurrentUs);
      FRunning.erase(running);
    }
    ClearBars();
    FInEnd = true;  // the problem line goes out without a redraw of its own
    TReportBase::End(File, Status, Message);
    FInEnd = false;
    if (IsConverted(Status) || Status == TEndStatus::Skipped)
      std::fprintf(FOut, "%s %s -> %s\n", StatusName(Status), File.Input.c_str(), File.Output.c_str());
    Redraw();
  }
  void Tick() override {
    if (TClock::now() - FLastDraw >= std::chrono::milliseconds(500)) Redraw();
  }
  void Finish() override {
    ClearBars();
    OutLine(FSummary.Line());
  }

 protected:
  void ErrorLine(const std::string& Line) override {
    ClearBars();
    TReportBase::ErrorLine(Line);
    if (!FInEnd) Redraw();
  }

 private:
  struct TRunning {
    TFileRef File;
    TFileProgress Progress;
    TClock::time_point Started;
  };

  int Width() const {
    winsize size{};
    if (ioctl(fileno(FOut), TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
  }

  static std::string Bar(double Fraction, int Cells) {
    const int full = static_cast<int>(std::lround(std::clamp(Fraction, 0.0, 1.0) * Cells));
    return "[" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(Cells - full), '-') + "]";
  }

  static std::string Fit(std::string Text, int Width) {
    if (static_cast<int>(Text.size()) > Width) Text = "..." + Text.substr(Text.size() - static_cast<size_t>(Width - 3));
    return Text;
  }

  static double FractionOf(const TFileProgress& Progress) {
    return Progress.TotalUs > 0 ? std::clamp(static_cast<double>(Progress.CurrentUs) / Progress.TotalUs, 0.0, 1.0) : 0.0;
  }

  std::string FileLine(const TRunning& Running, int Columns) const {
    const double fraction = FractionOf(Running.Progress);
    const double wall = std::chrono::duration<double>(TClock::now() - Running.Started).count();
    const double speed = wall > 0 ? Seconds(Running.Progress.CurrentUs) / wall : 0;
    const std::string tail = " " + Bar(fraction, 20) + " " + Fixed(100 * fraction, 0) + "% " +
                             ClockText(Seconds(Running.Progress.CurrentUs)) + " " + Fixed(speed, 1) + "x";
    const int nameWidth = std::max(10, Columns - static_cast<int>(tail.size()) - 1);
    std::string name = Fit(Running.File.Input.substr(Running.File.Input.find_last_of('/') + 1), nameWidth);
    name.resize(static_cast<size_t>(nameWidth), ' ');
    return name + tail;
  }

  std::string TotalLine() const {
    double done = FSummary.Ended();
    int64_t mediaUs = FFinishedMediaUs;
    for (const auto& [number, running] : FRunning) {
      done += FractionOf(running.Progress);
      mediaUs += std::max<int64_t>(0, running.Progress.CurrentUs);
    }
    const double fraction = FSummary.FileCount() > 0 ? done / FSummary.FileCount() : 1.0;
    const double elapsed = FSummary.ElapsedSeconds();
    const double speed = elapsed > 0 ? Seconds(mediaUs) / elapsed : 0;
    const std::string left = fraction > 0.001 ? ClockText(elapsed * (1 - fraction) / fraction) : "--:--:--";
    return "total " + std::to_string(FSummary.Ended()) + "/" + std::to_string(FSummary.FileCount()) + " " +
           Bar(fraction, 20) + " " + Fixed(100 * fraction, 0) + "% " + Fixed(speed, 1) + "x elapsed " +
           ClockText(elapsed) + " left " + left;
  }

  void ClearBars() {
    // Back to the first bar line; each line is cleared as it is rewritten.
    for (int i = 0; i < FDrawnLines; ++i) std::fputs("\x1b[1A\x1b[2K", FOut);
    std::fputs("\r", FOut);
    FDrawnLines = 0;
    std::fflush(FOut);
  }

  void Redraw() {
    ClearBars();
    const int columns = Width() - 1;
    std::string block;
    for (const auto& [number, running] : FRunning) block += FileLine(running, columns) + "\n";
    block += TotalLine().substr(0, static_cast<size_t>(columns)) + "\n";
    std::fputs(block.c_str(), FOut);
    std::fflush(FOut);
    FDrawnLines = static_cast<int>(FRunning.size()) + 1;
    FLastDraw = TClock::now();
  }

  std::map<int, TRunning> FRunning;
  int64_t FFinishedMediaUs = 0;
  int FDrawnLines = 0;
  bool FInEnd = false;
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

std::unique_ptr<TRunReport> MakeRunReport(TReportStyle Style, int FileCount, std::FILE* Out, std::FILE* Err) {
  switch (Style) {
    case TReportStyle::Terminal: return std::make_unique<TTerminalReport>(FileCount, Out, Err);
    case TReportStyle::Plain: return std::make_unique<TPlainReport>(FileCount, Out, Err);
    case TReportStyle::Json: return std::make_unique<TJsonReport>(FileCount, Out, Err);
    case TReportStyle::Quiet: return std::make_unique<TQuietReport>(FileCount, Out, Err);
  }
  return nullptr;
}

std::string JsonString(const std::string& Text) {
  std::string json = "\"";
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string ClockText(double Seconds) {
  const long total = std::lround(std::max(0.0, Seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace trevalo::cli
