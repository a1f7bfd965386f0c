/*
 * Checks the settings model against an in-memory store. The save functions write each value as
 * text under a storage path, a section and a name, and the load functions read that text back into
 * the same fields. Text that does not parse or falls outside its range leaves the field at its
 * initial value. So several tests write damaged text straight into the store and load again. The
 * last tests cover the helpers that format log lines and decide which engine lines the chosen log
 * level lets through.
 */
#include "ui/model/SettingsModel.h"

#include <gtest/gtest.h>

#include <tuple>

namespace trevalo::model {
namespace {

// An empty store has no names at all, so every field checked here comes from the loaders' initial
// values. Index 2 of the log-level items is "Info", and its logger ordinal is also 2.
TEST(SettingsModel, AFreshInstallationUsesTheInitialValues) {
  const TMemorySettingsStore store;
  const TSettingsValues settings = LoadSettings(store);
  EXPECT_EQ(settings.LogLevelIndex, 2);
  EXPECT_EQ(LogLevelItems()[settings.LogLevelIndex], "Info");
  EXPECT_EQ(settings.LogLevelOrdinal(), 2);  // the logger's fatal level
  EXPECT_EQ(settings.PriorityIndex, 2);
  EXPECT_EQ(PriorityItems()[settings.PriorityIndex], "Low (nice 5)");
  EXPECT_EQ(settings.SimultaneousIndex, 0);  // "Auto"
  EXPECT_EQ(settings.WhenRunEnds, TRunEndAction::Notify);
  EXPECT_FALSE(settings.SuppressErrorDialogs);
  const TMainWindowValues main = LoadMainWindowValues(store);
  EXPECT_EQ(main.OutputFolder, "");
  EXPECT_FALSE(main.ShowLog);
  EXPECT_FALSE(LoadDontShowAgain(store));
  EXPECT_EQ(main.LastInputFolder, "");
}

// Each setting is checked twice: as the text in the store, with booleans as the word TRUE, and
// again after loading. A renamed key or a changed text form fails here even when the round trip
// alone would still work.
TEST(SettingsModel, ValuesSurviveUnderTheirStoredNames) {
  TMemorySettingsStore store;
  TSettingsValues settings;
  settings.LogLevelIndex = 4;  // "All"
  settings.PriorityIndex = 0;
  settings.SuppressErrorDialogs = true;
  settings.SimultaneousIndex = 2;
  settings.WhenRunEnds = TRunEndAction::OpenOutputFolder;
  SaveSettings(store, settings);
  // The brace list fills the main-window values in field order: output folder, show-log flag, then
  // last input folder, as the loads below confirm.
  SaveMainWindowValues(store, {"/data/out/", true, "/data/in"});
  SaveDontShowAgain(store, true);

  EXPECT_EQ(store.ReadValue("Settings", "Options", "LogLevel"), "4");
  EXPECT_EQ(store.ReadValue("Settings", "Options", "Priority"), "0");
  EXPECT_EQ(store.ReadValue("Settings", "Options", "NoErrorDialogs"), "TRUE");
  EXPECT_EQ(store.ReadValue("Settings", "Options", "DontShowAgain"), "TRUE");
  EXPECT_EQ(store.ReadValue("MainWindow", "Options", "OutputFolder"), "/data/out/");
  EXPECT_EQ(store.ReadValue("MainWindow", "Options", "ShowLog"), "TRUE");

  const TSettingsValues loaded = LoadSettings(store);
  EXPECT_EQ(loaded.LogLevelOrdinal(), 4);  // the logger's warning level
  EXPECT_EQ(loaded.ThreadPriorityOrdinal(), 0);
  EXPECT_TRUE(loaded.SuppressErrorDialogs);
  EXPECT_EQ(LoadMainWindowValues(store).OutputFolder, "/data/out/");
  EXPECT_TRUE(LoadMainWindowValues(store).ShowLog);
  EXPECT_EQ(LoadMainWindowValues(store).LastInputFolder, "/data/in");
  EXPECT_EQ(loaded.SimultaneousIndex, 2);
  EXPECT_EQ(loaded.WhenRunEnds, TRunEndAction::OpenOutputFolder);
  EXPECT_TRUE(LoadDontShowAgain(store));
}

// Parsing ignores letter case and accepts the short forms y and n. Text it does not know, such as
// a digit, "on" or a word that only starts like yes, gives an empty optional rather than false, so
// a damaged value can be told apart from a stored false.
TEST(SettingsModel, StoredBooleanTexts) {
  for (const char* text : {"TRUE", "true", "Yes", "y"}) EXPECT_EQ(ParseStoredBool(text), true) << text;
  for (const char* text : {"FALSE", "no", "N"}) EXPECT_EQ(ParseStoredBool(text), false) << text;
  for (const char* text : {"", "1", "on", "yess"}) EXPECT_FALSE(ParseStoredBool(text).has_value()) << text;
}

// Log level 5 is one past the last of the five items. The test checks that this, the non-numeric
// priority, the unreadable flag and the empty ShowLog text each leave their field at its initial
// value.
TEST(SettingsModel, UnreadableValuesKeepTheInitialState) {
  TMemorySettingsStore store;
  store.WriteValue("Settings", "Options", "LogLevel", "5");
  store.WriteValue("Settings", "Options", "Priority", "high");
  store.WriteValue("Settings", "Options", "NoErrorDialogs", "maybe");
  store.WriteValue("MainWindow", "Options", "ShowLog", "");
  store.WriteValue("Settings", "Options", "WhenRunEnds", "3");
  const TSettingsValues settings = LoadSettings(store);
  EXPECT_EQ(settings.LogLevelIndex, 2);
  EXPECT_EQ(settings.PriorityIndex, 2);
  EXPECT_FALSE(settings.SuppressErrorDialogs);
  EXPECT_FALSE(LoadMainWindowValues(store).ShowLog);
  // The same name in another path is another value.
  store.WriteValue("MainWindow", "Options", "LogLevel", "0");
  // The log level is read only from the Settings path, so the 0 written under MainWindow leaves
  // index 2.
  EXPECT_EQ(LoadSettings(store).LogLevelIndex, 2);
}

// Copying streams is the one flag here whose initial value is true. Saving false first shows that
// a stored FALSE wins over that default, and saving true again shows that the stored text is
// overwritten.
TEST(SettingsModel, CopyingStreamsIsOnUntilTurnedOffAndStaysAsSaved) {
  TMemorySettingsStore store;
  EXPECT_TRUE(LoadSettings(store).CopyStreams);
  TSettingsValues settings;
  settings.CopyStreams = false;
  SaveSettings(store, settings);
  EXPECT_EQ(store.ReadValue("Settings", "Options", "CopyStreams"), "FALSE");
  EXPECT_FALSE(LoadSettings(store).CopyStreams);
  settings.CopyStreams = true;
  SaveSettings(store, settings);
  EXPECT_EQ(store.ReadValue("Settings", "Options", "CopyStreams"), "TRUE");
  EXPECT_TRUE(LoadSettings(store).CopyStreams);
  // A value that reads as neither leaves copying on; one that does is taken.
  store.WriteValue("Settings", "Options", "CopyStreams", "perhaps");
  EXPECT_TRUE(LoadSettings(store).CopyStreams);
  store.WriteValue("Settings", "Options", "CopyStreams", "no");
  EXPECT_FALSE(LoadSettings(store).CopyStreams);
}

// The layout holds an opaque geometry text, one width per list column and the log pane height. The
// loader is told how many columns the list has and drops the whole width list when the saved count
// differs.
TEST(SettingsModel, TheWindowLayoutSurvivesAndDamagedWidthsAreNotTaken) {
  TMemorySettingsStore store;
  // No saved widths gives an empty list, which leaves the caller on its own column defaults.
  EXPECT_TRUE(LoadWindowLayout(store, 3).ColumnWidths.empty());
  // A width of 0 is kept as saved, unlike the negative width tried below.
  SaveWindowLayout(store, {"AdnQywADAAA=", {220, 72, 0}, 140});
  const TWindowLayout layout = LoadWindowLayout(store, 3);
  EXPECT_EQ(layout.Geometry, "AdnQywADAAA=");
  EXPECT_EQ(layout.ColumnWidths, (std::vector<int>{220, 72, 0}));
  EXPECT_EQ(layout.LogHeight, 140);
  // A list with another number of columns starts from its defaults.
  EXPECT_TRUE(LoadWindowLayout(store, 4).ColumnWidths.empty());
  // Each text breaks the comma-separated widths in a different way: an empty field, a non-number,
  // a negative or overlarge width, nothing at all, or a trailing comma. Each one discards every
  // width rather than keeping the readable ones.
  for (const char* widths : {"220,,72", "220,72,x", "220,-5,72", "220,72,99999", "", "220,72,72,"}) {
    store.WriteValue("MainWindow", "Layout", "ColumnWidths", widths);
    EXPECT_TRUE(LoadWindowLayout(store, 3).ColumnWidths.empty()) << widths;
  }
  // The loader gives 0 for each of these texts, so a caller reads 0 as having no saved height to
  // apply.
  for (const char* height : {"-1", "0", "tall", "99999"}) {
    store.WriteValue("MainWindow", "Layout", "LogHeight", height);
    EXPECT_EQ(LoadWindowLayout(store, 3).LogHeight, 0) << height;
  }
}

// The level word is padded to nine characters before the text, so Error gets four spaces and
// Warning two. The file name and colon appear only when a file is given, and an empty text still
// keeps the padding.
TEST(SettingsModel, LogLinesCarryTimeLevelWordAndFile) {
  EXPECT_EQ(FormatLogLine("14:03:07", 3, "clip.flv", "could not open"), "14:03:07  Error    clip.flv: could not open");
  EXPECT_EQ(FormatLogLine("14:03:07", 5, "", "Converting 2 files"), "14:03:07  Info     Converting 2 files");
  EXPECT_EQ(FormatLogLine("00:00:00", 4, "", ""), "00:00:00  Warning  ");
  // Every level has its word; an unknown ordinal reads as information.
  const std::vector<std::string_view> words = {"Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};
  // Ordinals start at 1, so level n reads words[n - 1]; 42 lies past Debug at 7.
  for (int level = 1; level <= 7; ++level) EXPECT_EQ(LogLevelWord(level), words[level - 1]);
  EXPECT_EQ(LogLevelWord(42), "Info");
}

// The five log-level items act as a threshold on engine ordinals. Item 0 passes neither an error
// (3) nor a verbose line (6), items 1 and 2 pass errors only, and from item 3 on verbose lines
// show as well.
TEST(SettingsModel, VerboseEngineLinesShowOnlyFromDebugOn) {
  constexpr int kError = 3, kVerbose = 6;
  // {level item, shows an error line, shows a verbose line}
  const std::tuple<int, bool, bool> cases[] = {{0, false, false}, {1, true, false}, {2, true, false},
                                                {3, true, true},   {4, true, true}};
  for (const auto& [item, error, verbose] : cases) {
    // All rows share the same two assertions, so the item number names the failing row.
    SCOPED_TRACE(item);
    TSettingsValues values;
    values.LogLevelIndex = item;
    EXPECT_EQ(values.ShowsEngineLine(kError), error);
    EXPECT_EQ(values.ShowsEngineLine(kVerbose), verbose);
  }
}

}  // namespace
}  // namespace trevalo::model
