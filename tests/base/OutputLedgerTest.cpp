// The record of our outputs in a folder: what it says must match the files as
// they stand, survive damage and concurrent writers, and never claim a file
// that someone else changed.
#include "base/OutputLedger.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/TempFolder.h"

namespace trevalo {
namespace {

using test::ReadAll;
using test::TTempFolder;

void Write(const std::string& Name, const std::string& Content) { std::ofstream(Name, std::ios::binary) << Content; }

std::string LedgerIn(const TTempFolder& Dir) { return Dir.File(kLedgerName); }

TEST(OutputLedger, TellsEachFileItsSourceAndStateWhateverItsName) {
  TTempFolder dir;
  struct TCase {
    const char* Leaf;
    const char* Identity;
    TOutputState State;
  };
  const TCase cases[] = {
      {"clip.avi", "source 10 bytes, changed 1.000000001: clip.flv", TOutputState::Finished},
      {"clip_partial.avi", "source 10 bytes, changed 1.000000001: clip.flv", TOutputState::Partial},
      {"tab\there.mpg", "source 5 bytes, changed 2.5: tab\there.flv", TOutputState::Finished},
      {"line\nbreak \\ back.mp4", "source 7 bytes, changed 3.0: line\nbreak \\ back.flv", TOutputState::Partial},
  };
  for (const TCase& c : cases) {
    Write(dir.File(c.Leaf), std::string("made from ") + c.Identity);
    ASSERT_TRUE(RecordOutput(dir.File(c.Leaf), c.Identity, c.State)) << c.Leaf;
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    const auto entry = LookUpOutput(dir.File(c.Leaf));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Identity, c.Identity);
    EXPECT_EQ(entry->State, c.State);
    EXPECT_TRUE(IsOurOutput(dir.File(c.Leaf), c.Identity, c.State));
    EXPECT_FALSE(IsOurOutput(dir.File(c.Leaf), std::string(c.Identity) + "x", c.State));
  }
  // Recording a name again replaces its entry.
  ASSERT_TRUE(RecordOutput(dir.File("clip_partial.avi"), "other source", TOutputState::Finished));
  EXPECT_TRUE(IsOurOutput(dir.File("clip_partial.avi"), "other source", TOutputState::Finished));
  EXPECT_FALSE(IsOurOutput(dir.File("clip_partial.avi"), cases[1].Identity, TOutputState::Partial));
  // A file that is not there, or one never recorded, is nobody's.
  EXPECT_FALSE(LookUpOutput(dir.File("never.avi")).has_value());
  Write(dir.File("theirs.avi"), "theirs");
  EXPECT_FALSE(LookUpOutput(dir.File("theirs.avi")).has_value());
}

TEST(OutputLedger, AFileChangedOrReplacedSinceItWasRecordedIsNoLongerOurs) {
  TTempFolder dir;
  const std::string appended = dir.File("appended.mp4");
  const std::string replaced = dir.File("replaced.mp4");
  const std::string touched = dir.File("touched.mp4");
  for (const std::string& name : {appended, replaced, touched}) {
    Write(name, "our output");
    ASSERT_TRUE(RecordOutput(name, "source", TOutputState::Finished));
  }
  std::ofstream(appended, std::ios::app) << " and more";
  // Sets a file's time of last change Seconds away from that of ours.
  const auto shift = [&](const std::string& Name, int Seconds) {
    struct stat ours {};
    ASSERT_EQ(stat(replaced.c_str(), &ours), 0);
    const timespec times[2] = {ours.st_atim, {ours.st_mtim.tv_sec + Seconds, ours.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, Name.c_str(), times, 0), 0);
  };
  // Someone else's file of the same size, written a second later, moved over
  // ours. (Within one tick of the file system's clock the two could not be
  // told apart: the record knows size and time, not content.)
  Write(dir.File("new"), "their file");
  shift(dir.File("new"), 1);
  std::filesystem::rename(dir.File("new"), replaced);
  shift(touched, -100);
  for (const std::string& name : {appended, replaced, touched}) EXPECT_FALSE(LookUpOutput(name).has_value()) << name;
}

TEST(OutputLedger, ADamagedRecordKeepsItsGoodLinesAndIsWrittenWholeAgain) {
  TTempFolder dir;
  Write(dir.File("good.avi"), "good");
  ASSERT_TRUE(RecordOutput(dir.File("good.avi"), "source g", TOutputState::Finished));
  // A hand edit, a line of another kind and a last line cut short by a crash.
  std::ofstream(LedgerIn(dir), std::ios::app) << "garbage\nX\t1\t2.3\tbad.avi\tsource\nF\t4\t1.0\tcut.avi\tsou";
  EXPECT_TRUE(LookUpOutput(dir.File("good.avi")).has_value());
  Write(dir.File("next.avi"), "next");
  ASSERT_TRUE(RecordOutput(dir.File("next.avi"), "source n", TOutputState::Partial));
  EXPECT_TRUE(IsOurOutput(dir.File("good.avi"), "source g", TOutputState::Finished));
  EXPECT_TRUE(IsOurOutput(dir.File("next.avi"), "source n", TOutputState::Partial));
  EXPECT_EQ(ReadAll(LedgerIn(dir)).find("garbage"), std::string::npos);
  // Not a record at all: nothing in the folder is ours, and nothing fails.
  Write(LedgerIn(dir), "\x01\x02 not a record");
  EXPECT_FALSE(LookUpOutput(dir.File("good.avi")).has_value());
  EXPECT_TRUE(RecordOutput(dir.File("good.avi"), "source g", TOutputState::Finished));
  EXPECT_TRUE(LookUpOutput(dir.File("good.avi")).has_value());
}

TEST(OutputLedger, EntriesOfRemovedFilesGoAndForgetTakesOneOut) {
  TTempFolder dir;
  for (const char* leaf : {"a.avi", "b.avi", "c.avi"}) {
    Write(dir.File(leaf), leaf);
    ASSERT_TRUE(RecordOutput(dir.File(leaf), "source", TOutputState::Finished));
  }
  std::filesystem::remove(dir.File("a.avi"));
  ForgetOutput(dir.File("b.avi"));
  const std::string text = ReadAll(LedgerIn(dir));
  EXPECT_EQ(text.find("a.avi"), std::string::npos) << text;
  EXPECT_EQ(text.find("b.avi"), std::string::npos) << text;
  EXPECT_TRUE(IsOurOutput(dir.File("c.avi"), "source", TOutputState::Finished));
  // A folder without a record gets none from forgetting.
  TTempFolder other;
  ForgetOutput(other.File("x.avi"));
  EXPECT_FALSE(std::filesystem::exists(LedgerIn(other)));
}

// Several programs finishing outputs in one folder at once lose no entry.
TEST(OutputLedger, WritersAtTheSameTimeKeepEveryEntry) {
  TTempFolder dir;
  constexpr int kWriters = 4;
  constexpr int kFilesEach = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&dir, w] {
      for (int i = 0; i < kFilesEach; ++i) {
        const std::string name = dir.File("w" + std::to_string(w) + "_" + std::to_string(i) + ".mp4");
        Write(name, name);
        RecordOutput(name, "source " + std::to_string(w), TOutputState::Finished);
      }
    });
  for (std::thread& writer : writers) writer.join();
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kFilesEach; ++i)
      EXPECT_TRUE(IsOurOutput(dir.File("w" + std::to_string(w) + "_" + std::to_string(i) + ".mp4"),
                              "source " + std::to_string(w), TOutputState::Finished));
}

TEST(OutputLedger, ASourceIsKnownByNameSizeAndTimeOfChange) {
  TTempFolder dir;
  const std::string source = dir.File("clip.flv");
  Write(source, "flv data");
  const std::string first = SourceIdentity(source);
  EXPECT_NE(first.find("8 bytes"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with(": clip.flv")) << first;  // no folder in it
  EXPECT_EQ(first.find(dir.Dir()), std::string::npos);
  std::ofstream(source, std::ios::app) << "+";
  EXPECT_NE(SourceIdentity(source), first);
  EXPECT_EQ(SourceIdentity(dir.File("missing.flv")), "");
  EXPECT_EQ(SourceIdentity(dir.Dir()), "");
}

}  // namespace
}  // namespace trevalo
