#include "ui/model/QueueFile.h"

#include <gtest/gtest.h>

#include "ui/model/ScriptedEngine.h"

namespace trevalo::model {
namespace {

TQueuedRow Row(std::string Source, TRowStatus Status, std::string Reason = "") {
  TQueuedRow row;
  row.Source = std::move(Source);
  row.Output = "/out/" + FileNameOnly(row.Source) + ".avi";
  row.Status = Status;
  row.Reason = std::move(Reason);
  return row;
}

std::string GoodQueue() {
  TQueuedRow edited = Row("/in/b.flv", TRowStatus::Failed, "The file is damaged.");
  edited.Choices.FormatButton = "bMp4";
  edited.Choices.QualityIndex = 2;
  edited.Choices.VideoKbps = 1200;
  edited.Choices.UseAviContainer = true;
  return SerialiseQueue({Row("/in/a.flv", TRowStatus::Queued), edited});
}

TEST(QueueFile, RowsComeBackAsSavedAndRunningFilesComeBackQueued) {
  std::vector<TQueuedRow> rows = {Row("/in/odd \\ name\nwith a break.flv", TRowStatus::Converting),
                                  Row("/in/paused.flv", TRowStatus::Paused),
                                  Row("/in/done.flv", TRowStatus::DoneWithWarnings, "12 damaged packets were skipped."),
                                  Row("/in/failed.flv", TRowStatus::Failed, "No space left on device."),
                                  Row("/in/stopped.flv", TRowStatus::Stopped)};
  rows[3].Choices.FormatButton = "b3GP";
  rows[3].Choices.FormatIndex = 1;
  rows[3].Choices.AudioKbps = 64;
  rows[3].Choices.Volume = kNotChecked;
  rows[3].Choices.UseAviContainer = true;
  rows[3].Choices.EngineOptions = "g=50\nqmax=12";

  const TQueueReading reading = ParseQueue(SerialiseQueue(rows));
  ASSERT_EQ(reading.Problem, "");
  ASSERT_EQ(reading.Rows.size(), rows.size());
  const TRowStatus expected[] = {TRowStatus::Queued, TRowStatus::Queued, TRowStatus::DoneWithWarnings,
                                 TRowStatus::Failed, TRowStatus::Stopped};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reading.Rows[i].Source, rows[i].Source);
    EXPECT_EQ(reading.Rows[i].Output, rows[i].Output);
    EXPECT_EQ(reading.Rows[i].Status, expected[i]);
    EXPECT_EQ(reading.Rows[i].Reason, rows[i].Reason);
  }
  const TOutFileData& choices = reading.Rows[3].Choices;
  EXPECT_EQ(choices.FormatButton, "b3GP");
  EXPECT_EQ(choices.FormatIndex, 1);
  EXPECT_EQ(choices.AudioKbps, 64);
  EXPECT_EQ(choices.Volume, kNotChecked);
  EXPECT_TRUE(choices.UseAviContainer);
  EXPECT_EQ(choices.EngineOptions, "g=50\nqmax=12");
  EXPECT_EQ(reading.Rows[2].Choices.EngineOptions, "");
  EXPECT_EQ(RowsToRestore(reading.Rows), 4);  // all but the converted one
  EXPECT_EQ(ParseQueue(SerialiseQueue({})).Problem, "");
}

TEST(QueueFile, ADamagedQueueIsRefusedAsAWholeWithItsReason) {
  const std::string good = GoodQueue();
  ASSERT_EQ(ParseQueue(good).Problem, "");
  const auto replaced = [&](const std::string& From, const std::string& To) {
    std::string text = good;
    text.replace(text.find(From), From.size(), To);
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", "it is empty"},
      {"Trevalo queue 2\nrow\nfuture value\nend 1\n", "it was written by a newer version of Trevalo"},
      {"<html>\n", "it is not a list of files saved by Trevalo"},
      {"Trevalo queue x\nend 0\n", "line 1 is damaged (no version)"},
      {replaced("status Queued", "status Waiting"), "line 5 is damaged (an unknown status)"},
      {replaced("status Queued", "colour blue"), "line 5 is damaged (an unknown value)"},
      {replaced("bMp4 0 2", "bMp4 0 two"), "line 12 is damaged (the choices are not understood)"},
      {replaced("end 2", "end 3"), "it is cut short"},
      {replaced("source /in/a.flv\n", ""), "line 6 is damaged (the row before it is incomplete)"},
      {replaced("source /in/a.flv", "source /in/a\\q.flv"), "line 3 is damaged (an empty or broken text)"},
      {good + "row\n", "line 14 is damaged (text after the end)"},
  };
  for (const auto& [text, problem] : cases) {
    SCOPED_TRACE(text);
    const TQueueReading reading = ParseQueue(text);
    EXPECT_EQ(reading.Problem, problem);
    EXPECT_TRUE(reading.Rows.empty());
  }
  // A file cut anywhere, as a crash in the middle of writing leaves it.
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    const TQueueReading reading = ParseQueue(good.substr(0, length));
    EXPECT_FALSE(reading.Problem.empty());
    EXPECT_TRUE(reading.Rows.empty());
  }
}

TEST(QueueFile, TheListIsSavedWithItsChoicesAndStatuses) {
  testing::TScriptedEngine engine;
  TFileListModel list(engine, nullptr);
  TOptionsDialogState dialog;
  dialog.PressFormatButton("bMpeg");
  dialog.SelectFormat(1);
  TProbedSource source;
  source.FileName = "/in/a.flv";
  source.Duration = 5000000;
  ASSERT_TRUE(list.AddFileRow(TranslateInputOptions(dialog, source), TranslateOutputOptions(dialog, source, "/out/"),
                              dialog, source));
  list.RestoreStatus(0, TRowStatus::Failed, "Broken.");

  const std::vector<TQueuedRow> rows = QueueOfList(list);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Source, "/in/a.flv");
  EXPECT_EQ(rows[0].Output, list.OutputFile(0)->FileName);
  EXPECT_EQ(rows[0].Status, TRowStatus::Failed);
  EXPECT_EQ(rows[0].Reason, "Broken.");
  EXPECT_EQ(rows[0].Choices.FormatButton, "bMpeg");
  EXPECT_EQ(rows[0].Choices.FormatIndex, 1);

  // What comes back puts the dialog as it was.
  const TQueueReading reading = ParseQueue(SerialiseQueue(rows));
  ASSERT_EQ(reading.Rows.size(), 1u);
  TOptionsDialogState restored;
  restored.RestoreChoices(reading.Rows[0].Choices);
  EXPECT_TRUE(restored.MpegButtonDown());
  EXPECT_EQ(restored.Formats.ItemIndex, 1);
}

}  // namespace
}  // namespace trevalo::model
