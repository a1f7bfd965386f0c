// Where an output may be written: never onto an input, never twice to one
// file in one task, and a refused place says the system's own reason.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"

namespace trevalo {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ReadAll;
using test::TTempFolder;

// The entries of a folder, by name.
std::vector<std::string> Entries(const std::string& Dir) {
  // Names alone, not full paths, are collected and sorted, so a comparison with a literal list
  // does not depend on the order the directory is iterated in.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OutputPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadLibrariesOrFail(); }

  // Sets one output of a new task on Input; false with the engine's message when refused.
  bool SetOutput(const std::string& Input, const std::string& Output, const char* Format = "") {
    // A refused input gives a negative task, which EXPECT_GE records without stopping, so
    // SetOutputFile is still reached with that task.
    const int task = Engine.AddTask(Input, nullptr);
    EXPECT_GE(task, 0) << Engine.LastErrorMessage();
    TOutputOptions options;
    options.FileFormat = Format;
    return Engine.SetOutputFile(task, Output, &options);
  }

  TTempFolder Dir;
  TFFmpegEngine Engine;
};

// The five spellings differ as strings, but each names the input file; the hard link shares its
// file with no path of its own, so no path cleaning alone would catch it. The message quotes the
// output as given and the input as it was added.
TEST_F(OutputPlaceTest, AnOutputOntoItsOwnInputIsRefusedHoweverItIsNamed) {
  const std::string input = Dir.File("in.flv");
  fs::copy_file(Fixture("sorenson_mp3.flv"), input);
  const std::string original = ReadAll(input);
  fs::create_directory(Dir.File("sub"));
  fs::create_symlink(input, Dir.File("link.flv"));
  fs::create_hard_link(input, Dir.File("hard.flv"));
  const std::string names[] = {input, Dir.Dir() + "/./in.flv", Dir.File("sub/../in.flv"), Dir.File("link.flv"),
                               Dir.File("hard.flv")};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SetOutput(input, name, "flv"));
    EXPECT_EQ(Engine.LastErrorMessage(), name + ": The output would overwrite the input file " + input);
    // Clearing the tasks makes each pass add a fresh task, so an output accepted or refused in one
    // pass cannot affect the next.
    Engine.ClearTasks();
  }
  // A task whose input is the link is refused the real file as its output too.
  EXPECT_FALSE(SetOutput(Dir.File("link.flv"), input, "flv"));
  Engine.ClearTasks();
  // Unchanged bytes and exactly the four expected entries show that each refusal neither truncated
  // the input nor left a new file behind.
  EXPECT_EQ(ReadAll(input), original);
  EXPECT_EQ(Entries(Dir.Dir()), (std::vector<std::string>{"hard.flv", "in.flv", "link.flv", "sub"}));
}

// out.avi does not exist yet, so the "/./" spelling is refused even though there is no file to
// compare.
TEST_F(OutputPlaceTest, TwoOutputsOfOneTaskMayNotNameOneFile) {
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0);
  TOutputOptions options;
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("out.avi"), &options)) << Engine.LastErrorMessage();
  const std::string same = Dir.Dir() + "/./out.avi";
  EXPECT_FALSE(Engine.SetOutputFile(task, same, &options));
  EXPECT_EQ(Engine.LastErrorMessage(), same + ": The task already writes another output to this file");
  // Existing files compare by identity as well.
  std::ofstream(Dir.File("old.avi")) << "old";
  fs::create_symlink(Dir.File("old.avi"), Dir.File("old-link.avi"));
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("old.avi"), &options)) << Engine.LastErrorMessage();
  EXPECT_FALSE(Engine.SetOutputFile(task, Dir.File("old-link.avi"), &options));
  EXPECT_TRUE(Engine.SetOutputFile(task, Dir.File("other.avi"), &options)) << Engine.LastErrorMessage();
  // Only out.avi, old.avi and other.avi were accepted; neither refusal added an output.
  EXPECT_EQ(Engine.Task(task).OutputCount(), 3);
}

// Each message is "<path>: <reason>". A folder and a missing parent give the system's error text,
// and a pipe gives "Not a regular file".
TEST_F(OutputPlaceTest, RefusedPlacesGiveTheSystemsReason) {
  fs::create_directory(Dir.File("folder.avi"));
  ASSERT_EQ(mkfifo(Dir.File("pipe.avi").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {Dir.File("folder.avi"), "Is a directory"},
      {Dir.File("pipe.avi"), "Not a regular file"},
      {Dir.File("missing-folder/x.avi"), "No such file or directory"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SetOutput(Fixture("sorenson_mp3.flv"), name));
    EXPECT_EQ(Engine.LastErrorMessage(), name + ": " + reason);
    Engine.ClearTasks();
  }
  // Only the two prepared entries remain, so no refusal created the output or its missing parent
  // folder.
  EXPECT_EQ(Entries(Dir.Dir()), (std::vector<std::string>{"folder.avi", "pipe.avi"}));
}

TEST_F(OutputPlaceTest, InputsThatAreNoFilesGiveTheSystemsReason) {
  fs::create_directory(Dir.File("folder.flv"));
  ASSERT_EQ(mkfifo(Dir.File("pipe.flv").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {Dir.File("folder.flv"), "Is a directory"},
      {Dir.File("pipe.flv"), "Not a regular file"},
      {Dir.File("missing.flv"), "No such file or directory"},
  };
  // The task index is never used, because each case is expected to fail in AddTask itself.
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    EXPECT_LT(Engine.AddTask(name, nullptr), 0);
    EXPECT_EQ(Engine.LastErrorMessage(), name + ": " + reason);
  }
}

TEST_F(OutputPlaceTest, ReadOnlyPlacesGiveTheSystemsReason) {
  // An existing output that may not be written is left alone: no replacing it behind its back.
  const std::string locked = Dir.File("locked.avi");
  std::ofstream(locked) << "keep";
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Under root a 0444 file is still writable, so this branch makes its refusal with a tmpfs
  // mounted read-only instead, and skips when the mount fails.
  if (geteuid() == 0) {
    // Permissions do not bind root; a read-only file system does.
    const std::string mountPoint = Dir.MakeFolder("ro");
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a read-only file system here";
    EXPECT_FALSE(SetOutput(Fixture("sorenson_mp3.flv"), mountPoint + "/x.avi"));
    EXPECT_EQ(Engine.LastErrorMessage(), mountPoint + "/x.avi: Read-only file system");
    Engine.ClearTasks();
    // Unmounting before returning leaves the temporary folder as an ordinary directory again.
    umount(mountPoint.c_str());
    return;
  }
  EXPECT_FALSE(SetOutput(Fixture("sorenson_mp3.flv"), locked));
  EXPECT_EQ(Engine.LastErrorMessage(), locked + ": Permission denied");
  Engine.ClearTasks();
  // The file still holds "keep", so the refusal came before any opening for writing.
  EXPECT_EQ(ReadAll(locked), "keep");
  const std::string closed = Dir.MakeFolder("closed");
  // Mode 0555 lets the folder be read but keeps new entries from being created in it, so a new
  // output there is refused.
  ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
  EXPECT_FALSE(SetOutput(Fixture("sorenson_mp3.flv"), closed + "/x.avi"));
  EXPECT_EQ(Engine.LastErrorMessage(), closed + "/x.avi: Permission denied");
  chmod(closed.c_str(), 0755);
}

}  // namespace
}  // namespace trevalo
