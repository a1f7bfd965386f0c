// Collects the log lines that the logger delivers while it exists, on the
// delivering thread, and restores the logger afterwards.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/Logger.h"

namespace trevalo::test {

// One captured line: the level and the message text exactly as the logger handed them to the
// handler.
struct TLogLine {
  TLogLevel Level;
  std::string Text;
};

class TLogCapture {
 public:
  // Saves the logger's level and thread setting for the destructor, then turns off main-thread
  // delivery so the handler runs on whichever thread delivers the line. The handler keeps this, so
  // lines are appended under FMutex.
  explicit TLogCapture(TLogLevel Level = llInfo) {
    TFFLogger& logger = TFFLogger::Get();
    FOldLevel = logger.LogLevel();
    FOldInMainThread = logger.TriggerEventInMainThread();
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(Level);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel ALogLevel, const std::string& ALogMsg) {
      std::lock_guard lock(FMutex);
      FLines.push_back({ALogLevel, ALogMsg});
    });
  }
  // Clears the handler before restoring the saved settings, so no line reaches the capture once it
  // is going; the handler that was set before construction is not put back.
  ~TLogCapture() {
    TFFLogger& logger = TFFLogger::Get();
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(FOldLevel);
    logger.SetTriggerEventInMainThread(FOldInMainThread);
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<TLogLine> Lines() const {
    std::lock_guard lock(FMutex);
    return FLines;
  }
  // The messages of exactly this level.
  std::vector<std::string> At(TLogLevel Level) const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> result;
    for (const auto& line : FLines)
      if (line.Level == Level) result.push_back(line.Text);
    return result;
  }
  int Count(TLogLevel Level, const std::string& Text) const {
    std::lock_guard lock(FMutex);
    return static_cast<int>(std::count_if(FLines.begin(), FLines.end(), [&](const TLogLine& line) {
      return line.Level == Level && line.Text == Text;
    }));
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FLines.clear();
  }

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex FMutex;
  std::vector<TLogLine> FLines;
  TLogLevel FOldLevel = llInfo;
  bool FOldInMainThread = true;
};

}  // namespace trevalo::test
