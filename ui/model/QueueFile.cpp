// Writing and reading the saved list of files.
#include "ui/model/QueueFile.h"

#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "base/Text.h"
#include "ui/model/ChoiceNames.h"

namespace trevalo::model {
namespace {

constexpr std::string_view kHeader = "Trevalo queue ";
constexpr std::string_view kEnd = "end ";

constexpr std::array<TRowStatus, 7> kStatuses = {TRowStatus::Queued, TRowStatus::Converting,
                                                 TRowStatus::Paused, TRowStatus::Done,
                                                 TRowStatus::DoneWithWarnings, TRowStatus::Stopped,
                                                 TRowStatus::Failed};

// The named choices of a row, by the console's option names.
struct TNameKey {
  std::string_view Key;
  std::string TChoiceNames::*Name;
};
constexpr TNameKey kNameKeys[] = {
    {"format", &TChoiceNames::Format},
    {"quality", &TChoiceNames::Quality},
    {"size", &TChoiceNames::Size},
    {"rate", &TChoiceNames::Rate},
    {"video-codec", &TChoiceNames::VideoCodec},
    {"audio-codec", &TChoiceNames::AudioCodec},
    {"aspect", &TChoiceNames::Aspect},
    {"tv-type", &TChoiceNames::TvType},
    {"sample-rate", &TChoiceNames::SampleRate},
    {"channels", &TChoiceNames::Channels},
    {"volume", &TChoiceNames::Volume},
    {"video-bitrate", &TChoiceNames::VideoBitrate},
    {"audio-bitrate", &TChoiceNames::AudioBitrate},
    {"engine-options", &TChoiceNames::EngineOptions},
};

// The keys of a row in each version; the required ones first.
struct TVersionKeys {
  std::vector<std::string_view> Required;
  std::vector<std::string_view> Optional;
};
const TVersionKeys& KeysOf(int Version) {
  static const TVersionKeys first = {{"source", "output", "status", "choices"}, {"reason", "options"}};
  static const TVersionKeys second = [] {
    TVersionKeys keys = {{"source", "output", "planned", "status", "format", "avi-container", "copy-streams"},
                         {"reason"}};
    for (const TNameKey& name : kNameKeys)
      if (name.Key != "format") keys.Optional.push_back(name.Key);
    return keys;
  }();
  return Version == 1 ? first : second;
}

// The dialog's whole-number choices, in the order of the first version's "choices" line.
std::array<int*, 13> ChoiceFields(TOutFileData& Data) {
  return {&Data.FormatIndex,      &Data.QualityIndex,    &Data.FrameSizeIndex, &Data.FrameRateIndex,
          &Data.VideoCodecIndex,  &Data.AudioCodecIndex, &Data.AspectIndex,    &Data.TvTypeIndex,
          &Data.Volume,           &Data.SampleRateIndex, &Data.ChannelsIndex,  &Data.AudioKbps,
          &Data.VideoKbps};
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

std::optional<bool> YesNo(std::string_view Text) {
  if (Text == "yes") return true;
  if (Text == "no") return false;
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

// The first version's "choices" line: the format button, the numbers, then the AVI container flag.
bool ParseChoices(std::string_view Text, TOutFileData& Data) {
  const std::vector<std::string_view> words = Words(Text);
  std::array<int*, 13> fields = ChoiceFields(Data);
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

// One value of a row as read: its text (unescaped) and its line.
struct TValue {
  std::string Text;
  size_t Line = 0;
};
using TRawRow = std::map<std::string, TValue, std::less<>>;

// A line that does not fit the format, or a row that cannot be used.
struct TRefusal {
  std::string Problem;
};

std::string Damaged(size_t LineNumber, std::string_view What) {
  return "line " + std::to_string(LineNumber) + " is damaged (" + std::string(What) + ")";
}

[[noreturn]] void Refuse(std::string Problem) { throw TRefusal{std::move(Problem)}; }

const std::string& Text(const TRawRow& Row, std::string_view Key) {
  static const std::string none;
  const auto found = Row.find(Key);
  return found == Row.end() ? none : found->second.Text;
}

// The values below were checked as their lines were read.
TRowStatus StatusOf(const TRawRow& Row) {
  const TRowStatus status = *StatusOfText(Text(Row, "status"));
  // A conversion that was running when the program ended is not going on
  // any more: the file waits again.
  return status == TRowStatus::Converting || status == TRowStatus::Paused ? TRowStatus::Queued : status;
}

bool FlagOf(const TRawRow& Row, std::string_view Key) { return *YesNo(Text(Row, Key)); }

// The row, or the reason why today's catalogue cannot take its choice.
TMapped<TQueuedRow> RowOf(const TRawRow& Raw, int Version) {
  TMapped<TQueuedRow> mapped;
  TQueuedRow& row = mapped.Value;
  row.Source = Text(Raw, "source");
  row.Output = Text(Raw, "output");
  row.Status = StatusOf(Raw);
  row.Reason = Text(Raw, "reason");
  if (Version == 1) {
    // The item numbers of the catalogue as it is now, as they were meant;
    // checked by naming them.
    const TValue& choices = Raw.find("choices")->second;
    if (!ParseChoices(choices.Text, row.Choices)) Refuse(Damaged(choices.Line, "the choices are not understood"));
    row.Choices.EngineOptions = Text(Raw, "options");
    const TMapped<TChoiceNames> names = NamesOfChoices(row.Choices);
    mapped.Problem = names.Problem;
    // Only the output a run left was kept (a stopped file's part, a "_(n)"
    // name): a conversion aims at the plain name in its folder.
    const profiles::TOutputProfile* profile = profiles::FindProfile(names.Value.Format);
    row.Planned = profile ? MakeOutputFileName(row.Source, FolderOf(row.Output), profiles::FinalExtension(*profile), true)
                          : row.Output;
    return mapped;
  }
  row.Planned = Text(Raw, "planned");
  TChoiceNames names;
  for (const TNameKey& key : kNameKeys) names.*key.Name = Text(Raw, key.Key);
  names.AviContainer = FlagOf(Raw, "avi-container");
  row.CopyStreams = FlagOf(Raw, "copy-streams");
  TMapped<TOutFileData> choices = ChoicesOfNames(names);
  row.Choices = std::move(choices.Value);
  mapped.Problem = std::move(choices.Problem);
  return mapped;
}

void CheckComplete(const TRawRow& Row, int Version, size_t NextLine) {
  for (std::string_view key : KeysOf(Version).Required)
    if (!Row.contains(key)) Refuse(Damaged(NextLine, "the row before it is incomplete"));
}

bool KnownKey(std::string_view Key, int Version) {
  const TVersionKeys& keys = KeysOf(Version);
  for (const auto* list : {&keys.Required, &keys.Optional})
    for (std::string_view known : *list)
      if (known == Key) return true;
  return false;
}

std::vector<std::string_view> Lines(std::string_view Text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < Text.size();) {
    const size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) Refuse("it is cut short");
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int VersionOf(std::string_view Header) {
  if (Header.substr(0, kHeader.size()) != kHeader) Refuse("it is not a list of files saved by Trevalo");
  const std::optional<int> version = WholeNumber(Header.substr(kHeader.size()));
  if (!version || *version < 1) Refuse(Damaged(1, "no version"));
  if (*version > kQueueFileVersion) Refuse("it was written by a newer version of Trevalo");
  return *version;
}

// The rows' values as written, each line checked for its form.
std::vector<TRawRow> RawRows(const std::vector<std::string_view>& Lines, int Version) {
  std::vector<TRawRow> rows;
  bool ended = false;
  for (size_t i = 1; i < Lines.size(); ++i) {
    const size_t number = i + 1;
    const std::string_view line = Lines[i];
    if (ended) Refuse(Damaged(number, "text after the end"));
    if (line == "row") {
      if (!rows.empty()) CheckComplete(rows.back(), Version, number);
      rows.emplace_back();
      continue;
    }
    if (line.substr(0, kEnd.size()) == kEnd) {
      const std::optional<int> count = WholeNumber(line.substr(kEnd.size()));
      if (!count || *count != static_cast<int>(rows.size())) Refuse("it is cut short");
      if (!rows.empty()) CheckComplete(rows.back(), Version, number);
      ended = true;
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || rows.empty()) Refuse(Damaged(number, "not a value of a row"));
    const std::string_view key = line.substr(0, space);
    if (!KnownKey(key, Version)) Refuse(Damaged(number, "an unknown value"));
    std::optional<std::string> text = UnescapeField(line.substr(space + 1));
    if (!text || text->empty()) Refuse(Damaged(number, "an empty or broken text"));
    if (key == "status" && !StatusOfText(*text)) Refuse(Damaged(number, "an unknown status"));
    if ((key == "avi-container" || key == "copy-streams") && !YesNo(*text)) Refuse(Damaged(number, "not yes or no"));
    if (!rows.back().emplace(std::string(key), TValue{std::move(*text), number}).second)
      Refuse(Damaged(number, "a value given twice"));
  }
  if (!ended) Refuse("it is cut short");
  return rows;
}

}  // namespace

std::vector<TQueuedRow> QueueOfList(const TFileListModel& List) {
  std::vector<TQueuedRow> rows;
  for (int i = 0; i < List.RowCount(); ++i) {
    const TOutFileData& data = *List.FileData(i);
    TQueuedRow row;
    row.Source = List.Row(i)->FullPath;
    row.Output = List.OutputFile(i)->FileName;
    row.Planned = data.OutputOptions.FileName;
    row.Status = List.Row(i)->Status;
    row.Reason = List.Row(i)->Reason;
    row.Choices = data;
    row.Choices.InputOptions = {};
    row.Choices.OutputOptions = {};
    // The records say what the row copies: a row added while copying was on
    // whose streams fit copies them; one whose streams did not fit converts
    // alike with copying off.
    row.CopyStreams = data.OutputOptions.CopyVideo || data.OutputOptions.CopyAudio;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string SerialiseQueue(const std::vector<TQueuedRow>& Rows) {
  std::string text = std::string(kHeader) + std::to_string(kQueueFileVersion) + "\n";
  const auto line = [&](std::string_view Key, std::string_view Value) {
    if (!Value.empty()) text += std::string(Key) + " " + EscapeField(Value) + "\n";
  };
  for (const TQueuedRow& row : Rows) {
    text += "row\n";
    line("source", row.Source);
    line("output", row.Output);
    line("planned", row.Planned.empty() ? row.Output : row.Planned);
    line("status", StatusText(row.Status));
    line("reason", row.Reason);
    // The choices of a dialog are always in the catalogue; should one not be,
    // the names that are written make the row come back set aside with the
    // reason rather than as another choice.
    const TChoiceNames names = NamesOfChoices(row.Choices).Value;
    for (const TNameKey& key : kNameKeys) line(key.Key, names.*key.Name);
    line("avi-container", names.AviContainer ? "yes" : "no");
    line("copy-streams", row.CopyStreams.value_or(true) ? "yes" : "no");
  }
  return text + std::string(kEnd) + std::to_string(Rows.size()) + "\n";
}

TQueueReading ParseQueue(std::string_view Text) {
  TQueueReading reading;
  try {
    if (Text.empty()) Refuse("it is empty");
    const std::vector<std::string_view> lines = Lines(Text);
    reading.Version = VersionOf(lines.front());
    for (const TRawRow& raw : RawRows(lines, reading.Version)) {
      TMapped<TQueuedRow> row = RowOf(raw, reading.Version);
      if (row.Problem.empty())
        reading.Rows.push_back(std::move(row.Value));
      else
        reading.SetAside.push_back({row.Value.Source, row.Value.Planned, std::move(row.Problem)});
    }
  } catch (const TRefusal& refusal) {
    return {{}, {}, reading.Version, refusal.Problem};
  }
  return reading;
}

int RowsToRestore(const std::vector<TQueuedRow>& Rows) {
  int count = 0;
  for (const TQueuedRow& row : Rows)
    if (!IsDone(row.Status)) ++count;
  return count;
}

TRestoredRow PlanRestore(const TQueuedRow& Row, const std::function<bool(const std::string&)>& Exists) {
  TRestoredRow restored{Row.Status, Row.Reason, {}, {}};
  const bool kept = !Row.Output.empty() && Exists(Row.Output);
  if (IsDone(Row.Status) && !kept) {
    restored.Status = TRowStatus::Queued;
    restored.Reason = "The converted file " + Row.Output + " is no longer there; the file waits to be converted again.";
    restored.Note = restored.Reason;
  } else if ((IsDone(Row.Status) || Row.Status == TRowStatus::Stopped) && kept) {
    restored.KeptOutput = Row.Output;
  }
  return restored;
}

}  // namespace trevalo::model
