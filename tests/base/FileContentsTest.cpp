/*
 * Checks that ReadFileToMemory replaces the buffer with the file's bytes plus one closing zero and
 * returns 0, and that it returns -1 for a missing file, a folder or an empty name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "base/FileContents.h"
#include "common/TempFolder.h"

namespace trevalo {
namespace {

using test::TTempFolder;

// --- Whole files -------------------------------------------------------------

TEST(FileContents, ReadFileToMemoryCountsTheClosingNul) {
  TTempFolder folder;
  const std::string empty = folder.File("empty.txt");
  const std::string text = folder.File("text.txt");
  std::ofstream(empty).close();
  // The zero inside the text shows that the bytes are copied whole and not cut at the first zero.
  std::ofstream(text, std::ios::binary) << std::string("a=b\0c", 5);

  // The buffer starts with three bytes, so the results show that its old contents are replaced
  // rather than appended to.
  std::vector<uint8_t> buffer{9, 9, 9};
  ASSERT_EQ(ReadFileToMemory(empty, buffer), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>{0});

  ASSERT_EQ(ReadFileToMemory(text, buffer), 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', '=', 'b', 0, 'c', 0}));

  EXPECT_EQ(ReadFileToMemory(folder.File("missing.txt"), buffer), -1);
  EXPECT_EQ(ReadFileToMemory(folder.Dir(), buffer), -1);  // a folder has no bytes to read
  EXPECT_EQ(ReadFileToMemory("", buffer), -1);
}

}  // namespace
}  // namespace trevalo
