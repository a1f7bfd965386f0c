/*
 * Carries the FFmpeg libraries' log output into the engine's logger. Each callback piece is first
 * offered to this thread's innermost TLibraryErrorCapture, then filtered by the logger's library
 * level, then joined with earlier pieces of the same thread until whole lines form, prefixing each
 * line with its context. Finished lines are routed by a context-to-route map, keyed by the
 * context, its parent or its filter graph, and fall back to the calling thread's current route.
 * Two mutexes guard the two shared maps, while the capture stack is thread_local and needs no
 * lock.
 */
#include "ffmpeg/LibraryLog.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegApi.h"

namespace trevalo {
namespace {

// Library output that has not reached a line end yet, per thread.
std::mutex gPendingMutex;
// Keyed by CurrentThreadId so that pieces written by different threads never mix; every access
// holds gPendingMutex.
std::map<uint32_t, std::string>& PendingLines() {
  static std::map<uint32_t, std::string> lines;
  return lines;
}

// Size of the per-call formatting buffers; vsnprintf truncates any longer text to fit.
constexpr size_t kLibraryLineBuffer = 2048;

// The library may be unloaded again: then its level cannot be set.
bool SetLibraryLevel(int LibraryLevel) {
  // The logger calls this through the setter installed by InstallLibraryLogHook; false tells it
  // that the level was not applied.
  if (!ff::av_log_set_level) return false;
  ff::av_log_set_level(LibraryLevel);
  return true;
}

// The log contexts of running conversions.
std::mutex gContextMutex;
// Keyed by the context's address; every access holds gContextMutex.
std::map<const void*, TLogRoute>& ContextRoutes() {
  static std::map<const void*, TLogRoute> routes;
  return routes;
}

// The innermost capture of this thread, if any.
thread_local TLibraryErrorCapture* tCapture = nullptr;

}  // namespace

// Pushes this object onto the thread's capture stack; the destructor restores FOuter, so nested
// captures must end in the reverse order of their creation.
TLibraryErrorCapture::TLibraryErrorCapture(bool Silence) : FOuter(tCapture), FSilence(Silence) { tCapture = this; }

TLibraryErrorCapture::~TLibraryErrorCapture() { tCapture = FOuter; }

// Pieces pile up in FPending until a line end arrives; each complete line loses trailing CR and
// spaces, and empty lines are dropped. Example: Add("bad ") then Add("value\r\n") records one
// message, "bad value".
void TLibraryErrorCapture::Add(const std::string& Piece) {
  FPending += Piece;
  for (size_t lf = FPending.find('\n'); lf != std::string::npos; lf = FPending.find('\n')) {
    std::string line = FPending.substr(0, lf);
    FPending.erase(0, lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) FMessages.push_back(line);
  }
}

// A piece still waiting for its line end is appended last, so it is not lost. Example: messages
// "a" and "b" with pending "c" give "a; b; c".
std::string TLibraryErrorCapture::Text() const {
  std::string text;
  for (const auto& message : FMessages) text += (text.empty() ? "" : "; ") + message;
  if (!FPending.empty()) text += (text.empty() ? "" : "; ") + FPending;
  return text;
}

// A null context or an empty route is ignored; registering a context again overwrites its route.
void RegisterLogContext(const void* Context, const TLogRoute& Route) {
  if (!Context || !Route) return;
  std::lock_guard lock(gContextMutex);
  ContextRoutes()[Context] = Route;
}

// Drops every entry whose route has this Sender, whichever thread registered it.
void ForgetLogContexts(const void* Sender) {
  std::lock_guard lock(gContextMutex);
  std::erase_if(ContextRoutes(), [&](const auto& entry) { return entry.second.Sender == Sender; });
}

TLogRoute LogContextRoute(void* Context) {
  if (!Context) return {};
  // The context itself, then the context it logs for (a resampler's or an
  // option evaluator's parent), then a filter's graph.
  void* candidates[3] = {Context, nullptr, nullptr};
  // Relies on the library's convention that a log context begins with a pointer to its AVClass; a
  // positive parent_log_context_offset is the byte offset of a field holding the parent context.
  const AVClass* avClass = *static_cast<AVClass**>(Context);
  if (avClass && avClass->parent_log_context_offset > 0)
    candidates[1] = *reinterpret_cast<void**>(static_cast<char*>(Context) + avClass->parent_log_context_offset);
  if (avClass && avClass->category == AV_CLASS_CATEGORY_FILTER)
    candidates[2] = static_cast<AVFilterContext*>(Context)->graph;
  std::lock_guard lock(gContextMutex);
  // The candidates are tried in order, so the context's own registration wins over its parent's,
  // and the parent's over the graph's.
  for (void* candidate : candidates) {
    if (!candidate) continue;
    const auto it = ContextRoutes().find(candidate);
    if (it != ContextRoutes().end()) return it->second;
  }
  return {};
}

void InstallLibraryLogHook() {
  // Both slots must be bound before the hook is installed; the level setter is then handed to the
  // logger so that its level changes reach the library.
  TRV_ASSERT(ff::av_log_set_callback != nullptr, "", "FFmpegLogger");
  TRV_ASSERT(ff::av_log_set_level != nullptr, "", "FFmpegLogger");
  ff::av_log_set_callback(&LibraryLogCallback);
  TFFLogger::SetLibraryLevelSetter(&SetLibraryLevel);
}

void LibraryLogCallback(void* Context, int Level, const char* Fmt, va_list Args) {
  // Only error level and more severe messages (lower values) are captured, whatever the logger's
  // level. Formatting from a va_copy leaves Args usable for the second formatting below.
  if (tCapture && Level <= AV_LOG_ERROR) {
    char piece[kLibraryLineBuffer];
    va_list copy;
    va_copy(copy, Args);
    std::vsnprintf(piece, sizeof piece, Fmt, copy);
    va_end(copy);
    tCapture->Add(piece);
  }
  // A silencing capture still collects above; only the delivery to the log is skipped.
  if (tCapture && tCapture->Silences()) return;
  // Higher library levels are less severe, so anything above the logger's level is dropped.
  if (Level > TFFLogger::LibraryLevel()) return;
  const uint32_t threadId = CurrentThreadId();

  std::vector<std::string> lines;
  {
    std::lock_guard lock(gPendingMutex);
    std::string& pending = PendingLines()[threadId];
    char buffer[kLibraryLineBuffer];
    size_t used = 0;
    // The prefix is written only when no piece is pending, that is at the start of a line, so
    // continuation pieces are not prefixed again.
    if (Context && pending.empty()) {
      // The context starts with a pointer to its class, which names the item.
      const AVClass* avClass = *static_cast<AVClass**>(Context);
      const char* name = (avClass && avClass->item_name) ? avClass->item_name(Context) : "";
      const int n = std::snprintf(buffer, sizeof buffer, "[%s @ %p]", name ? name : "", Context);
      // snprintf returns the length it wanted to write; clamping keeps the text's start inside the
      // buffer. Example: n = 3000 gives used = 2047, which leaves room only for the terminator.
      used = n > 0 ? std::min(static_cast<size_t>(n), sizeof buffer - 1) : 0;
    }
    va_list copy;
    va_copy(copy, Args);
    std::vsnprintf(buffer + used, sizeof buffer - used, Fmt, copy);
    va_end(copy);
    pending += buffer;
    for (size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
      lines.push_back(pending.substr(0, lf));
      pending.erase(0, lf + 1);
    }
  }
  // No line was completed; the text stays pending for this thread's next call.
  if (lines.empty()) return;

  // Without a logger the finished lines, already removed from the pending text, are dropped.
  TFFLogger* logger = TFFLogger::Existing();
  if (!logger) return;
  // The conversion the context belongs to; a context seen on a converting
  // thread is that conversion's from now on.
  TLogRoute route = LogContextRoute(Context);
  // Learning the context here makes later lines from the library's own threads with the same
  // context take this conversion's route.
  if (!route) {
    route = CurrentLogRoute();
    if (route && Context) RegisterLogContext(Context, route);
  }
  // Lines with no route are delivered with the logger itself as their sender.
  const void* sender = route.Sender ? route.Sender : logger;
  const TLogLevel level = LogLevelFromLibrary(Level);
  for (const auto& line : lines) logger->DeliverLine(sender, threadId, level, line, route);
}

}  // namespace trevalo
