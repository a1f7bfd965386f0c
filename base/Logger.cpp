/*
 * Keeps one process-wide TFFLogger. Log and LogFmt filter by level and call DeliverLine, which
 * either calls the handler at once or queues a copy on the thread's route for DeliverNow to run on
 * the client thread. A generation bumped by SetOnLog drops lines queued for a replaced handler.
 * The level is mirrored to the library through an installed setter, and gLibraryLevel keeps the
 * last level the library accepted.
 */
#include "base/Logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "base/Exceptions.h"
#include "base/Text.h"

namespace trevalo {
namespace {

// The library's current level; equals LogLevel() once the library is bound.
std::atomic<int> gLibraryLevel{32};
// Sets the library's own level; installed by the library binding.
std::atomic<TFFLogger::TLibraryLevelSetter> gLibraryLevelSetter{nullptr};

// The logger instance and the one made on demand when the program made none.
std::mutex gInstanceMutex;
TFFLogger* gInstance = nullptr;
std::unique_ptr<TFFLogger> gOwnedInstance;

constexpr size_t kLineBuffer = 2048;

// Empty by default, so a thread outside any TLogRouteScope has its lines delivered at once.
thread_local TLogRoute tRoute;

}  // namespace

// Saves the thread's previous route and restores it in the destructor, so scopes nest and the
// inner one wins until it ends.
TLogRouteScope::TLogRouteScope(const TLogRoute& Route) : FOuter(tRoute) { tRoute = Route; }

TLogRouteScope::~TLogRouteScope() { tRoute = FOuter; }

TLogRoute CurrentLogRoute() { return tRoute; }

// Eight library units per level with llPanic at 0: llQuiet gives -8, llError 16, llInfo 32,
// llDebug 48.
int LogLevelToLibrary(TLogLevel Level) { return (static_cast<int>(Level) - 1) * 8; }

TLogLevel LogLevelFromLibrary(int LibraryLevel) {
  // Inverse by truncating division, clamped to the enum: 32 gives 32/8+1 = 5 (llInfo), 20 gives 3
  // (llError), -8 gives 0 (llQuiet), 56 gives 8, clamped to llDebug.
  const int ordinal = std::clamp(LibraryLevel / 8 + 1, 0, static_cast<int>(llDebug));
  return static_cast<TLogLevel>(ordinal);
}

std::optional<TLogLevel> LogLevelByName(std::string_view Name) {
  const std::string lower = LowerCase(Name);
  for (size_t level = 0; level < kLogLevelNames.size(); ++level)
    if (lower == kLogLevelNames[level]) return static_cast<TLogLevel>(level);
  return std::nullopt;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

TFFLogger::TFFLogger() : FLogLevel(LogLevelFromLibrary(gLibraryLevel.load())) {
  std::lock_guard lock(gInstanceMutex);
  TRV_ASSERT(gInstance == nullptr, "Allow creating only one instance of TFFLogger.", "FFmpegLogger");
  gInstance = this;
}

TFFLogger::~TFFLogger() {
  {
    std::lock_guard lock(gInstanceMutex);
    if (gInstance == this) gInstance = nullptr;
  }
}

TFFLogger& TFFLogger::Get() {
  {
    std::lock_guard lock(gInstanceMutex);
    if (gInstance) return *gInstance;
  }
  // The lock is released first because the constructor takes gInstanceMutex itself; the new logger
  // registers itself in gInstance, and gOwnedInstance only keeps it alive.
  auto logger = std::make_unique<TFFLogger>();
  std::lock_guard lock(gInstanceMutex);
  gOwnedInstance = std::move(logger);
  return *gInstance;
}

TLogLevel TFFLogger::LogLevel() const {
  std::lock_guard lock(FMutex);
  return FLogLevel;
}

void TFFLogger::SetLogLevel(TLogLevel Level) {
  bool changed;
  {
    std::lock_guard lock(FMutex);
    changed = FLogLevel != Level;
    FLogLevel = Level;
  }
  if (changed) ApplyLevel();
}

void TFFLogger::ApplyLevel() {
  const TLibraryLevelSetter setter = gLibraryLevelSetter.load();
  const int level = LogLevelToLibrary(LogLevel());
  // gLibraryLevel changes only when a setter exists and accepts the level, so LibraryLevel reports
  // what the library took.
  if (setter && setter(level)) gLibraryLevel = level;
}

void TFFLogger::SetLibraryLevelSetter(TLibraryLevelSetter Setter) {
  gLibraryLevelSetter = Setter;
  if (!Setter) return;
  const int level = LogLevelToLibrary(Get().LogLevel());
  if (Setter(level)) gLibraryLevel = level;
}

int TFFLogger::LibraryLevel() { return gLibraryLevel.load(); }

TFFLogger* TFFLogger::Existing() {
  std::lock_guard lock(gInstanceMutex);
  return gInstance;
}

void TFFLogger::SetLevelByName(const std::string& Text) {
  if (const std::optional<TLogLevel> named = LogLevelByName(Text)) {
    SetLogLevel(*named);
    return;
  }
  size_t used = 0;
  int level = 0;
  try {
    level = std::stoi(Text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be a number: "24" gives llWarning, while "24x" stops after 2 of 3
  // characters, and empty or out-of-range text makes stoi throw; each of these raises
  // FFmpegException.
  if (used == 0 || used != Text.size()) throw FFmpegException("'" + Text + "' is not a valid integer value");
  SetLogLevel(LogLevelFromLibrary(level));
}

bool TFFLogger::TriggerEventInMainThread() const {
  std::lock_guard lock(FMutex);
  return FTriggerEventInMainThread;
}

void TFFLogger::SetTriggerEventInMainThread(bool Value) {
  std::lock_guard lock(FMutex);
  FTriggerEventInMainThread = Value;
}

void TFFLogger::SetOnLog(TLogEvent Handler) {
  {
    std::lock_guard lock(FMutex);
    FOnLog = Handler ? std::make_shared<const TLogEvent>(std::move(Handler)) : nullptr;
    // Lines still queued for the old handler are not for the new one.
    ++FGeneration;
  }
}

bool TFFLogger::HasHandler() const {
  std::lock_guard lock(FMutex);
  return FOnLog != nullptr;
}

bool TFFLogger::Accepts(TLogLevel Level) const {
  std::lock_guard lock(FMutex);
  // Status lines go out at llVerbose and must show at every level but quiet.
  return Level <= FLogLevel || (Level == llVerbose && FLogLevel != llQuiet);
}

void TFFLogger::Log(const void* Sender, TLogLevel Level, const std::string& Message) {
  if (!HasHandler() || !Accepts(Level)) return;
  DeliverLine(Sender, CurrentThreadId(), Level, Message);
}

void TFFLogger::LogFmt(const void* Sender, TLogLevel Level, const char* Fmt, ...) {
  if (!HasHandler() || !Accepts(Level)) return;
  va_list args;
  va_start(args, Fmt);
  char buffer[kLineBuffer];
  // vsnprintf cuts a longer line to 2047 characters and always terminates the buffer.
  std::vsnprintf(buffer, sizeof buffer, Fmt, args);
  va_end(args);
  DeliverLine(Sender, CurrentThreadId(), Level, buffer);
}

void TFFLogger::DeliverLine(const void* Sender, uint32_t ThreadId, TLogLevel Level, const std::string& Message,
                            TLogRoute Route) {
  if (!Route) Route = tRoute;
  uint64_t generation;
  bool queued;
  {
    std::lock_guard lock(FMutex);
    if (!FOnLog) return;
    generation = FGeneration;
    // The generation is taken now, so a line queued before SetOnLog replaces the handler is
    // dropped at delivery.
    queued = FTriggerEventInMainThread && Route;
  }
  // A line logged on the delivering thread itself (an engine operation called
  // by the front end) is about what that thread is doing now.
  if (queued && !Route.Queue->OnClientThread()) {
    // The lambda copies Message and holds this, so the logger must still exist when the queue runs
    // it.
    Route.Queue->Push([this, generation, Sender, ThreadId, Level, Message] {
      DeliverNow(generation, Sender, ThreadId, Level, Message);
    });
    return;
  }
  DeliverNow(generation, Sender, ThreadId, Level, Message);
}

void TFFLogger::DeliverNow(uint64_t Generation, const void* Sender, uint32_t ThreadId, TLogLevel Level,
                           const std::string& Message) {
  // The handler is copied under the lock and called outside it, so a handler that logs or calls
  // SetOnLog does not deadlock on FMutex.
  std::shared_ptr<const TLogEvent> handler;
  {
    std::lock_guard lock(FMutex);
    if (Generation != FGeneration) return;
    handler = FOnLog;
  }
  if (handler) (*handler)(Sender, ThreadId, Level, Message);
}

}  // namespace trevalo
