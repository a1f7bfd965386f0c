// Run-time loading of the FFmpeg libraries and binding of their functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

namespace trevalo {

enum class TLibraryKind { lkAVCodec, lkAVFilter, lkAVFormat, lkAVUtil, lkSwScale, lkSwResample };
inline constexpr int kLibraryKindCount = 6;

// A set of library kinds.
class TLibraryKinds {
 public:
  constexpr TLibraryKinds() = default;
  constexpr TLibraryKinds(std::initializer_list<TLibraryKind> Kinds) {
    for (auto k : Kinds) FBits |= Bit(k);
  }
  constexpr bool Contains(TLibraryKind Kind) const { return (FBits & Bit(Kind)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }

 private:
  static constexpr uint32_t Bit(TLibraryKind Kind) { return 1u << static_cast<int>(Kind); }
  uint32_t FBits = 0;
};

// What the engine needs: every kind.
inline constexpr TLibraryKinds kRequiredLibraries{
    TLibraryKind::lkAVCodec, TLibraryKind::lkAVFilter, TLibraryKind::lkAVFormat,
    TLibraryKind::lkAVUtil,  TLibraryKind::lkSwScale,  TLibraryKind::lkSwResample};

class TFFmpegLoader {
 public:
  // The process-wide loader.
  static TFFmpegLoader& Instance();

  void SetLibPath(const std::string& Folder);
  std::string LibPath() const;

  // "lib<base>.so.<major>", or the override when one is set.
  std::string FileNameOf(TLibraryKind Kind) const;
  void SetFileNameOverride(TLibraryKind Kind, const std::string& FileName);

  // Loads and binds; a library that cannot be loaded, or lacks a function,
  // raises FFmpegException naming it. A set is loaded whole or not at all.
  void Load(TLibraryKind Kind);
  void Load(TLibraryKinds Kinds);
  bool Loaded(TLibraryKind Kind) const;
  bool AllLoaded(TLibraryKinds Kinds) const;
  void Unload(TLibraryKind Kind);
  void Unload(TLibraryKinds Kinds);

 private:
  TFFmpegLoader() = default;
  struct TStatus {
    std::string FileNameOverride;
    void* Handle = nullptr;
    bool Bound = false;
  };
  void* OpenModule(const std::string& Folder, const std::string& Name);
  // The operations with FMutex held.
  std::string FileNameOfLocked(TLibraryKind Kind) const;
  void LoadLocked(TLibraryKind Kind);
  void UnloadLocked(TLibraryKind Kind);
  TStatus FStatus[kLibraryKindCount];
  std::string FLibPath;
  mutable std::mutex FMutex;
};

// True when every library the engine needs is loaded and bound.
bool RequiredLibrariesLoaded();

// Held around every codec open and close and every stream probe: the libraries'
// open and close are not safe to run concurrently. No holder takes it again:
// the probes that freeing a session's files closes under it are the ones that
// borrow the session's inputs, and those never open a decoder.
std::mutex& CodecLock();

// Holds the codec lock for a scope. No holder waits for another thread while
// it holds the lock (workers hand their notices over as queued copies).
class TCodecLockGuard {
 public:
  TCodecLockGuard();
  ~TCodecLockGuard();
  TCodecLockGuard(const TCodecLockGuard&) = delete;
  TCodecLockGuard& operator=(const TCodecLockGuard&) = delete;
};

}  // namespace trevalo
