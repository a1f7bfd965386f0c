// A small base for the conversion tests of single features: one engine, a
// scratch folder, a conversion in the calling thread and the ffmpeg tools as
// the independent reader of what came out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"

namespace trevalo::test {

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& Command) {
  std::string output;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// One line per ffprobe entry (csv without keys), e.g. Entries "packet=pts_time,size".
inline std::vector<std::string> ProbeLines(const std::string& File, const std::string& Streams,
                                           const std::string& Entries) {
  const std::string text = CommandOutput("ffprobe -v error -select_streams " + Streams + " -show_entries " + Entries +
                                         " -of csv=p=0 '" + File + "' 2>/dev/null");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

class TConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadLibrariesOrFail();
    Engine.OnTerminate = [this](TFFmpegEngine&, const TTerminateInfo& Info) {
      std::lock_guard lock(FMutex);
      if (Info.TaskIndex >= 0) FNotices.push_back(Info);
    };
  }

  // Converts Input (a path) into Output in the calling thread; the task's terminate notice.
  TTerminateInfo Convert(const std::string& Input, const std::string& Output, TOutputOptions Options) {
    Engine.ClearTasks();
    {
      std::lock_guard lock(FMutex);
      FNotices.clear();
    }
    const int task = Engine.AddTask(Input, nullptr);
    EXPECT_GE(task, 0) << Engine.LastErrorMessage();
    if (task < 0) return {};
    if (!Engine.SetOutputFile(task, Output, &Options)) {
      TTerminateInfo refused;
      refused.Failed = true;
      refused.ErrorMessage = Engine.LastErrorMessage();
      return refused;
    }
    Engine.StartTask(0);
    std::lock_guard lock(FMutex);
    EXPECT_EQ(FNotices.size(), 1u);
    return FNotices.empty() ? TTerminateInfo{} : FNotices.back();
  }
  static void ExpectConverted(const TTerminateInfo& Info) {
    EXPECT_TRUE(Info.Completed);
    EXPECT_FALSE(Info.Failed) << Info.ErrorMessage;
  }

  // The engine goes last, so that it is destroyed first.
  TTempFolder Dir;
  std::mutex FMutex;
  std::vector<TTerminateInfo> FNotices;
  TFFmpegEngine Engine;
};

}  // namespace trevalo::test
