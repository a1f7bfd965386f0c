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

namespace trevalo::test {

// Tests that call the libraries derive from this.
class TLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kRequiredLibraries)) << TFFmpegLoader::Instance().LastError();
  }
};

// A fresh folder, removed with everything in it.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevalo-utils-XXXXXX").string();
    if (::mkdtemp(pattern.data())) FPath = pattern;
  }
  ~TScratchFolder() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }

 private:
  std::filesystem::path FPath;
};

// Collects the engine's log lines at or above a level while it exists.
class TLogCapture {
 public:
  explicit TLogCapture(TLogLevel Level = llWarning) {
    TFFLogger& logger = TFFLogger::Get();
    FOldLevel = logger.LogLevel();
    logger.SetLogLevel(Level);
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel ALogLevel, const std::string& ALogMsg) {
      std::lock_guard lock(FMutex);
      FLines.push_back({ALogLevel, ALogMsg});
    });
  }
  ~TLogCapture() {
    TFFLogger::Get().SetOnLog(nullptr);
    TFFLogger::Get().SetLogLevel(FOldLevel);
  }
  // The messages of exactly this level.
  std::vector<std::string> At(TLogLevel Level) const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> result;
    for (const auto& line : FLines)
      if (line.Level == Level) result.push_back(line.Text);
    return result;
  }

 private:
  struct TLine {
    TLogLevel Level;
    std::string Text;
  };
  mutable std::mutex FMutex;
  std::vector<TLine> FLines;
  TLogLevel FOldLevel;
};

inline std::string FixturePath(const std::string& Name) { return std::string(TREVALO_FIXTURE_DIR) + "/" + Name; }

}  // namespace trevalo::test
