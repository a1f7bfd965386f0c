// A freshly reset session with the libraries loaded, and the log lines that
// the options under test produce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "engine/FFmpeg.h"
#include "ffmpeg/FFmpegLoader.h"
#include "base/Logger.h"

namespace trevalo::testing {

using test::TLogCapture;
using test::TLogLine;

class SessionOptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_THROW(TFFmpegLoader::Instance().Load(kRequiredLibraries)); }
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
