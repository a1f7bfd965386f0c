/*
 * Binds the function pointers declared in namespace ff to the symbols of the FFmpeg shared
 * libraries, opened at run time. One X-macro list per library both defines the typed pointers and
 * builds a table of slots (name, address, size), so the two cannot drift apart. LoadLocked opens
 * the module, then BindSlots fills its table by symbol lookup, and UnloadLocked zeroes the table
 * and closes the handle. The single loader keeps each kind's override, handle and bound flag under
 * FMutex; public methods lock and call the Locked variants, which must never lock again. A
 * separate static mutex serializes codec work through TCodecLockGuard.
 */
#include "ffmpeg/FFmpegLoader.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryLog.h"

// The slots: one pointer per bound function, null until bound.
namespace ff {
// Each slot has the exact pointer type of the function declared in the headers, so calls through
// ff::name are checked against those declarations.
#define TRV_DEFINE_SLOT(name) decltype(&::name) name = nullptr;
TRV_AVUTIL_FUNCTIONS(TRV_DEFINE_SLOT)
TRV_AVCODEC_FUNCTIONS(TRV_DEFINE_SLOT)
TRV_AVFORMAT_FUNCTIONS(TRV_DEFINE_SLOT)
TRV_AVFILTER_FUNCTIONS(TRV_DEFINE_SLOT)
TRV_SWSCALE_FUNCTIONS(TRV_DEFINE_SLOT)
TRV_SWRESAMPLE_FUNCTIONS(TRV_DEFINE_SLOT)
#undef TRV_DEFINE_SLOT
}  // namespace ff

namespace trevalo {
namespace {

struct TSlot {
  const char* Name;
  void* Address;  // address of the function pointer
  size_t Size;
};

// Address and Size let one loop clear or fill any slot without knowing its type.
#define TRV_SLOT_ENTRY(name) TSlot{#name, static_cast<void*>(&ff::name), sizeof(ff::name)},
const std::vector<TSlot> kAVUtilSlots{TRV_AVUTIL_FUNCTIONS(TRV_SLOT_ENTRY)};
const std::vector<TSlot> kAVCodecSlots{TRV_AVCODEC_FUNCTIONS(TRV_SLOT_ENTRY)};
const std::vector<TSlot> kAVFormatSlots{TRV_AVFORMAT_FUNCTIONS(TRV_SLOT_ENTRY)};
const std::vector<TSlot> kAVFilterSlots{TRV_AVFILTER_FUNCTIONS(TRV_SLOT_ENTRY)};
const std::vector<TSlot> kSwScaleSlots{TRV_SWSCALE_FUNCTIONS(TRV_SLOT_ENTRY)};
const std::vector<TSlot> kSwResampleSlots{TRV_SWRESAMPLE_FUNCTIONS(TRV_SLOT_ENTRY)};
#undef TRV_SLOT_ENTRY

struct TLibraryItem {
  const char* BaseName;
  int Version;  // the major version of the headers we were built with
  const std::vector<TSlot>* Slots;
};

// Item indexes this array by the enum's value, so the order must match TLibraryKind: for example,
// lkAVUtil is 3 and selects "avutil".
const TLibraryItem kLibraries[kLibraryKindCount] = {
    {"avcodec", LIBAVCODEC_VERSION_MAJOR, &kAVCodecSlots},
    {"avfilter", LIBAVFILTER_VERSION_MAJOR, &kAVFilterSlots},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR, &kAVFormatSlots},
    {"avutil", LIBAVUTIL_VERSION_MAJOR, &kAVUtilSlots},
    {"swscale", LIBSWSCALE_VERSION_MAJOR, &kSwScaleSlots},
    {"swresample", LIBSWRESAMPLE_VERSION_MAJOR, &kSwResampleSlots},
};

const TLibraryItem& Item(TLibraryKind Kind) { return kLibraries[static_cast<int>(Kind)]; }

void ClearSlots(const std::vector<TSlot>& Slots) {
  for (const auto& slot : Slots) std::memset(slot.Address, 0, slot.Size);
}

// Fills every slot or raises naming the first function the module lacks.
void BindSlots(const std::vector<TSlot>& Slots, void* Handle, const std::string& FileName) {
  for (const auto& slot : Slots) {
    // Resets the pending error, so that the dlerror call after a null result describes this lookup
    // and not an earlier one.
    dlerror();
    void* address = dlsym(Handle, slot.Name);
    if (!address) {
      const char* why = dlerror();
      throw FFmpegException(
          Format("Load function %s@%s error: %s", slot.Name, FileName.c_str(), why ? why : "symbol not found"));
    }
    // Copies the pointer's bytes into the typed slot rather than casting an object pointer to a
    // function pointer.
    std::memcpy(slot.Address, &address, slot.Size);
  }
}

std::string WithTrailingDelimiter(const std::string& Folder) {
  // An empty folder stays empty, which makes OpenModule use only the system search; "/usr/lib"
  // becomes "/usr/lib/".
  if (Folder.empty() || Folder.back() == '/') return Folder;
  return Folder + '/';
}

}  // namespace

TFFmpegLoader& TFFmpegLoader::Instance() {
  static TFFmpegLoader loader;
  return loader;
}

void TFFmpegLoader::SetLibPath(const std::string& Folder) {
  std::lock_guard lock(FMutex);
  FLibPath = Folder;
}

std::string TFFmpegLoader::LibPath() const {
  std::lock_guard lock(FMutex);
  return FLibPath;
}

std::string TFFmpegLoader::FileNameOf(TLibraryKind Kind) const {
  std::lock_guard lock(FMutex);
  return FileNameOfLocked(Kind);
}

std::string TFFmpegLoader::FileNameOfLocked(TLibraryKind Kind) const {
  const auto& status = FStatus[static_cast<int>(Kind)];
  if (!status.FileNameOverride.empty()) return status.FileNameOverride;
  const auto& item = Item(Kind);
  std::string name = std::string("lib") + item.BaseName + ".so";
  // For example, avcodec built with major 60 yields "libavcodec.so.60".
  if (item.Version >= 0) name += "." + std::to_string(item.Version);
  return name;
}

void TFFmpegLoader::SetFileNameOverride(TLibraryKind Kind, const std::string& FileName) {
  std::lock_guard lock(FMutex);
  FStatus[static_cast<int>(Kind)].FileNameOverride = FileName;
}

// The named folder first; then the system loader's own search. Unloading
// releases our handle but never unmaps the code: the media libraries and their
// dependencies register exit handlers and thread-local destructors that must
// stay callable until the process ends.
void* TFFmpegLoader::OpenModule(const std::string& Folder, const std::string& Name) {
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  std::error_code ec;
  // The error_code overload never throws. When the file is not in the folder, the bare name goes
  // to the system loader's search. RTLD_NOW makes missing dependencies fail here rather than at a
  // first call.
  if (!Folder.empty() && std::filesystem::is_regular_file(Folder + Name, ec))
    return dlopen((Folder + Name).c_str(), kFlags);
  return dlopen(Name.c_str(), kFlags);
}

void TFFmpegLoader::Load(TLibraryKind Kind) {
  std::lock_guard lock(FMutex);
  LoadLocked(Kind);
}

void TFFmpegLoader::LoadLocked(TLibraryKind Kind) {
  auto& status = FStatus[static_cast<int>(Kind)];
  const std::string fileName = FileNameOfLocked(Kind);
  if (!status.Handle) {
    const std::filesystem::path path(fileName);
    // An override that carries a folder, such as "/opt/ff/libavcodec.so.60", takes precedence over
    // FLibPath; a bare override or the default name uses FLibPath.
    std::string folder = path.has_parent_path() ? WithTrailingDelimiter(path.parent_path().string()) : "";
    if (folder.empty()) folder = WithTrailingDelimiter(FLibPath);
    const std::string name = path.filename().string();
    void* handle = OpenModule(folder, name);
    if (!handle) {
      const char* why = dlerror();
      throw FFmpegException(
          Format("Load library %s error: %s", (folder + name).c_str(), why ? why : "unknown error"));
    }
    status.Handle = handle;
  }
  if (!status.Bound) {
    try {
      BindSlots(*Item(Kind).Slots, status.Handle, fileName);
    } catch (...) {
      // Closes the handle, so the next Load opens the file afresh, and Loaded stays false.
      UnloadLocked(Kind);
      throw;
    }
    status.Bound = true;
  }
  // Both run on every successful call, also when the library was loaded before.
  if (Kind == TLibraryKind::lkAVUtil) InstallLibraryLogHook();
}

void TFFmpegLoader::Load(TLibraryKinds Kinds) {
  TRV_ASSERT(!Kinds.Empty(), "", "FFmpegLoader");
  std::lock_guard lock(FMutex);
  try {
    for (int i = 0; i < kLibraryKindCount; ++i) {
      const auto kind = static_cast<TLibraryKind>(i);
      if (Kinds.Contains(kind)) LoadLocked(kind);
    }
  } catch (...) {
    for (int i = 0; i < kLibraryKindCount; ++i)
      if (Kinds.Contains(static_cast<TLibraryKind>(i))) UnloadLocked(static_cast<TLibraryKind>(i));
    throw;
  }
}

bool TFFmpegLoader::Loaded(TLibraryKind Kind) const {
  std::lock_guard lock(FMutex);
  const auto& status = FStatus[static_cast<int>(Kind)];
  return status.Handle && status.Bound;
}

bool TFFmpegLoader::AllLoaded(TLibraryKinds Kinds) const {
  TRV_ASSERT(!Kinds.Empty(), "", "FFmpegLoader");
  // Loaded locks once for each kind, so the result is not a single snapshot taken under one lock.
  for (int i = 0; i < kLibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (Kinds.Contains(kind) && !Loaded(kind)) return false;
  }
  return true;
}

void TFFmpegLoader::Unload(TLibraryKind Kind) {
  std::lock_guard lock(FMutex);
  UnloadLocked(Kind);
}

void TFFmpegLoader::UnloadLocked(TLibraryKind Kind) {
  auto& status = FStatus[static_cast<int>(Kind)];
  if (status.Bound) {
    ClearSlots(*Item(Kind).Slots);
    status.Bound = false;
  }
  if (status.Handle) {
    // Because of RTLD_NODELETE the code stays mapped; only the handle is released.
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
}

void TFFmpegLoader::Unload(TLibraryKinds Kinds) {
  TRV_ASSERT(!Kinds.Empty(), "", "FFmpegLoader");
  for (int i = 0; i < kLibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (Kinds.Contains(kind)) Unload(kind);
  }
}

bool RequiredLibrariesLoaded() { return TFFmpegLoader::Instance().AllLoaded(kRequiredLibraries); }

std::mutex& CodecLock() {
  // A function-local static is constructed on first use, so it is ready even for callers that run
  // during static initialization.
  static std::mutex lock;
  return lock;
}

// std::mutex is not recursive, so a thread that holds a guard must not construct a second one.
TCodecLockGuard::TCodecLockGuard() { CodecLock().lock(); }

TCodecLockGuard::~TCodecLockGuard() { CodecLock().unlock(); }

}  // namespace trevalo
