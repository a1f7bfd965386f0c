// Helpers shared by the tests: media fixtures, loaded libraries, scratch folders, log capture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>
#include <string>

#include "engine/FFmpegLoader.h"
#include "engine/FFmpegLogger.h"

namespace trevalo::test {

inline std::string Fixture(const std::string& Name) { return std::string(TREVALO_FIXTURE_DIR) + "/" + Name; }

inline void LoadLibrariesOrFail() {
  auto& loader = TFFmpegLoader::Instance();
  loader.SetLibPath("");
  ASSERT_TRUE(loader.Load(kRequiredLibraries)) << loader.LastError();
}

// A fresh folder under the system's temporary folder, removed with the object.
class TTempDir {
 public:
  TTempDir() {
    auto base = std::filesystem::temp_directory_path() / "trevalo-test-XXXXXX";
    std::string pattern = base.string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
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

}  // namespace trevalo::test
