// The record of the outputs Trevalo made in a folder.
#include "base/OutputLedger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/Text.h"

namespace trevalo {
namespace {

constexpr std::string_view kHeader = "Trevalo outputs 1\n";
// Entries of files that are gone are dropped whenever the record is written;
// this bounds a folder that keeps its files for ever.
constexpr size_t kMaxEntries = 20000;

struct TFileStamp {
  long long Size = -1;
  long long Seconds = 0;
  long Nanoseconds = 0;
  bool operator==(const TFileStamp&) const = default;
};

struct TLine {
  TOutputState State = TOutputState::Finished;
  TFileStamp Stamp;
  std::string Leaf;
  std::string Identity;
};

std::optional<TFileStamp> StampOf(const std::string& FileName) {
  struct stat info {};
  if (::lstat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return TFileStamp{static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                    info.st_mtim.tv_nsec};
}

std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : FileName.substr(0, slash);
}

std::string LeafOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string LedgerOf(const std::string& FileName) { return FolderOf(FileName) + "/" + kLedgerName; }

std::vector<std::string_view> SplitTabs(std::string_view Line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t tab = Line.find('\t'); tab != std::string_view::npos; tab = Line.find('\t', start)) {
    fields.push_back(Line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(Line.substr(start));
  return fields;
}

// A line that does not read (a record cut short by a crash, a hand edit) is
// skipped: its output then counts as not ours, which replaces nothing.
std::optional<TLine> ParseLine(std::string_view Text) {
  const std::vector<std::string_view> fields = SplitTabs(Text);
  if (fields.size() != 5 || (fields[0] != "F" && fields[0] != "P")) return std::nullopt;
  TLine line;
  line.State = fields[0] == "F" ? TOutputState::Finished : TOutputState::Partial;
  const std::string size(fields[1]);
  const std::string time(fields[2]);
  char end = 0;
  if (std::sscanf(size.c_str(), "%lld%c", &line.Stamp.Size, &end) != 1 ||
      std::sscanf(time.c_str(), "%lld.%ld%c", &line.Stamp.Seconds, &line.Stamp.Nanoseconds, &end) != 2)
    return std::nullopt;
  auto leaf = UnescapeField(fields[3]);
  auto identity = UnescapeField(fields[4]);
  if (!leaf || !identity || leaf->empty()) return std::nullopt;
  line.Leaf = std::move(*leaf);
  line.Identity = std::move(*identity);
  return line;
}

std::string FormatLine(const TLine& Line) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%s\t%lld\t%lld.%09ld\t", Line.State == TOutputState::Finished ? "F" : "P",
                Line.Stamp.Size, Line.Stamp.Seconds, Line.Stamp.Nanoseconds);
  return numbers + EscapeField(Line.Leaf) + "\t" + EscapeField(Line.Identity) + "\n";
}

// The record's file, open and locked for as long as the object lives.
class TLockedLedger {
 public:
  TLockedLedger(const std::string& Path, bool Write) {
    FFd = ::open(Path.c_str(), (Write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (FFd >= 0 && ::flock(FFd, Write ? LOCK_EX : LOCK_SH) != 0) Close();
  }
  ~TLockedLedger() { Close(); }
  TLockedLedger(const TLockedLedger&) = delete;
  TLockedLedger& operator=(const TLockedLedger&) = delete;

  bool IsOpen() const { return FFd >= 0; }

  std::vector<TLine> Read() const {
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::pread(FFd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
      text.append(buffer, static_cast<size_t>(got));
    std::vector<TLine> lines;
    if (text.rfind(kHeader, 0) != 0) return lines;
    size_t start = kHeader.size();
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // the last line was cut short
      if (auto line = ParseLine(std::string_view(text).substr(start, end - start))) lines.push_back(std::move(*line));
      start = end + 1;
    }
    return lines;
  }

  bool Write(const std::vector<TLine>& Lines) const {
    std::string text(kHeader);
    for (const TLine& line : Lines) text += FormatLine(line);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::pwrite(FFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return ::ftruncate(FFd, static_cast<off_t>(text.size())) == 0;
  }

 private:
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  int FFd = -1;
};

// Rewrites the record of FileName's folder: drops the entry of FileName and
// those whose files are gone or changed, then adds Added.
bool Rewrite(const std::string& FileName, const std::optional<TLine>& Added) {
  TLockedLedger ledger(LedgerOf(FileName), true);
  if (!ledger.IsOpen()) return false;
  const std::string folder = FolderOf(FileName);
  const std::string leaf = LeafOf(FileName);
  std::vector<TLine> kept;
  for (TLine& line : ledger.Read()) {
    if (line.Leaf == leaf || StampOf(folder + "/" + line.Leaf) != line.Stamp) continue;
    kept.push_back(std::move(line));
  }
  if (Added) kept.push_back(*Added);
  if (kept.size() > kMaxEntries) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxEntries));
  return ledger.Write(kept);
}

}  // namespace

std::string SourceIdentity(const std::string& Input) {
  struct stat info {};
  if (::stat(Input.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  char times[64];
  std::snprintf(times, sizeof times, "%lld.%09ld", static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
  // The name without its folder: outputs are passed on, and the folders of
  // the machine that made them are nobody's business. The name last: it may
  // hold any character.
  return "source " + std::to_string(static_cast<long long>(info.st_size)) + " bytes, changed " + times + ": " +
         std::filesystem::path(Input).filename().string();
}

bool RecordOutput(const std::string& FileName, const std::string& Identity, TOutputState State) {
  const std::optional<TFileStamp> stamp = StampOf(FileName);
  if (!stamp || Identity.empty()) return false;
  return Rewrite(FileName, TLine{State, *stamp, LeafOf(FileName), Identity});
}

std::optional<TLedgerEntry> LookUpOutput(const std::string& FileName) {
  const std::optional<TFileStamp> stamp = StampOf(FileName);
  if (!stamp) return std::nullopt;
  TLockedLedger ledger(LedgerOf(FileName), false);
  if (!ledger.IsOpen()) return std::nullopt;
  const std::string leaf = LeafOf(FileName);
  std::optional<TLedgerEntry> found;
  for (const TLine& line : ledger.Read())
    if (line.Leaf == leaf) found = line.Stamp == *stamp ? std::optional(TLedgerEntry{line.Identity, line.State}) : std::nullopt;
  return found;
}

bool IsOurOutput(const std::string& FileName, const std::string& Identity, TOutputState State) {
  if (Identity.empty()) return false;
  const std::optional<TLedgerEntry> entry = LookUpOutput(FileName);
  return entry && entry->Identity == Identity && entry->State == State;
}

void ForgetOutput(const std::string& FileName) {
  // Only a record that exists is touched: a folder without one stays without.
  if (::access(LedgerOf(FileName).c_str(), F_OK) == 0) Rewrite(FileName, std::nullopt);
}

}  // namespace trevalo
