// Console front end of the engine: converts one file per pair of arguments.
//   trevalo-cli INPUT OUTPUT [INPUT OUTPUT ...]
#include <cstdio>
#include <string>

#include "engine/FFmpegEngine.h"
#include "engine/FFmpegLogger.h"

using namespace trevalo;

int main(int argc, char** argv) {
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
  engine.OnTerminate = [&](TFFmpegEngine&, const TTerminateInfo& info) {
    if (info.TaskIndex < 0) return;
    std::printf("task %d: %s%s%s\n", info.TaskIndex, info.Failed ? "failed" : (info.Completed ? "done" : "stopped"),
                info.ErrorMessage.empty() ? "" : ": ", info.ErrorMessage.c_str());
    if (info.Failed) ++failed;
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    TInputOptions input;
    const int index = engine.AddTask(argv[i], &input);
    if (index < 0) {
      std::fprintf(stderr, "%s\n", engine.LastErrorMessage().c_str());
      return 1;
    }
    TOutputOptions output;
    if (!engine.SetOutputFile(index, argv[i + 1], &output)) {
      std::fprintf(stderr, "%s\n", engine.LastErrorMessage().c_str());
      return 1;
    }
  }
  engine.StartTask(0);
  engine.ClearTasks();
  return failed ? 1 : 0;
}
