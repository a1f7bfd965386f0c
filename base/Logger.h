// The single log sink of the engine: engine messages and, through the library
// binding's callback, the FFmpeg libraries' own output, filtered by level and
// handed to the application's OnLog handler. A line of a conversion travels
// with the other notices of its engine: the worker queues a copy and the
// front end delivers it on its own thread.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/NoticeQueue.h"

namespace trevalo {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// The levels' names in the order of TLogLevel, as log level options take them.
inline constexpr std::array<std::string_view, 8> kLogLevelNames = {"quiet", "panic",   "fatal", "error",
                                                                   "warning", "info", "verbose", "debug"};
// The level a name stands for (compared ignoring case), or none.
std::optional<TLogLevel> LogLevelByName(std::string_view Name);

// (Sender, AThreadID, ALogLevel, ALogMsg)
using TLogEvent =
    std::function<void(const void* Sender, uint32_t AThreadID, TLogLevel ALogLevel, const std::string& ALogMsg)>;

// Conversions between TLogLevel and the library's numeric levels.
int LogLevelToLibrary(TLogLevel Level);
TLogLevel LogLevelFromLibrary(int LibraryLevel);

// The calling thread's system id.
uint32_t CurrentThreadId();

// Where the lines of one conversion go: the notice queue of its engine, and
// the session that the lines are about (the Sender the handler receives for
// the libraries' own lines of that conversion).
struct TLogRoute {
  TNoticeQueue* Queue = nullptr;  // owned by the engine, which outlives its workers
  const void* Sender = nullptr;
  explicit operator bool() const { return Queue != nullptr; }
};

// Routes the lines logged on the calling thread while it lives: a thread that
// converts for an engine opens one for its whole body.
class TLogRouteScope {
 public:
  explicit TLogRouteScope(const TLogRoute& Route);
  ~TLogRouteScope();
  TLogRouteScope(const TLogRouteScope&) = delete;
  TLogRouteScope& operator=(const TLogRouteScope&) = delete;

 private:
  TLogRoute FOuter;
};

// The route of the calling thread (empty when it converts for nobody).
TLogRoute CurrentLogRoute();

class TFFLogger {
 public:
  // Only one logger may exist at a time; a second one is an assertion failure.
  TFFLogger();
  ~TFFLogger();
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  // The instance; created (without owner) on first use when the program made none.
  static TFFLogger& Get();

  TLogLevel LogLevel() const;
  void SetLogLevel(TLogLevel Level);
  // Level by name ("quiet" ... "debug", any case) or a decimal library level.
  // Raises FFmpegException for anything else.
  void SetLevelByName(const std::string& Text);

  // True: a line of a conversion is queued with its engine's notices and
  // reaches OnLog on the thread that delivers them; a line that belongs to no
  // conversion, or that is logged on the delivering thread itself, reaches
  // OnLog at once. False: every line reaches OnLog on the thread that logs it.
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool Value);

  void SetOnLog(TLogEvent Handler);
  bool HasHandler() const;

  void Log(const void* Sender, TLogLevel Level, const std::string& Message);
  void LogFmt(const void* Sender, TLogLevel Level, const char* Fmt, ...) __attribute__((format(printf, 4, 5)));

  // Hands one whole line to the handler as it stands, without the level
  // filter: the library's own output is filtered by the library level.
  // Route: the conversion the line belongs to (empty: the calling thread's).
  void DeliverLine(const void* Sender, uint32_t ThreadId, TLogLevel Level, const std::string& Message,
                   TLogRoute Route = {});

  // The instance if one exists, without making one.
  static TFFLogger* Existing();

  // The library's own level follows the logger's. The library binding installs
  // the setter once the library is bound (and a null one when it goes); the
  // setter returns false when the library cannot take the level now.
  using TLibraryLevelSetter = bool (*)(int LibraryLevel);
  static void SetLibraryLevelSetter(TLibraryLevelSetter Setter);
  // The library level last applied (the library's default before any).
  static int LibraryLevel();

 private:
  bool Accepts(TLogLevel Level) const;
  void ApplyLevel();
  // Calls the handler if it is still the one of Generation.
  void DeliverNow(uint64_t Generation, const void* Sender, uint32_t ThreadId, TLogLevel Level,
                  const std::string& Message);

  mutable std::mutex FMutex;
  TLogLevel FLogLevel;
  bool FTriggerEventInMainThread = true;
  std::shared_ptr<const TLogEvent> FOnLog;
  uint64_t FGeneration = 0;  // of the handler: lines queued for an older one are dropped
};

}  // namespace trevalo
