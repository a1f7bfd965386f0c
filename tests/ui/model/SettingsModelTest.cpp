#include "ui/model/SettingsModel.h"

#include <gtest/gtest.h>

namespace trevalo::model {
namespace {

TEST(SettingsModel, AFreshInstallationUsesTheInitialValues) {
  const TMemorySettingsStore store;
  const TSettingsValues settings = LoadSettings(store);
  EXPECT_EQ(settings.LogLevelIndex, 2);
  EXPECT_EQ(LogLevelItems()[settings.LogLevelIndex], "Info");
  EXPECT_EQ(settings.LogLevelOrdinal(), 2);  // the logger's fatal level
  EXPECT_EQ(settings.PriorityIndex, 2);
  EXPECT_EQ(PriorityItems()[settings.PriorityIndex], "Lower");
  EXPECT_FALSE(settings.SuppressErrorDialogs);
  const TMainWindowValues main = LoadMainWindowValues(store);
  EXPECT_EQ(main.OutputFolder, "");
  EXPECT_FALSE(main.ShowLog);
  EXPECT_FALSE(LoadDontShowAgain(store));
  EXPECT_EQ(DefaultOutputFolder("/home/ana"), "/home/ana/VideoOutput/");
  EXPECT_EQ(DefaultOutputFolder("/home/ana/"), "/home/ana/VideoOutput/");
}

TEST(SettingsModel, ValuesSurviveUnderTheirStoredNames) {
  TMemorySettingsStore store;
  TSettingsValues settings;
  settings.LogLevelIndex = 4;  // "All"
  settings.PriorityIndex = 0;
  settings.SuppressErrorDialogs = true;
  SaveSettings(store, settings);
  SaveMainWindowValues(store, {"/data/out/", true});
  SaveDontShowAgain(store, true);

  EXPECT_EQ(store.ReadValue("Kestrova\\", "Options", "grpLogLevel.ItemIndex"), "4");
  EXPECT_EQ(store.ReadValue("Kestrova\\", "Options", "grpPriority.ItemIndex"), "0");
  EXPECT_EQ(store.ReadValue("Kestrova\\", "Options", "chkErrors.Checked"), "TRUE");
  EXPECT_EQ(store.ReadValue("Kestrova\\", "Options", "chkAgain.Checked"), "TRUE");
  EXPECT_EQ(store.ReadValue("Trevalux\\", "Options", "edtOutPath.Text"), "/data/out/");
  EXPECT_EQ(store.ReadValue("Trevalux\\", "Options", "ShowLog1.Checked"), "TRUE");

  const TSettingsValues loaded = LoadSettings(store);
  EXPECT_EQ(loaded.LogLevelOrdinal(), 4);  // the logger's warning level
  EXPECT_EQ(loaded.ThreadPriorityOrdinal(), 0);
  EXPECT_TRUE(loaded.SuppressErrorDialogs);
  EXPECT_EQ(LoadMainWindowValues(store).OutputFolder, "/data/out/");
  EXPECT_TRUE(LoadMainWindowValues(store).ShowLog);
  EXPECT_TRUE(LoadDontShowAgain(store));
}

TEST(SettingsModel, StoredBooleanTexts) {
  for (const char* text : {"TRUE", "true", "Yes", "y"}) EXPECT_EQ(ParseStoredBool(text), true) << text;
  for (const char* text : {"FALSE", "no", "N"}) EXPECT_EQ(ParseStoredBool(text), false) << text;
  for (const char* text : {"", "1", "on", "yess"}) EXPECT_FALSE(ParseStoredBool(text).has_value()) << text;
}

TEST(SettingsModel, UnreadableValuesKeepTheInitialState) {
  TMemorySettingsStore store;
  store.WriteValue("Kestrova\\", "Options", "grpLogLevel.ItemIndex", "5");
  store.WriteValue("Kestrova\\", "Options", "grpPriority.ItemIndex", "high");
  store.WriteValue("Kestrova\\", "Options", "chkErrors.Checked", "maybe");
  store.WriteValue("Trevalux\\", "Options", "ShowLog1.Checked", "");
  const TSettingsValues settings = LoadSettings(store);
  EXPECT_EQ(settings.LogLevelIndex, 2);
  EXPECT_EQ(settings.PriorityIndex, 2);
  EXPECT_FALSE(settings.SuppressErrorDialogs);
  EXPECT_FALSE(LoadMainWindowValues(store).ShowLog);
  // The same name in another path is another value.
  store.WriteValue("Trevalux\\", "Options", "grpLogLevel.ItemIndex", "0");
  EXPECT_EQ(LoadSettings(store).LogLevelIndex, 2);
}

TEST(SettingsModel, LogLineFormat) {
  EXPECT_EQ(FormatLogLine(4711, 3, "could not open"), "#4711.3: could not open");
  EXPECT_EQ(FormatLogLine(0, 0, ""), "#0.0: ");
}

}  // namespace
}  // namespace trevalo::model
