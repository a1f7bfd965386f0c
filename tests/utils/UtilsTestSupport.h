// Shared pieces of the utility tests: library loading, scratch folders and
// log capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FFmpegLoader.h"
#include "engine/FFmpegLogger.h"
#include "common/TestSupport.h"

namespace trevalo::test {

// Tests that call the libraries derive from this.
class TLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kRequiredLibraries)) << TFFmpegLoader::Instance().LastError();
  }
};

using TScratchFolder = TTempDir;

inline std::string FixturePath(const std::string& Name) { return std::string(TREVALO_FIXTURE_DIR) + "/" + Name; }

}  // namespace trevalo::test
