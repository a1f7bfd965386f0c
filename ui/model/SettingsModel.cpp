/*
 * Reads and writes the option dialog's values, the main window's values, its layout and the
 * don't-show-again flag as texts in an ISettingsStore, keyed by path, section and name, and builds
 * the log window's lines. Each loader starts from the defaults of its values struct and overwrites
 * a field only when the stored text is present, parses and lies in range, so a missing or damaged
 * entry leaves the default in place. The savers write every field back: indices as decimal
 * numbers, booleans as "TRUE" or "FALSE" and column widths as a comma-separated list.
 */
#include "ui/model/SettingsModel.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/Logger.h"
#include "base/Text.h"
#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

// The stored value of a radio group is the position of its choice in these arrays, so reordering
// an array changes what settings already stored mean.
constexpr std::array<std::string_view, 5> kLogLevelItems = {"None", "Error", "Info", "Debug", "All"};
// The engine maps them onto the idle scheduling class and nice values 10, 5, 0.
constexpr std::array<std::string_view, 4> kPriorityItems = {
    "Idle (only when nothing else runs)", "Lowest (nice 10)", "Low (nice 5)", "Normal (nice 0)"};
constexpr std::array<std::string_view, 3> kRunEndItems = {"Do nothing", "Notify me",
                                                          "Open the output folder"};
// Compared after UpperCase, so "yes", "y" and "False" are also accepted; StoredBoolText only ever
// writes the first entry of each list.
constexpr std::array<std::string_view, 3> kTrueTexts = {"TRUE", "YES", "Y"};
constexpr std::array<std::string_view, 3> kFalseTexts = {"FALSE", "NO", "N"};

bool Contains(std::span<const std::string_view> Texts, std::string_view Text) {
  return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

// Value keeps what it had when the entry is absent or its text is neither a true nor a false word,
// such as "maybe".
void ReadBool(const ISettingsStore& Store, std::string_view Path, std::string_view Name,
              bool& Value) {
  if (const auto text = Store.ReadValue(Path, kOptionsSection, Name))
    if (const auto parsed = ParseStoredBool(*text)) Value = *parsed;
}

// A radio group index; one outside the group's items is not taken.
void ReadItemIndex(const ISettingsStore& Store, std::string_view Name, size_t ItemCount,
                   int& Value) {
  const auto text = Store.ReadValue(kSettingsStoragePath, kOptionsSection, Name);
  if (!text) return;
  // Text that is not a number gives -1 and is dropped like any index past the end, for example "7"
  // for the five log levels.
  const int index = ToIntDef(*text, -1);
  if (index >= 0 && static_cast<size_t>(index) < ItemCount) Value = index;
}

}  // namespace

std::span<const std::string_view> LogLevelItems() { return kLogLevelItems; }
std::span<const std::string_view> PriorityItems() { return kPriorityItems; }
std::span<const std::string_view> RunEndItems() { return kRunEndItems; }

std::vector<std::string> SimultaneousItems(int Cores) {
  std::vector<std::string> items = {"Auto"};
  // Item 0 is "Auto" and item n means n files at once, so the index matches SimultaneousIndex;
  // Cores 4 gives Auto, 1, 2, 3, 4, and a count of 0 or below still offers 1.
  for (int n = 1; n <= std::max(Cores, 1); ++n) items.push_back(std::to_string(n));
  return items;
}

bool TSettingsValues::ShowsEngineLine(int LineLevel) const {
  constexpr int kVerboseLevel = 6;
  constexpr int kDebugItem = 3;
  // Item 0 ("None") hides every engine line; lines of level 6 appear only from item 3 ("Debug")
  // up, every other level from item 1 up.
  if (LogLevelIndex <= 0) return false;
  return LineLevel != kVerboseLevel || LogLevelIndex >= kDebugItem;
}

int TSettingsValues::ConversionThreads() const {
  const int cores = std::max(Cores, 1);
  // Auto (index 0) uses every core; a chosen count is capped by the cores, so index 6 on a 4-core
  // machine gives 4 threads.
  return SimultaneousIndex <= 0 ? cores : std::min(SimultaneousIndex, cores);
}

std::optional<std::string> TMemorySettingsStore::ReadValue(std::string_view Path,
                                                           std::string_view Section,
                                                           std::string_view Name) const {
  // All three strings must match exactly; no case is folded.
  const auto it = FValues.find({std::string(Path), std::string(Section), std::string(Name)});
  if (it == FValues.end()) return std::nullopt;
  return it->second;
}

void TMemorySettingsStore::WriteValue(std::string_view Path, std::string_view Section,
                                      std::string_view Name, std::string_view Value) {
  // Writing the same path, section and name again replaces the earlier text.
  FValues[{std::string(Path), std::string(Section), std::string(Name)}] = std::string(Value);
}

std::optional<bool> ParseStoredBool(std::string_view Text) {
  const std::string upper = UpperCase(Text);
  if (Contains(kTrueTexts, upper)) return true;
  if (Contains(kFalseTexts, upper)) return false;
  return std::nullopt;
}

std::string StoredBoolText(bool Value) { return Value ? "TRUE" : "FALSE"; }

TSettingsValues LoadSettings(const ISettingsStore& Store) {
  TSettingsValues values;
  ReadItemIndex(Store, kLogLevelName, kLogLevelItems.size(), values.LogLevelIndex);
  ReadItemIndex(Store, kPriorityName, kPriorityItems.size(), values.PriorityIndex);
  ReadBool(Store, kSettingsStoragePath, kErrorsName, values.SuppressErrorDialogs);
  ReadBool(Store, kSettingsStoragePath, kCopyStreamsName, values.CopyStreams);
  // The core count may differ from the machine the value was chosen on.
  int simultaneous = 0;
  // Bounded by 1024 rather than by the current item count, so a count chosen on a machine with
  // more cores is kept and ConversionThreads caps it when it is used.
  ReadItemIndex(Store, kSimultaneousName, 1024, simultaneous);
  values.SimultaneousIndex = simultaneous;
  // Goes through an int so that ReadItemIndex can leave the default action in place when nothing
  // valid is stored.
  int runEnd = static_cast<int>(values.WhenRunEnds);
  ReadItemIndex(Store, kWhenRunEndsName, kRunEndItems.size(), runEnd);
  values.WhenRunEnds = static_cast<TRunEndAction>(runEnd);
  return values;
}

void SaveSettings(ISettingsStore& Store, const TSettingsValues& Values) {
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kLogLevelName,
                   std::to_string(Values.LogLevelIndex));
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kPriorityName,
                   std::to_string(Values.PriorityIndex));
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kErrorsName,
                   StoredBoolText(Values.SuppressErrorDialogs));
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kSimultaneousName,
                   std::to_string(Values.SimultaneousIndex));
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kWhenRunEndsName,
                   std::to_string(static_cast<int>(Values.WhenRunEnds)));
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kCopyStreamsName, StoredBoolText(Values.CopyStreams));
}

TMainWindowValues LoadMainWindowValues(const ISettingsStore& Store) {
  TMainWindowValues values;
  if (const auto folder = Store.ReadValue(kMainStoragePath, kOptionsSection, kOutPathName))
    values.OutputFolder = *folder;
  ReadBool(Store, kMainStoragePath, kShowLogName, values.ShowLog);
  if (const auto folder = Store.ReadValue(kMainStoragePath, kOptionsSection, kLastInputFolderName))
    values.LastInputFolder = *folder;
  return values;
}

void SaveMainWindowValues(ISettingsStore& Store, const TMainWindowValues& Values) {
  Store.WriteValue(kMainStoragePath, kOptionsSection, kOutPathName, Values.OutputFolder);
  Store.WriteValue(kMainStoragePath, kOptionsSection, kShowLogName, StoredBoolText(Values.ShowLog));
  Store.WriteValue(kMainStoragePath, kOptionsSection, kLastInputFolderName, Values.LastInputFolder);
}

namespace {

// Wider than any screen is a damaged value, not a choice.
constexpr int kLargestWidth = 10000;

std::vector<int> ParseWidths(const std::string& Text, int ColumnCount) {
  std::vector<int> widths;
  size_t start = 0;
  // The <= also reads the field after the last comma; find returning npos is clamped to the end.
  // "80,120,60" with ColumnCount 3 gives {80, 120, 60}, and a trailing comma leaves an empty last
  // field.
  while (start <= Text.size()) {
    const size_t comma = std::min(Text.find(',', start), Text.size());
    const int width = ToIntDef(Text.substr(start, comma - start), -1);
    // One bad field drops the whole list, so the window never gets a mix of stored and default
    // widths.
    if (width < 0 || width > kLargestWidth) return {};
    widths.push_back(width);
    start = comma + 1;
  }
  // A count that differs from the current columns gives an empty list as well, which leaves every
  // column at its default width.
  if (static_cast<int>(widths.size()) != ColumnCount) return {};
  return widths;
}

}  // namespace

TWindowLayout LoadWindowLayout(const ISettingsStore& Store, int ColumnCount) {
  TWindowLayout layout;
  if (const auto geometry = Store.ReadValue(kMainStoragePath, kLayoutSection, kGeometryName))
    layout.Geometry = *geometry;
  if (const auto widths = Store.ReadValue(kMainStoragePath, kLayoutSection, kColumnWidthsName))
    layout.ColumnWidths = ParseWidths(*widths, ColumnCount);
  if (const auto height = Store.ReadValue(kMainStoragePath, kLayoutSection, kLogHeightName)) {
    const int value = ToIntDef(*height, 0);
    // A height of zero or less, or above the limit, leaves the layout's default height.
    if (value > 0 && value <= kLargestWidth) layout.LogHeight = value;
  }
  return layout;
}

void SaveWindowLayout(ISettingsStore& Store, const TWindowLayout& Layout) {
  std::string widths;
  // Joins the widths with commas and no trailing comma, the form ParseWidths reads back.
  for (int width : Layout.ColumnWidths) widths += (widths.empty() ? "" : ",") + std::to_string(width);
  Store.WriteValue(kMainStoragePath, kLayoutSection, kGeometryName, Layout.Geometry);
  Store.WriteValue(kMainStoragePath, kLayoutSection, kColumnWidthsName, widths);
  Store.WriteValue(kMainStoragePath, kLayoutSection, kLogHeightName, std::to_string(Layout.LogHeight));
}

bool LoadDontShowAgain(const ISettingsStore& Store) {
  bool value = false;
  ReadBool(Store, kSettingsStoragePath, kDontShowAgainName, value);
  return value;
}

void SaveDontShowAgain(ISettingsStore& Store, bool DontShowAgain) {
  Store.WriteValue(kSettingsStoragePath, kOptionsSection, kDontShowAgainName,
                   StoredBoolText(DontShowAgain));
}

std::string LogLevelWord(int LogLevel) {
  // Quiet and any level outside the named range are shown as "Info".
  if (LogLevel <= llQuiet || LogLevel > llDebug) return "Info";
  // The level's name with a capital: "Warning".
  std::string word(kLogLevelNames[LogLevel]);
  word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

std::string FormatLogLine(std::string_view TimeText, int LogLevel, std::string_view File,
                          std::string_view Message) {
  std::string word(LogLevelWord(LogLevel));
  // Pads the word to 7 characters so messages line up: "Error" becomes "Error  ", as wide as
  // "Warning".
  word.resize(std::max<size_t>(word.size(), 7), ' ');
  std::string line = std::string(TimeText) + "  " + word + "  ";
  // The file and a colon appear only when a file is given, as in "12:00:01  Info     clip.mp4:
  // started".
  if (!File.empty()) line += std::string(File) + ": ";
  return line + std::string(Message);
}

}  // namespace trevalo::model
