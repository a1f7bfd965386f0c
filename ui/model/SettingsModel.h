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

namespace trevalo::model {

// The settings dialog's choices. The item indexes are used as ordinals
// without translation: the log level index is the logger's level ("None" is
// the quiet level, "All" the warning level) and the priority index is the
// thread priority ("Idle" to "Normal").
struct TSettingsValues {
  bool SuppressErrorDialogs = false;  // "Do not show error messages in dialogs"
  int LogLevelIndex = 2;              // "Info"
  int PriorityIndex = 2;              // "Lower"

  int LogLevelOrdinal() const { return LogLevelIndex; }
  int ThreadPriorityOrdinal() const { return PriorityIndex; }
};

std::span<const std::string_view> LogLevelItems();  // "None" … "All"
std::span<const std::string_view> PriorityItems();  // "Idle" … "Normal"

// The main window's persisted values.
struct TMainWindowValues {
  std::string OutputFolder;  // empty when none is stored
  bool ShowLog = false;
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

// Storage paths, section and value names.
inline constexpr std::string_view kMainStoragePath = "Trevalux\\";
inline constexpr std::string_view kSettingsStoragePath = "Kestrova\\";
inline constexpr std::string_view kOptionsSection = "Options";
inline constexpr std::string_view kOutPathName = "edtOutPath.Text";
inline constexpr std::string_view kShowLogName = "ShowLog1.Checked";
inline constexpr std::string_view kLogLevelName = "grpLogLevel.ItemIndex";
inline constexpr std::string_view kPriorityName = "grpPriority.ItemIndex";
inline constexpr std::string_view kErrorsName = "chkErrors.Checked";
inline constexpr std::string_view kDontShowAgainName = "chkAgain.Checked";

// A value that is not stored, or cannot be read, leaves its initial state.
TSettingsValues LoadSettings(const ISettingsStore& Store);
void SaveSettings(ISettingsStore& Store, const TSettingsValues& Values);
TMainWindowValues LoadMainWindowValues(const ISettingsStore& Store);
void SaveMainWindowValues(ISettingsStore& Store, const TMainWindowValues& Values);
bool LoadDontShowAgain(const ISettingsStore& Store);
void SaveDontShowAgain(ISettingsStore& Store, bool DontShowAgain);

// Booleans are stored as text: "TRUE, YES, Y" read as true and "FALSE, NO, N"
// as false, without regard to case; anything else is not a boolean.
std::optional<bool> ParseStoredBool(std::string_view Text);
std::string StoredBoolText(bool Value);

// The default output folder: "<home>/VideoOutput/" (on Windows
// "C:\VideoOutput\").
std::string DefaultOutputFolder(std::string_view Home);

// One log panel line for a logger event: "#" thread id "." level ": " text.
std::string FormatLogLine(uint64_t ThreadId, int LogLevel, std::string_view Message);

}  // namespace trevalo::model
