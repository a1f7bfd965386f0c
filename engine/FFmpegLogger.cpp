/*
 * Carries log messages of the engine and of the FFmpeg library to one handler set on a single
 * TFFLogger. The engine calls Log or LogFmt. The library reaches LibraryCallback once InstallHook
 * has registered it, and that callback gathers text pieces per thread until a line end. Both paths
 * filter by level and meet in Deliver. The logger's level is kept under its mutex and copied into
 * gLibraryLevel and the library, so the callback can filter without locking the logger.
 */
#include "engine/FFmpegLogger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "engine/Exceptions.h"
#include "engine/FFmpegApi.h"
#include "engine/MainThread.h"

namespace trevalo {
namespace {

// The library's current level; equals LogLevel() once the library is bound.
std::atomic<int> gLibraryLevel{32};

// The logger instance and the one made on demand when the program made none.
std::mutex gInstanceMutex;
TFFLogger* gInstance = nullptr;
std::unique_ptr<TFFLogger> gOwnedInstance;

// Library output that has not reached a line end yet, per thread.
std::mutex gPendingMutex;
// Keyed by the system thread id; each entry holds what that thread wrote since its last line end,
// read and changed only under gPendingMutex.
std::map<uint32_t, std::string>& PendingLines() {
  static std::map<uint32_t, std::string> lines;
  return lines;
}

constexpr size_t kLibraryLineBuffer = 2048;

}  // namespace

int LogLevelToLibrary(TLogLevel Level) { return (static_cast<int>(Level) - 1) * 8; }

TLogLevel LogLevelFromLibrary(int LibraryLevel) {
  // Integer division truncates toward zero, so values between steps fall to the lower ordinal: 20
  // gives 20 / 8 + 1 = 3, which maps back to 16; -16 gives -1, clamped to 0; values past the debug
  // step are clamped to llDebug.
  const int ordinal = std::clamp(LibraryLevel / 8 + 1, 0, static_cast<int>(llDebug));
  return static_cast<TLogLevel>(ordinal);
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

TFFLogger::TFFLogger() : FLogLevel(LogLevelFromLibrary(gLibraryLevel.load())) {
  std::lock_guard lock(gInstanceMutex);
  TRV_ASSERT(gInstance == nullptr, "Allow creating only one instance of TFFLogger.", "FFmpegLogger");
  gInstance = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard lock(gInstanceMutex);
  if (gInstance == this) gInstance = nullptr;
}

// The constructor takes gInstanceMutex and registers itself, so the new logger is made outside the
// lock, since the mutex is not recursive. It is then reached through gInstance while
// gOwnedInstance keeps it alive.
TFFLogger& TFFLogger::Get() {
  {
    std::lock_guard lock(gInstanceMutex);
    if (gInstance) return *gInstance;
  }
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
  // ApplyLevel reads LogLevel, which locks FMutex again, so it runs only after the lock is
  // released, and only on a real change.
  if (changed) ApplyLevel();
}

void TFFLogger::ApplyLevel() {
  if (!ff::av_log_set_level) return;
  const int level = LogLevelToLibrary(LogLevel());
  gLibraryLevel = level;
  ff::av_log_set_level(level);
}

void TFFLogger::SetLevelByName(const std::string& Text) {
  static const std::pair<const char*, int> kNames[] = {
      {"quiet", -8}, {"panic", 0}, {"fatal", 8}, {"error", 16},
      {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  std::string lower = Text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [name, level] : kNames) {
    if (lower == name) {
      SetLogLevel(LogLevelFromLibrary(level));
      return;
    }
  }
  // Any other text must be an integer in full: "24" is taken, while "24x" stops with used 2 of 3.
  // An empty or out-of-range text makes stoi throw, leaving used 0.
  size_t used = 0;
  int level = 0;
  try {
    level = std::stoi(Text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != Text.size()) throw std::invalid_argument("'" + Text + "' is not a valid integer value");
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
  std::lock_guard lock(FMutex);
  FOnLog = Handler ? std::make_shared<const TLogEvent>(std::move(Handler)) : nullptr;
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
  Deliver(Sender, CurrentThreadId(), Level, Message);
}

void TFFLogger::LogFmt(const void* Sender, TLogLevel Level, const char* Fmt, ...) {
  if (!HasHandler() || !Accepts(Level)) return;
  va_list args;
  va_start(args, Fmt);
  char buffer[kLibraryLineBuffer];
  std::vsnprintf(buffer, sizeof buffer, Fmt, args);
  va_end(args);
  Deliver(Sender, CurrentThreadId(), Level, buffer);
}

// Copies the handler pointer under the lock and calls it outside, so a handler may call back into
// the logger, and one replaced meanwhile lives until this call returns; callers have already
// filtered by level.
void TFFLogger::Deliver(const void* Sender, uint32_t ThreadId, TLogLevel Level, const std::string& Message) {
  std::shared_ptr<const TLogEvent> handler;
  bool inMainThread;
  {
    std::lock_guard lock(FMutex);
    handler = FOnLog;
    inMainThread = FTriggerEventInMainThread;
  }
  if (!handler) return;
  if (inMainThread)
    RunInMainThread([&] { (*handler)(Sender, ThreadId, Level, Message); });
  else
    (*handler)(Sender, ThreadId, Level, Message);
}

void TFFLogger::InstallHook() {
  TRV_ASSERT(ff::av_log_set_callback != nullptr, "", "FFmpegLogger");
  TRV_ASSERT(ff::av_log_set_level != nullptr, "", "FFmpegLogger");
  ff::av_log_set_callback(&TFFLogger::LibraryCallback);
  TFFLogger& logger = Get();
  const int level = LogLevelToLibrary(logger.LogLevel());
  gLibraryLevel = level;
  ff::av_log_set_level(level);
}

void TFFLogger::LibraryCallback(void* Context, int Level, const char* Fmt, va_list Args) {
  if (Level > gLibraryLevel.load()) return;
  const uint32_t threadId = CurrentThreadId();

  std::vector<std::string> lines;
  {
    std::lock_guard lock(gPendingMutex);
    std::string& pending = PendingLines()[threadId];
    char buffer[kLibraryLineBuffer];
    size_t used = 0;
    // The prefix goes only at the start of a line; a piece that continues a pending line is
    // appended as it is.
    if (Context && pending.empty()) {
      // The context starts with a pointer to its class, which names the item.
      const AVClass* avClass = *static_cast<AVClass**>(Context);
      const char* name = (avClass && avClass->item_name) ? avClass->item_name(Context) : "";
      const int n = std::snprintf(buffer, sizeof buffer, "[%s @ %p]", name ? name : "", Context);
      // snprintf returns the length it would have written, so it is clamped to keep the message's
      // start inside the buffer.
      used = n > 0 ? std::min(static_cast<size_t>(n), sizeof buffer - 1) : 0;
    }
    va_list copy;
    va_copy(copy, Args);
    std::vsnprintf(buffer + used, sizeof buffer - used, Fmt, copy);
    va_end(copy);
    pending += buffer;
    // Each complete line is taken out and the tail stays pending: pending "ab" plus "c\nd" yields
    // the line "abc" and leaves "d".
    for (size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
      lines.push_back(pending.substr(0, lf));
      pending.erase(0, lf + 1);
    }
  }
  // Handlers run after gPendingMutex is released, so a handler that logs through the library again
  // does not block on it.
  if (lines.empty()) return;

  TFFLogger* logger;
  {
    std::lock_guard lock(gInstanceMutex);
    logger = gInstance;
  }
  if (!logger) return;
  const TLogLevel level = LogLevelFromLibrary(Level);
  for (const auto& line : lines) logger->Deliver(logger, threadId, level, line);
}

}  // namespace trevalo
