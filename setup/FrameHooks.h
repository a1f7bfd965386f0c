// Frame-hook plug-ins: shared libraries that change each decoded picture of a
// conversion (option "vhook"). A session keeps its hooks in a chain; the
// libraries themselves are loaded once per process and never unloaded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/trevalo_hook.h"

namespace trevalo {

// Results of adding a hook.
inline constexpr int kHookAdded = 0;
inline constexpr int kHookLoadFailed = -1;        // the library cannot be loaded
inline constexpr int kHookEntryPointMissing = -2;  // or no arguments at all
inline constexpr int kHookNoMemory = -12;
inline constexpr int kHookConfigureFailed = -22;

// The plug-in libraries loaded so far, by the path they were named with.
// Thread-safe; a library stays loaded until the process ends.
class TPluginLibraries {
 public:
  static TPluginLibraries& Instance();
  // The module of the library at Path, loading it on first use; null with the
  // system's reason in Error when it cannot be loaded.
  void* Load(const std::string& Path, std::string& Error);

 private:
  TPluginLibraries() = default;
  std::mutex FMutex;
  std::map<std::string, void*> FModules;
};

// The hooks of one session, in the order they were added. Adding and closing
// happen while the session is set up or freed; Process runs on the thread
// that converts.
class TFrameHookChain {
 public:
  TFrameHookChain() = default;
  ~TFrameHookChain() { Close(); }
  TFrameHookChain(const TFrameHookChain&) = delete;
  TFrameHookChain& operator=(const TFrameHookChain&) = delete;

  // Arguments[0] is the library's path. Loads the library, looks up its entry
  // points, configures a new hook and appends it; the failures are logged
  // through the library log. One of the kHook results.
  int Add(const std::vector<std::string>& Arguments);
  // Hands the picture to every hook in turn.
  void Process(TrevaloHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t PtsUs) const;
  // Releases every hook; the chain is empty afterwards.
  void Close();
  bool Empty() const { return FHooks.empty(); }
  size_t Size() const { return FHooks.size(); }

 private:
  struct THook {
    TrevaloHookConfigureFn Configure = nullptr;
    TrevaloHookProcessFn Process = nullptr;
    TrevaloHookReleaseFn Release = nullptr;
    void* Context = nullptr;  // the plug-in's own, freed by its Release
  };
  std::vector<THook> FHooks;
};

// Splits a "vhook" value into arguments: at "|" when the value has one, else
// at blanks; empty pieces are dropped and at most 254 arguments are taken.
std::vector<std::string> SplitHookArguments(const std::string& Value);

}  // namespace trevalo
