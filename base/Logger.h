// The single log sink of the engine: engine messages and, through the library
// binding's callback, the FFmpeg libraries' own output, filtered by level and
// handed to the application's OnLog handler.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace trevalo {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// (Sender, AThreadID, ALogLevel, ALogMsg)
using TLogEvent =
    std::function<void(const void* Sender, uint32_t AThreadID, TLogLevel ALogLevel, const std::string& ALogMsg)>;

// Conversions between TLogLevel and the library's numeric levels.
int LogLevelToLibrary(TLogLevel Level);
TLogLevel LogLevelFromLibrary(int LibraryLevel);

// The calling thread's system id.
uint32_t CurrentThreadId();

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

  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool Value);

  void SetOnLog(TLogEvent Handler);
  bool HasHandler() const;

  void Log(const void* Sender, TLogLevel Level, const std::string& Message);
  void LogFmt(const void* Sender, TLogLevel Level, const char* Fmt, ...) __attribute__((format(printf, 4, 5)));

  // Hands one whole line to the handler as it stands, without the level
  // filter: the library's own output is filtered by the library level.
  void DeliverLine(const void* Sender, uint32_t ThreadId, TLogLevel Level, const std::string& Message);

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

  mutable std::mutex FMutex;
  TLogLevel FLogLevel;
  bool FTriggerEventInMainThread = true;
  std::shared_ptr<const TLogEvent> FOnLog;
};

}  // namespace trevalo
