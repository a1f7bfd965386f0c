// A freshly reset session with the libraries loaded, and the log lines that
// the options under test produce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FFmpeg.h"
#include "engine/FFmpegLoader.h"
#include "engine/FFmpegLogger.h"

namespace trevalo::testing {

struct TLogLine {
  TLogLevel Level;
  std::string Text;
};

// Collects every delivered log line while it exists; restores the logger after.
class TLogCapture {
 public:
  TLogCapture() {
    TFFLogger& logger = TFFLogger::Get();
    FOldLevel = logger.LogLevel();
    FOldInMainThread = logger.TriggerEventInMainThread();
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(llInfo);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel Level, const std::string& Text) {
      std::lock_guard lock(FMutex);
      FLines.push_back({Level, Text});
    });
  }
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
  mutable std::mutex FMutex;
  std::vector<TLogLine> FLines;
  TLogLevel FOldLevel = llInfo;
  bool FOldInMainThread = true;
};

class SessionOptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(TFFmpegLoader::Instance().Load(kRequiredLibraries)); }
  void SetUp() override {
    ASSERT_TRUE(RequiredLibrariesLoaded());
    Session.Reset();
  }

  AVCodecContext* CodecTemplate(TMediaIndex Kind) { return Session.OptionContexts.CodecTemplates[Kind].get(); }
  AVCodecContext* AttachmentTemplate() { return Session.OptionContexts.CodecTemplates[4].get(); }

  // The message of the exception that SetOption raises, or "" when it raises none.
  std::string FailureOf(const std::string& Name, const std::string& Value) {
    try {
      Session.SetOption(Name, Value);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TLogCapture Log;
  TCustomFFmpeg Session{20};
};

}  // namespace trevalo::testing
