// Console front end of the engine: converts one file per pair of arguments.
//   trevalo-cli INPUT OUTPUT [INPUT OUTPUT ...]
#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

#include "ffmpeg/FFmpegApi.h"
#include "engine/FFmpegEngine.h"
#include "base/Logger.h"

using namespace trevalo;

namespace {

// Without arguments: shows which libraries the engine found and how to use it.
int ShowEngine(const char* Program) {
  TFFmpegEngine engine;
  std::printf("Trevalo engine %s\n", TFFmpegEngine::Version);
  if (!engine.LoadLibraries("")) {
    std::printf("%s\n", engine.LastErrorMessage().c_str());
    return 1;
  }
  const auto version = [](unsigned v) { return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff); };
  std::printf("libavcodec %s, libavformat %s, libavfilter %s, libswscale %s, libswresample %s\n",
              version(ff::avcodec_version()).c_str(), version(ff::avformat_version()).c_str(),
              version(ff::avfilter_version()).c_str(), version(ff::swscale_version()).c_str(),
              version(ff::swresample_version()).c_str());
  std::printf("usage: %s INPUT OUTPUT [INPUT OUTPUT ...]\n", Program);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return ShowEngine(argv[0]);
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT [INPUT OUTPUT ...]\n", argv[0]);
    return 2;
  }
  TFFLogger logger;
  logger.SetLogLevel(llInfo);
  logger.SetOnLog([](const void*, uint32_t thread, TLogLevel level, const std::string& text) {
    std::fprintf(stderr, "#%u.%d: %s\n", thread, static_cast<int>(level), text.c_str());
  });

  TFFmpegEngine engine;
  if (!engine.LoadLibraries("")) {
    std::fprintf(stderr, "%s\n", engine.LastErrorMessage().c_str());
    return 1;
  }
  int failed = 0;
  std::vector<std::string> outputs;
  engine.OnTerminate = [&](TFFmpegEngine&, const TTerminateInfo& info) {
    if (info.TaskIndex < 0) return;
    // A run that left no output file converted nothing, whatever else it says.
    const bool written = std::filesystem::exists(outputs.at(static_cast<size_t>(info.TaskIndex)));
    const char* state = info.Failed ? "failed" : !written ? "failed: no output was written" : info.Completed ? "done" : "stopped";
    std::printf("task %d: %s%s%s\n", info.TaskIndex, state, info.ErrorMessage.empty() ? "" : ": ",
                info.ErrorMessage.c_str());
    if (info.Failed || !written) ++failed;
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    TInputOptions input;
    const int index = engine.AddTask(argv[i], &input);
    if (index < 0) {
      std::fprintf(stderr, "%s\n", engine.LastErrorMessage().c_str());
      return 1;
    }
    TOutputOptions output;
    outputs.push_back(argv[i + 1]);
    if (!engine.SetOutputFile(index, argv[i + 1], &output)) {
      std::fprintf(stderr, "%s\n", engine.LastErrorMessage().c_str());
      return 1;
    }
  }
  engine.StartTask(0);
  engine.ClearTasks();
  return failed ? 1 : 0;
}
