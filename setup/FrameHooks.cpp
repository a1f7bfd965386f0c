// Loading frame-hook plug-ins, the per-session hook chain and the splitting of
// the "vhook" option's value.
#include "setup/FrameHooks.h"

#include <dlfcn.h>

#include "ffmpeg/FFmpegApi.h"

namespace trevalo {
namespace {

constexpr size_t kMaxHookArguments = 254;

// Plug-in failures go where the library's own messages go, like every other
// message of the set-up that has no session to name.
void LogHookError(const std::string& Text) { ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", Text.c_str()); }

}  // namespace

TPluginLibraries& TPluginLibraries::Instance() {
  static TPluginLibraries instance;
  return instance;
}

void* TPluginLibraries::Load(const std::string& Path, std::string& Error) {
  std::lock_guard lock(FMutex);
  if (const auto it = FModules.find(Path); it != FModules.end()) return it->second;
  // A name without a folder would make the loader search the system's
  // library folders: a hook is always the file the user named.
  const std::string file = Path.find('/') == std::string::npos ? "./" + Path : Path;
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    Error = reason ? reason : ("cannot load " + Path);
    return nullptr;
  }
  FModules.emplace(Path, module);
  return module;
}

int TFrameHookChain::Add(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return kHookEntryPointMissing;
  const std::string& path = Arguments[0];
  std::string error;
  void* module = TPluginLibraries::Instance().Load(path, error);
  if (!module) {
    LogHookError(error);
    return kHookLoadFailed;
  }
  THook hook;
  hook.Configure = reinterpret_cast<TrevaloHookConfigureFn>(dlsym(module, "Configure"));
  hook.Process = reinterpret_cast<TrevaloHookProcessFn>(dlsym(module, "Process"));
  hook.Release = reinterpret_cast<TrevaloHookReleaseFn>(dlsym(module, "Release"));
  if (!hook.Process) {
    LogHookError("Failed to find Process entrypoint in " + path);
    return kHookEntryPointMissing;
  }
  if (!hook.Configure && Arguments.size() > 1) {
    LogHookError("Failed to find Configure entrypoint in " + path);
    return kHookEntryPointMissing;
  }
  if (hook.Configure) {
    // The plug-in gets a C argument vector; the strings stay ours.
    std::vector<std::string> copies(Arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (hook.Configure(&hook.Context, static_cast<int>(Arguments.size()), argv.data()) != 0) {
      LogHookError("Failed to Configure " + path);
      return kHookConfigureFailed;
    }
  }
  FHooks.push_back(hook);
  return kHookAdded;
}

void TFrameHookChain::Process(TrevaloHookPicture& Picture, int PixelFormat, int Width, int Height,
                              int64_t PtsUs) const {
  for (const THook& hook : FHooks) hook.Process(hook.Context, &Picture, PixelFormat, Width, Height, PtsUs);
}

void TFrameHookChain::Close() {
  for (const THook& hook : FHooks)
    if (hook.Release) hook.Release(hook.Context);
  FHooks.clear();
}

std::vector<std::string> SplitHookArguments(const std::string& Value) {
  const char* separators = Value.find('|') != std::string::npos ? "|" : " ";
  std::vector<std::string> arguments;
  size_t at = 0;
  while (at < Value.size() && arguments.size() < kMaxHookArguments) {
    const size_t start = Value.find_first_not_of(separators, at);
    if (start == std::string::npos) break;
    const size_t end = Value.find_first_of(separators, start);
    arguments.push_back(Value.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? Value.size() : end;
  }
  return arguments;
}

}  // namespace trevalo
