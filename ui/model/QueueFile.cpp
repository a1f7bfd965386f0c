// Writing and reading the saved list of files.
#include "ui/model/QueueFile.h"

#include <array>
#include <charconv>
#include <optional>

namespace trevalo::model {
namespace {

constexpr std::string_view kHeader = "Trevalo queue ";
constexpr std::string_view kEnd = "end ";

constexpr std::array<TRowStatus, 7> kStatuses = {TRowStatus::Queued, TRowStatus::Converting,
                                                 TRowStatus::Paused, TRowStatus::Done,
                                                 TRowStatus::DoneWithWarnings, TRowStatus::Stopped,
                                                 TRowStatus::Failed};

// The dialog's whole-number choices, in the order of the "choices" line.
std::array<int*, 13> ChoiceFields(TOutFileData& Data) {
  return {&Data.FormatIndex,      &Data.QualityIndex,    &Data.FrameSizeIndex, &Data.FrameRateIndex,
          &Data.VideoCodecIndex,  &Data.AudioCodecIndex, &Data.AspectIndex,    &Data.TvTypeIndex,
          &Data.Volume,           &Data.SampleRateIndex, &Data.ChannelsIndex,  &Data.AudioKbps,
          &Data.VideoKbps};
}

// A value runs to the end of its line; backslashes and line breaks inside it
// are escaped so that any file name survives.
std::string Escape(std::string_view Value) {
  std::string text;
  for (char c : Value) {
    if (c == '\\')
      text += "\\\\";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\r')
      text += "\\r";
    else
      text += c;
  }
  return text;
}

std::optional<std::string> Unescape(std::string_view Text) {
  std::string value;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\') {
      value += Text[i];
      continue;
    }
    if (++i == Text.size()) return std::nullopt;
    switch (Text[i]) {
      case '\\': value += '\\'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      default: return std::nullopt;
    }
  }
  return value;
}

std::optional<int> WholeNumber(std::string_view Text) {
  int value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (error != std::errc() || end != Text.data() + Text.size() || Text.empty()) return std::nullopt;
  return value;
}

std::optional<TRowStatus> StatusOfText(std::string_view Text) {
  for (TRowStatus status : kStatuses)
    if (StatusText(status) == Text) return status;
  return std::nullopt;
}

std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t space = Text.find(' ', start);
    const size_t end = space == std::string_view::npos ? Text.size() : space;
    words.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool ParseChoices(std::string_view Text, TOutFileData& Data) {
  const std::vector<std::string_view> words = Words(Text);
  std::array<int*, 13> fields = ChoiceFields(Data);
  // The format button, the numbers, then the AVI container flag.
  if (words.size() != fields.size() + 2 || words.front().empty()) return false;
  Data.FormatButton = std::string(words.front());
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::optional<int> number = WholeNumber(words[i + 1]);
    if (!number) return false;
    *fields[i] = *number;
  }
  if (words.back() != "0" && words.back() != "1") return false;
  Data.UseAviContainer = words.back() == "1";
  return true;
}

std::string ChoicesText(TOutFileData Data) {
  std::string text = Data.FormatButton;
  for (int* field : ChoiceFields(Data)) text += " " + std::to_string(*field);
  return text + (Data.UseAviContainer ? " 1" : " 0");
}

TQueueReading Refused(std::string Problem) { return {{}, std::move(Problem)}; }

std::string Damaged(size_t LineNumber, std::string_view What) {
  return "line " + std::to_string(LineNumber) + " is damaged (" + std::string(What) + ")";
}

}  // namespace

std::vector<TQueuedRow> QueueOfList(const TFileListModel& List) {
  std::vector<TQueuedRow> rows;
  for (int i = 0; i < List.RowCount(); ++i) {
    TQueuedRow row;
    row.Source = List.Row(i)->FullPath;
    row.Output = List.OutputFile(i)->FileName;
    row.Status = List.Row(i)->Status;
    row.Reason = List.Row(i)->Reason;
    row.Choices = *List.FileData(i);
    row.Choices.InputOptions = {};
    row.Choices.OutputOptions = {};
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string SerialiseQueue(const std::vector<TQueuedRow>& Rows) {
  std::string text = std::string(kHeader) + std::to_string(kQueueFileVersion) + "\n";
  for (const TQueuedRow& row : Rows) {
    text += "row\n";
    text += "source " + Escape(row.Source) + "\n";
    text += "output " + Escape(row.Output) + "\n";
    text += "status " + std::string(StatusText(row.Status)) + "\n";
    if (!row.Reason.empty()) text += "reason " + Escape(row.Reason) + "\n";
    text += "choices " + ChoicesText(row.Choices) + "\n";
    if (!row.Choices.EngineOptions.empty()) text += "options " + Escape(row.Choices.EngineOptions) + "\n";
  }
  return text + std::string(kEnd) + std::to_string(Rows.size()) + "\n";
}

TQueueReading ParseQueue(std::string_view Text) {
  if (Text.empty()) return Refused("it is empty");
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < Text.size();) {
    const size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) return Refused("it is cut short");
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  const std::string_view header = lines.front();
  if (header.substr(0, kHeader.size()) != kHeader) return Refused("it is not a list of files saved by Trevalo");
  const std::optional<int> version = WholeNumber(header.substr(kHeader.size()));
  if (!version || *version < 1) return Refused(Damaged(1, "no version"));
  if (*version > kQueueFileVersion) return Refused("it was written by a newer version of Trevalo");

  TQueueReading reading;
  bool ended = false;
  // Which fields the current row has; every row needs all but the reason.
  bool hasSource = false, hasOutput = false, hasStatus = false, hasChoices = false;
  const auto rowComplete = [&] { return reading.Rows.empty() || (hasSource && hasOutput && hasStatus && hasChoices); };
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t number = i + 1;
    const std::string_view line = lines[i];
    if (ended) return Refused(Damaged(number, "text after the end"));
    if (line == "row") {
      if (!rowComplete()) return Refused(Damaged(number, "the row before it is incomplete"));
      reading.Rows.emplace_back();
      hasSource = hasOutput = hasStatus = hasChoices = false;
      continue;
    }
    if (line.substr(0, kEnd.size()) == kEnd) {
      const std::optional<int> count = WholeNumber(line.substr(kEnd.size()));
      if (!count || *count != static_cast<int>(reading.Rows.size()) || !rowComplete())
        return Refused("it is cut short");
      ended = true;
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || reading.Rows.empty())
      return Refused(Damaged(number, "not a value of a row"));
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    TQueuedRow& row = reading.Rows.back();
    if (key == "source" || key == "output" || key == "reason" || key == "options") {
      std::optional<std::string> text = Unescape(value);
      if (!text || text->empty()) return Refused(Damaged(number, "an empty or broken text"));
      if (key == "source") {
        row.Source = *text;
        hasSource = true;
      } else if (key == "output") {
        row.Output = *text;
        hasOutput = true;
      } else if (key == "options") {
        row.Choices.EngineOptions = *text;
      } else {
        row.Reason = *text;
      }
    } else if (key == "status") {
      const std::optional<TRowStatus> status = StatusOfText(value);
      if (!status) return Refused(Damaged(number, "an unknown status"));
      // A conversion that was running when the program ended is not going on
      // any more: the file waits again.
      row.Status = *status == TRowStatus::Converting || *status == TRowStatus::Paused ? TRowStatus::Queued : *status;
      hasStatus = true;
    } else if (key == "choices") {
      if (!ParseChoices(value, row.Choices)) return Refused(Damaged(number, "the choices are not understood"));
      hasChoices = true;
    } else {
      return Refused(Damaged(number, "an unknown value"));
    }
  }
  if (!ended) return Refused("it is cut short");
  return reading;
}

int RowsToRestore(const std::vector<TQueuedRow>& Rows) {
  int count = 0;
  for (const TQueuedRow& row : Rows)
    if (!IsDone(row.Status)) ++count;
  return count;
}

}  // namespace trevalo::model
