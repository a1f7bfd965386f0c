// The jobs of a run as functions: manifest lines and their quoting, where a
// manifest's relative names point, and the shares of a batch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Jobs.h"
#include "common/TempFolder.h"

namespace trevalo::cli {
namespace {

TEST(Jobs, ManifestLinesSplitAsAShellSplitsWords) {
  struct TCase {
    std::string Line;
    std::vector<std::string> Words;  // INPUT, FORMAT, QUALITY as given
    std::string Error;               // the start of the reason of a malformed line
  };
  const std::vector<TCase> cases = {
      {"clip.flv", {"clip.flv"}, ""},
      {"  clip.flv \t mp4  5 \r", {"clip.flv", "mp4", "5"}, ""},
      {"'clip one.flv' mp3", {"clip one.flv", "mp3"}, ""},
      {"\"say \\\"hi\\\".flv\"", {"say \"hi\".flv"}, ""},
      {"clip\\ one.flv", {"clip one.flv"}, ""},
      {"'back\\slash.flv'", {"back\\slash.flv"}, ""},  // single quotes keep a backslash
      {"a'b c'd.flv avi", {"ab cd.flv", "avi"}, ""},
      {"x.flv #y", {"x.flv", "#y"}, ""},  // a # after the first word is part of a word
      {"'open.flv", {}, "a single quote is not closed"},
      {"\"open.flv", {}, "a double quote is not closed"},
      {"clip.flv\\", {}, "the line ends in a backslash"},
      {"a.flv mp4 5 extra", {}, "more than INPUT, FORMAT and QUALITY"},
      {"'' mp4", {}, "the input name is empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::optional<TJob> job = ParseManifestLine(c.Line, "jobs.txt:7");
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->Origin, "jobs.txt:7");
    if (!c.Error.empty()) {
      EXPECT_EQ(job->Error.rfind(c.Error, 0), 0u) << job->Error;
      continue;
    }
    EXPECT_EQ(job->Error, "");
    const std::vector<std::string> words = {job->Input, job->Format, job->Quality};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(words[i], i < c.Words.size() ? c.Words[i] : "");
  }
  for (const char* empty : {"", "   ", "\t\r", "# a comment", "   # indented comment"})
    EXPECT_FALSE(ParseManifestLine(empty, "x:1").has_value()) << empty;
}

TEST(Jobs, AManifestNamesItsLinesAndResolvesAgainstItsFolder) {
  std::istringstream in(
      "\xef\xbb\xbf"
      "first.flv\n# skipped\n\n/abs/second.flv mp4\nhttp://host/third.flv\n'open\n");
  const std::vector<TJob> jobs = ParseManifest(in, "jobs.txt", "/data");
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].Input, "/data/first.flv");  // the byte-order mark is not part of the name
  EXPECT_EQ(jobs[0].Origin, "jobs.txt:1");
  EXPECT_EQ(jobs[1].Input, "/abs/second.flv");
  EXPECT_EQ(jobs[1].Origin, "jobs.txt:4");
  EXPECT_EQ(jobs[2].Input, "http://host/third.flv");
  EXPECT_FALSE(jobs[3].Error.empty());
  EXPECT_EQ(jobs[3].Origin, "jobs.txt:6");
  // Without a folder, names stay relative to the working folder.
  std::istringstream piped("clip.flv\n");
  EXPECT_EQ(ParseManifest(piped, "standard input", "").at(0).Input, "clip.flv");
}

// A regular manifest's names are its folder's, also when it is reached as
// /dev/fd/N; a pipe's (bash's <(...), a pipe on standard input) are the
// working folder's.
TEST(Jobs, AManifestFromAPipeNamesFilesOfTheWorkingFolder) {
  test::TTempFolder scratch;
  const std::string folder = scratch.MakeFolder("jobs");
  const std::string manifest = folder + "/jobs.txt";
  std::ofstream(manifest) << "clip.flv\n";
  EXPECT_EQ(ManifestFolder(manifest), folder);
  EXPECT_EQ(ManifestFolder("jobs.txt"), "");
  EXPECT_EQ(ManifestFolder("-"), "");

  const int file = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(ManifestFolder("/dev/fd/" + std::to_string(file)), std::filesystem::canonical(folder).string());
  close(file);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(ManifestFolder("/dev/fd/" + std::to_string(ends[0])), "");
  EXPECT_EQ(ManifestFolder("/proc/self/fd/" + std::to_string(ends[0])), "");
  close(ends[0]);
  close(ends[1]);
}

TEST(Jobs, SharesRankByNameAndTakeEveryNth) {
  std::vector<TJob> jobs;
  for (const char* name : {"in2", "in10", "in0", "in1", "in3"}) jobs.push_back({name, "", "", "", ""});
  const auto inputs = [](const std::vector<TJob>& Share) {
    std::vector<std::string> names;
    for (const TJob& job : Share) names.push_back(job.Input);
    return names;
  };
  // Ranked bytewise: in0 in1 in10 in2 in3; share I takes ranks I, I + N, ...;
  // each share keeps the given order.
  EXPECT_EQ(inputs(SelectShard(jobs, {0, 2})), (std::vector<std::string>{"in10", "in0", "in3"}));
  EXPECT_EQ(inputs(SelectShard(jobs, {1, 2})), (std::vector<std::string>{"in2", "in1"}));
  EXPECT_EQ(inputs(SelectShard(jobs, {0, 1})), inputs(jobs));
  // More shares than jobs: the last ones are empty, and every job is in one.
  std::multiset<std::string> seen;
  for (int index = 0; index < 7; ++index) {
    const std::vector<std::string> share = inputs(SelectShard(jobs, {index, 7}));
    EXPECT_EQ(share.size(), index < 5 ? 1u : 0u);
    seen.insert(share.begin(), share.end());
  }
  EXPECT_EQ(seen.size(), jobs.size());
  EXPECT_TRUE(SelectShard({}, {0, 3}).empty());
}

}  // namespace
}  // namespace trevalo::cli
