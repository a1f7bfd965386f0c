/*
 * Tests the queue file: SerialiseQueue writes rows as named text, and ParseQueue reads them back.
 * A read gives either one Problem with no rows, or rows plus rows set aside with a reason.
 * ChoicesOfNames and NamesOfChoices convert between a TOutFileData and catalogue names, so rows
 * survive a reordered catalogue. Version 1 files, which held item numbers, are mapped through
 * today's catalogue. QueueOfList builds rows from a TFileListModel, and PlanRestore decides a
 * restored row's status and kept output from a file existence check.
 */
#include "ui/model/QueueFile.h"

#include <gtest/gtest.h>

#include "ui/model/ChoiceNames.h"
#include "ui/model/ScriptedEngine.h"

namespace trevalo::model {

// Lets gtest print a readable TChoiceNames when an equality check fails. It sits in the type's own
// namespace so gtest can find it.
void PrintTo(const TChoiceNames& Names, std::ostream* Out) {
  *Out << Names.Format << " q=" << Names.Quality << " " << Names.Size << " " << Names.Rate << " "
       << Names.VideoCodec << "/" << Names.AudioCodec << " " << Names.Aspect << " " << Names.TvType << " "
       << Names.SampleRate << " " << Names.Channels << " vol=" << Names.Volume << " v=" << Names.VideoBitrate
       << " a=" << Names.AudioBitrate << " avi=" << Names.AviContainer << " [" << Names.EngineOptions << "]";
}

namespace {

// A mapping problem fails the calling test, but the value is still returned so the test can go on.
TOutFileData ChoicesNamed(const TChoiceNames& Names) {
  TMapped<TOutFileData> mapped = ChoicesOfNames(Names);
  EXPECT_EQ(mapped.Problem, "") << Names.Format;
  return mapped.Value;
}

// The planned name keeps the source's full file name: "/in/b.flv" plans "/out/b.flv.avi".
TQueuedRow Row(std::string Source, TRowStatus Status, std::string Reason = "") {
  TQueuedRow row;
  row.Source = std::move(Source);
  row.Planned = "/out/" + FileNameOnly(row.Source) + ".avi";
  row.Output = row.Planned;
  row.Status = Status;
  row.Reason = std::move(Reason);
  row.Choices = ChoicesNamed({.Format = "avi"});
  row.CopyStreams = true;
  return row;
}

// Other tests edit this text by replacing the first occurrence of lines such as "format mp4",
// "quality 2", "status Queued", "copy-streams yes" and "end 2". Those lines must stay in it, and
// "status Queued" belongs to the first row.
std::string GoodQueue() {
  TQueuedRow edited = Row("/in/b.flv", TRowStatus::Failed, "The file is damaged.");
  edited.Choices = ChoicesNamed({.Format = "mp4", .Quality = "2", .VideoCodec = "auto", .VideoBitrate = "1200",
                                 .AviContainer = true});
  return SerialiseQueue({Row("/in/a.flv", TRowStatus::Queued), edited});
}

// Choices as the dialog makes them, each with values off its defaults.
const TChoiceNames kChoices[] = {
    {.Format = "avi", .Quality = "5", .Size = "640x480", .Rate = "25", .VideoCodec = "libxvid",
     .AudioCodec = "ac3", .Aspect = "16:9", .TvType = "pal", .SampleRate = "44100", .Channels = "stereo",
     .Volume = "300", .VideoBitrate = "1200", .AudioBitrate = "160", .EngineOptions = "g=50\nqmax=12"},
    {.Format = "avi-xvid", .Quality = "9", .Size = "auto", .Rate = "auto", .VideoCodec = "libxvid",
     .AudioCodec = "libmp3lame", .Aspect = "auto", .TvType = "pal", .SampleRate = "auto", .Channels = "auto"},
    {.Format = "dvd", .Quality = "3", .Size = "720x480", .Rate = "29.97", .VideoCodec = "mpeg2video",
     .AudioCodec = "ac3", .Aspect = "4:3", .TvType = "ntsc", .SampleRate = "48000", .Channels = "mono"},
    {.Format = "mpeg2", .Quality = "auto", .Size = "352x288", .Rate = "23.976", .VideoCodec = "mpeg2video",
     .AudioCodec = "mp2", .Aspect = "auto", .TvType = "pal", .SampleRate = "auto", .Channels = "auto",
     .AviContainer = true},
    {.Format = "3g2", .Quality = "8", .Size = "220x176", .Rate = "14.958", .VideoCodec = "h263",
     .AudioCodec = "libfaac", .Aspect = "auto", .TvType = "pal", .SampleRate = "22050", .Channels = "mono"},
    {.Format = "mp3", .Quality = "6", .Size = "auto", .Rate = "auto", .VideoCodec = "auto",
     .AudioCodec = "libmp3lame", .Aspect = "auto", .TvType = "pal", .SampleRate = "32000", .Channels = "stereo",
     .Volume = "0"},
};

// Converting and Paused rows come back as Queued, while every other status is kept. Odd rows carry
// a reason, and rows 0 and 3 have CopyStreams false.
TEST(QueueFile, RowsComeBackByNamesWithTheirOutputsAndStatuses) {
  std::vector<TQueuedRow> rows;
  const TRowStatus statuses[] = {TRowStatus::Converting, TRowStatus::Paused, TRowStatus::DoneWithWarnings,
                                 TRowStatus::Failed, TRowStatus::Stopped, TRowStatus::Done};
  for (size_t i = 0; i < std::size(kChoices); ++i) {
    TQueuedRow row = Row("/in/clip " + std::to_string(i) + ".flv", statuses[i], i % 2 ? "Reason " + std::to_string(i) : "");
    row.Choices = ChoicesNamed(kChoices[i]);
    row.CopyStreams = i % 3 != 0;
    rows.push_back(row);
  }
  // A backslash and a line break in a name check that text is escaped and read back exactly.
  rows[0].Source = "/in/odd \\ name\nwith a break.flv";
  // A stopped file's part is kept beside its plain name.
  rows[4].Output = "/out/clip 4_partial.3g2";
  rows[4].Planned = "/out/clip 4.3g2";

  const std::string text = SerialiseQueue(rows);
  // Names, not item numbers: a reordered catalogue keeps what the row means.
  for (std::string_view line : {"format avi-xvid\n", "size 640x480\n", "rate 29.97\n", "video-codec h263\n",
                                "tv-type ntsc\n", "sample-rate 32000\n", "quality auto\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  const TQueueReading reading = ParseQueue(text);
  ASSERT_EQ(reading.Problem, "");
  EXPECT_TRUE(reading.SetAside.empty());
  ASSERT_EQ(reading.Rows.size(), rows.size());
  const TRowStatus expected[] = {TRowStatus::Queued, TRowStatus::Queued, TRowStatus::DoneWithWarnings,
                                 TRowStatus::Failed, TRowStatus::Stopped, TRowStatus::Done};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kChoices[i].Format);
    const TQueuedRow& row = reading.Rows[i];
    EXPECT_EQ(row.Source, rows[i].Source);
    EXPECT_EQ(row.Output, rows[i].Output);
    EXPECT_EQ(row.Planned, rows[i].Planned);
    EXPECT_EQ(row.Status, expected[i]);
    EXPECT_EQ(row.Reason, rows[i].Reason);
    EXPECT_EQ(row.CopyStreams, rows[i].CopyStreams);
    EXPECT_EQ(NamesOfChoices(row.Choices).Value, kChoices[i]);
  }
  // Four rows are restored: Done and DoneWithWarnings are not counted.
  EXPECT_EQ(RowsToRestore(reading.Rows), 4);  // all but the converted ones
  EXPECT_EQ(ParseQueue(SerialiseQueue({})).Problem, "");
}

// Row c asks for quality item 40 in mp4, so it is set aside while the other rows load. Row b's
// output has a partial suffix, so its planned name is worked out as the plain "/out/b.avi".
// Version 1 has no copy-streams value, so it stays unset.
TEST(QueueFile, AFirstVersionListIsReadWithEveryNumberMappedByTodaysCatalogue) {
  // The first version kept the dialog's item numbers: format item, quality,
  // size, rate, video and audio codec, aspect, TV type, volume, sample rate,
  // channels, audio and video bit rate, then the AVI container flag.
  const std::string text =
      "Trevalo queue 1\n"
      "row\nsource /in/a.flv\noutput /out/a.mp4\nstatus Done\n"
      "choices bMp4 0 6 20 3 1 2 1 1 300 5 2 96 1500 1\noptions g=50\n"
      "row\nsource /in/b.flv\noutput /out/b_partial_(1).avi\nstatus Stopped\nreason No space left.\n"
      "choices bAvi 0 0 0 0 0 0 0 0 -9999 0 0 -9999 -9999 0\n"
      "row\nsource /in/c.flv\noutput /out/c.mp4\nstatus Queued\n"
      "choices bMp4 0 40 0 0 0 0 0 0 -9999 0 0 -9999 -9999 0\n"
      "end 3\n";
  const TQueueReading reading = ParseQueue(text);
  ASSERT_EQ(reading.Problem, "");
  EXPECT_EQ(reading.Version, 1);
  ASSERT_EQ(reading.Rows.size(), 2u);
  const TChoiceNames first = {.Format = "mp4", .Quality = "6", .Size = "640x480", .Rate = "23.976",
                              .VideoCodec = "mpeg4", .AudioCodec = "libmp3lame", .Aspect = "4:3", .TvType = "ntsc",
                              .SampleRate = "32000", .Channels = "stereo", .Volume = "300", .VideoBitrate = "1500",
                              .AudioBitrate = "96", .AviContainer = true, .EngineOptions = "g=50"};
  EXPECT_EQ(NamesOfChoices(reading.Rows[0].Choices).Value, first);
  EXPECT_EQ(reading.Rows[0].Planned, "/out/a.mp4");
  EXPECT_EQ(reading.Rows[0].Status, TRowStatus::Done);
  EXPECT_FALSE(reading.Rows[0].CopyStreams.has_value());
  EXPECT_EQ(reading.Rows[1].Reason, "No space left.");
  // Only the stopped file's part was kept; a conversion aims at the plain name.
  EXPECT_EQ(reading.Rows[1].Output, "/out/b_partial_(1).avi");
  EXPECT_EQ(reading.Rows[1].Planned, "/out/b.avi");
  EXPECT_EQ(NamesOfChoices(reading.Rows[1].Choices).Value.Format, "avi");
  // A number beyond today's lists is not guessed at.
  ASSERT_EQ(reading.SetAside.size(), 1u);
  EXPECT_EQ(reading.SetAside[0].Source, "/in/c.flv");
  EXPECT_EQ(reading.SetAside[0].Why, "quality item 40 is not in the format mp4");

  // Saved again, the list is in the newest version with the same choices.
  const TQueueReading again = ParseQueue(SerialiseQueue(reading.Rows));
  EXPECT_EQ(again.Version, kQueueFileVersion);
  ASSERT_EQ(again.Rows.size(), 2u);
  EXPECT_EQ(NamesOfChoices(again.Rows[0].Choices).Value, first);
}

// Each case breaks one name in row b only. Row a still loads, and row b is set aside with its
// planned name and the reason.
TEST(QueueFile, NamesTheCatalogueDoesNotKnowSetTheirRowAside) {
  const auto replaced = [](std::string Text, const std::string& From, const std::string& To) {
    Text.replace(Text.find(From), From.size(), To);
    return Text;
  };
  const std::string good = GoodQueue();
  const std::pair<std::string, std::string> cases[] = {
      {replaced(good, "format mp4", "format avi-hd"), "the format \"avi-hd\" is not known"},
      {replaced(good, "quality 2", "quality 12"), "the quality \"12\" is not known for the format mp4"},
      {replaced(good, "video-codec auto", "video-codec vp9"), "the video codec \"vp9\" is not known for the format mp4"},
      {replaced(good, "video-bitrate 1200", "video-bitrate 9000"),
       "the video bit rate \"9000\" is not a whole number from 0 to 5000"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(why);
    const TQueueReading reading = ParseQueue(text);
    ASSERT_EQ(reading.Problem, "");
    ASSERT_EQ(reading.Rows.size(), 1u);  // the other row comes back
    EXPECT_EQ(reading.Rows[0].Source, "/in/a.flv");
    ASSERT_EQ(reading.SetAside.size(), 1u);
    EXPECT_EQ(reading.SetAside[0].Source, "/in/b.flv");
    EXPECT_EQ(reading.SetAside[0].Planned, "/out/b.flv.avi");
    EXPECT_EQ(reading.SetAside[0].Why, why);
  }
}

// Each broken text is refused as a whole. The message says what is wrong and, for a bad line,
// which line of the queue text it is.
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
      {"Trevalo queue 3\nrow\nfuture value\nend 1\n", "it was written by a newer version of Trevalo"},
      {"<html>\n", "it is not a list of files saved by Trevalo"},
      {"Trevalo queue x\nend 0\n", "line 1 is damaged (no version)"},
      {replaced("status Queued", "status Waiting"), "line 6 is damaged (an unknown status)"},
      {replaced("status Queued", "colour blue"), "line 6 is damaged (an unknown value)"},
      {replaced("copy-streams yes", "copy-streams maybe"), "line 9 is damaged (not yes or no)"},
      {replaced("quality 2", "quality 2\nquality 3"), "line 18 is damaged (a value given twice)"},
      {replaced("end 2", "end 3"), "it is cut short"},
      {replaced("source /in/a.flv\n", ""), "line 9 is damaged (the row before it is incomplete)"},
      {replaced("format mp4\n", ""), "line 21 is damaged (the row before it is incomplete)"},
      {replaced("source /in/a.flv", "source /in/a\\q.flv"), "line 3 is damaged (an empty or broken text)"},
      {good + "row\n", "line 23 is damaged (text after the end)"},
      {"Trevalo queue 1\nrow\nsource /in/a.flv\noutput /o.avi\nstatus Queued\nchoices bAvi 0 x\nend 1\n",
       "line 6 is damaged (the choices are not understood)"},
  };
  for (const auto& [text, problem] : cases) {
    SCOPED_TRACE(text);
    const TQueueReading reading = ParseQueue(text);
    EXPECT_EQ(reading.Problem, problem);
    EXPECT_TRUE(reading.Rows.empty());
    EXPECT_TRUE(reading.SetAside.empty());
  }
  // A file cut anywhere, as a crash in the middle of writing leaves it.
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    const TQueueReading reading = ParseQueue(good.substr(0, length));
    EXPECT_FALSE(reading.Problem.empty());
    EXPECT_TRUE(reading.Rows.empty());
  }
}

// One MPEG row, entry 1 with frame size item 3, is added through the list model and then marked
// failed. The row's Output comes from the list's output file and Planned from its output options.
TEST(QueueFile, TheListIsSavedWithItsChoicesOutputsAndStatuses) {
  testing::TScriptedEngine engine;
  TFileListModel list(engine, nullptr);
  TOptionsDialogState dialog;
  dialog.PressFormatButton("bMpeg");
  dialog.SelectFormat(1);
  dialog.FrameSize.Select(3);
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
  EXPECT_EQ(rows[0].Planned, list.FileData(0)->OutputOptions.FileName);
  EXPECT_EQ(rows[0].Status, TRowStatus::Failed);
  EXPECT_EQ(rows[0].Reason, "Broken.");

  // What comes back puts the dialog as it was.
  const TQueueReading reading = ParseQueue(SerialiseQueue(rows));
  ASSERT_EQ(reading.Rows.size(), 1u);
  TOptionsDialogState restored;
  restored.RestoreChoices(reading.Rows[0].Choices);
  EXPECT_TRUE(restored.MpegButtonDown());
  EXPECT_EQ(restored.SelectedEntry()->Name, "mpeg2");
  EXPECT_EQ(restored.FrameSizeText(), dialog.FrameSizeText());
}

// Done and DoneWithWarnings keep their output only if it still exists, and a missing one sends the
// row back to Queued with a note naming the file. Stopped keeps its part when it exists. Failed
// and Queued never keep output. The check answers true only for the row's own output name.
TEST(QueueFile, ARestoredRowKeepsWhatItsRunLeftWhileItIsThere) {
  struct TCase {
    TRowStatus Saved;
    bool OutputThere;
    TRowStatus Restored;
    bool Kept;
    bool Noted;
  };
  const TCase cases[] = {
      {TRowStatus::Done, true, TRowStatus::Done, true, false},
      {TRowStatus::DoneWithWarnings, true, TRowStatus::DoneWithWarnings, true, false},
      {TRowStatus::Done, false, TRowStatus::Queued, false, true},
      {TRowStatus::Stopped, true, TRowStatus::Stopped, true, false},
      {TRowStatus::Stopped, false, TRowStatus::Stopped, false, false},
      {TRowStatus::Failed, true, TRowStatus::Failed, false, false},
      {TRowStatus::Queued, true, TRowStatus::Queued, false, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(StatusText(test.Saved)) + (test.OutputThere ? ", output there" : ", output gone"));
    TQueuedRow row = Row("/in/a.flv", test.Saved, "Why.");
    row.Output = "/out/a_partial.avi";
    const TRestoredRow restored = PlanRestore(row, [&](const std::string& Name) {
      return test.OutputThere && Name == row.Output;
    });
    EXPECT_EQ(restored.Status, test.Restored);
    EXPECT_EQ(restored.KeptOutput, test.Kept ? row.Output : "");
    EXPECT_EQ(restored.Note.empty(), !test.Noted);
    if (test.Noted) {
      EXPECT_NE(restored.Reason.find(row.Output), std::string::npos) << restored.Reason;
    }
  }
}

}  // namespace
}  // namespace trevalo::model
