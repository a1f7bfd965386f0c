// The settings dialog's values and their meaning, the values kept from one
// start of the program to the next, and the log panel's line format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace trevalo::model {

// The settings dialog's choices. The item indexes are used as ordinals
// without translation: the log level index is the logger's level ("None" is
// the quiet level, "All" the warning level) and the priority index is the
// thread priority ("Idle" to "Normal").
// What the program does when a run ends.
enum class TRunEndAction { Nothing, Notify, OpenOutputFolder };

struct TSettingsValues {
  bool SuppressErrorDialogs = false;  // "Do not show error messages in dialogs"
  int LogLevelIndex = 2;              // "Info"
  int PriorityIndex = 2;              // "Low"
  int SimultaneousIndex = 0;          // "Simultaneous conversions": 0 "Auto", n: n files
  TRunEndAction WhenRunEnds = TRunEndAction::Notify;
  bool CopyStreams = true;            // "Copy streams that already fit (faster, no quality lost)"
  int Cores = 1;                      // processor cores, for "Auto"; not stored

  int LogLevelOrdinal() const { return LogLevelIndex; }
  // Whether the log panel shows an engine line of this logger level. The
  // engine lets its verbose status lines through at every level but "None";
  // the panel shows them only from "Debug" on, so that "Info" stays short.
  bool ShowsEngineLine(int LineLevel) const;
  int ThreadPriorityOrdinal() const { return PriorityIndex; }
  // Files converted at the same time: the choice, or one per core for
  // "Auto"; never more than there are cores, never less than one.
  int ConversionThreads() const;
};

std::span<const std::string_view> LogLevelItems();  // "None" … "All"
// The thread priorities in the words of this system, "Idle" to "Normal".
std::span<const std::string_view> PriorityItems();
// "Auto", "1", "2", … up to Cores.
std::vector<std::string> SimultaneousItems(int Cores);
std::span<const std::string_view> RunEndItems();  // "Do nothing", "Notify me", "Open the output folder"

// The main window's persisted values.
struct TMainWindowValues {
  std::string OutputFolder;  // empty when none is stored
  bool ShowLog = false;
  std::string LastInputFolder;  // where the last files were added from; empty: none
};

// The main window's size and place, the list's column widths and the log
// panel's height, as the user left them.
struct TWindowLayout {
  std::string Geometry;            // the toolkit's own description, as text; empty: none stored
  std::vector<int> ColumnWidths;   // pixels, by column; empty: the defaults
  int LogHeight = 0;               // pixels; 0: the default
};

// A per-user store of named text values in paths and sections. The windows
// back it with the platform's settings store.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  virtual std::optional<std::string> ReadValue(std::string_view Path, std::string_view Section,
                                               std::string_view Name) const = 0;
  virtual void WriteValue(std::string_view Path, std::string_view Section, std::string_view Name,
                          std::string_view Value) = 0;
};

// A store kept in memory, for the command-line front end and for tests.
class TMemorySettingsStore : public ISettingsStore {
 public:
  std::optional<std::string> ReadValue(std::string_view Path, std::string_view Section,
                                       std::string_view Name) const override;
  void WriteValue(std::string_view Path, std::string_view Section, std::string_view Name,
                  std::string_view Value) override;

 private:
  std::map<std::tuple<std::string, std::string, std::string>, std::string> FValues;
};

// Storage paths, section and value names. Every value lives in the one store
// of the application, grouped by window.
inline constexpr std::string_view kMainStoragePath = "MainWindow";
inline constexpr std::string_view kSettingsStoragePath = "Settings";
inline constexpr std::string_view kOptionsSection = "Options";
inline constexpr std::string_view kOutPathName = "OutputFolder";
inline constexpr std::string_view kShowLogName = "ShowLog";
inline constexpr std::string_view kLastInputFolderName = "LastInputFolder";
inline constexpr std::string_view kLogLevelName = "LogLevel";
inline constexpr std::string_view kPriorityName = "Priority";
inline constexpr std::string_view kErrorsName = "NoErrorDialogs";
inline constexpr std::string_view kSimultaneousName = "SimultaneousConversions";
inline constexpr std::string_view kWhenRunEndsName = "WhenRunEnds";
inline constexpr std::string_view kCopyStreamsName = "CopyStreams";
inline constexpr std::string_view kDontShowAgainName = "DontShowAgain";
inline constexpr std::string_view kLayoutSection = "Layout";
inline constexpr std::string_view kGeometryName = "Geometry";
inline constexpr std::string_view kColumnWidthsName = "ColumnWidths";
inline constexpr std::string_view kLogHeightName = "LogHeight";

// A value that is not stored, or cannot be read, leaves its initial state.
TSettingsValues LoadSettings(const ISettingsStore& Store);
void SaveSettings(ISettingsStore& Store, const TSettingsValues& Values);
TMainWindowValues LoadMainWindowValues(const ISettingsStore& Store);
void SaveMainWindowValues(ISettingsStore& Store, const TMainWindowValues& Values);
// Stored widths are taken only when there is one for each of ColumnCount
// columns and every one is a plausible width; otherwise the defaults stay.
TWindowLayout LoadWindowLayout(const ISettingsStore& Store, int ColumnCount);
void SaveWindowLayout(ISettingsStore& Store, const TWindowLayout& Layout);
bool LoadDontShowAgain(const ISettingsStore& Store);
void SaveDontShowAgain(ISettingsStore& Store, bool DontShowAgain);

// Booleans are stored as text: "TRUE, YES, Y" read as true and "FALSE, NO, N"
// as false, without regard to case; anything else is not a boolean.
std::optional<bool> ParseStoredBool(std::string_view Text);
std::string StoredBoolText(bool Value);

// The word for a logger level ordinal: "Panic", "Fatal", "Error", "Warning",
// "Info", "Verbose", "Debug".
std::string LogLevelWord(int LogLevel);
// One log panel line: "hh:mm:ss  Level    file: text", the file part left out
// when no file is concerned.
std::string FormatLogLine(std::string_view TimeText, int LogLevel, std::string_view File,
                          std::string_view Message);

}  // namespace trevalo::model
