// Helpers shared by the tests that run the libraries: media fixtures and loaded libraries.
// Scratch folders and log capture have headers of their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>
#include <string>

#include "common/LogCapture.h"
#include "common/TempFolder.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo::test {

inline std::string Fixture(const std::string& Name) { return std::string(TREVALO_FIXTURE_DIR) + "/" + Name; }

inline void LoadLibrariesOrFail() {
  auto& loader = TFFmpegLoader::Instance();
  loader.SetLibPath("");
  ASSERT_NO_THROW(loader.Load(kRequiredLibraries));
}

// Tests that call the libraries derive from this.
class TLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(TFFmpegLoader::Instance().Load(kRequiredLibraries));
  }
};

// Tests that load, unload and redirect the libraries; each leaves the process
// with the libraries loaded from the system again, for the tests after it.
class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& loader = TFFmpegLoader::Instance();
    for (int i = 0; i < kLibraryKindCount; ++i) loader.SetFileNameOverride(static_cast<TLibraryKind>(i), "");
    loader.SetLibPath("");
    ASSERT_NO_THROW(loader.Load(kRequiredLibraries));
  }
};

// The message of the FFmpegException that Call raises; "" when it raises none.
template <typename Call>
std::string ErrorOf(Call&& Operation) {
  try {
    Operation();
  } catch (const FFmpegException& e) {
    return e.what();
  }
  return "";
}

inline std::string FixturePath(const std::string& Name) { return Fixture(Name); }

}  // namespace trevalo::test
