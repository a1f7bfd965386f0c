// Helpers shared by the probe tests: loaded libraries, the probe's log lines,
// open file descriptors and media made with the ffmpeg tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "common/TestSupport.h"

namespace trevalo::test {

struct TSenderLogLine {
  const void* Sender;
  TLogLevel Level;
  std::string Text;
};

// Loads the libraries and records every log line delivered while a test runs.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLibrariesOrFail();
    auto& logger = TFFLogger::Get();
    FSavedLevel = logger.LogLevel();
    logger.SetLogLevel(llInfo);
    logger.SetOnLog([this](const void* sender, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(FMutex);
      FLines.push_back({sender, level, text});
    });
  }
  void TearDown() override {
    auto& logger = TFFLogger::Get();
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(FSavedLevel);
  }

  // The lines one sender logged.
  std::vector<TSenderLogLine> LinesOf(const void* Sender) {
    std::lock_guard lock(FMutex);
    std::vector<TSenderLogLine> lines;
    for (const auto& line : FLines)
      if (line.Sender == Sender) lines.push_back(line);
    return lines;
  }
  bool Logged(const void* Sender, TLogLevel Level, const std::string& Text) {
    for (const auto& line : LinesOf(Sender))
      if (line.Level == Level && line.Text == Text) return true;
    return false;
  }
  void ClearLines() {
    std::lock_guard lock(FMutex);
    FLines.clear();
  }

 private:
  std::mutex FMutex;
  std::vector<TSenderLogLine> FLines;
  TLogLevel FSavedLevel = llInfo;
};

// File descriptors the process has open now.
inline int OpenFileCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Runs the ffmpeg tool quietly with Arguments; true on success.
inline bool RunFFmpeg(const std::string& Arguments) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + Arguments + " </dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace trevalo::test
