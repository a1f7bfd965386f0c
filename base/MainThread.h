// The main-thread call: a worker hands a routine to the process's main thread
// and waits until it has run. The main thread serves the queue from its event
// loop (a Qt program installs a notifier that wakes the loop) or from the
// engine's own waits, which serve it in 20 ms slices.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace trevalo {

// The thread that runs the windows; by default the thread that started the process.
void SetMainThread();
bool IsMainThread();

// Runs Fn in the main thread and waits for it; calls it directly when already
// there. An exception thrown by Fn is rethrown in the caller.
void RunInMainThread(const std::function<void()>& Fn);

// Runs every queued call (main thread only). Returns whether any ran.
bool ServeMainThreadCalls();

// Called from any thread each time a call is queued; a Qt program posts a
// queued event that calls ServeMainThreadCalls.
void SetMainThreadNotifier(std::function<void()> Notify);

// Called by the engine's waits on the main thread to process pending window
// messages (a Qt program passes a processEvents call).
void SetMessagePump(std::function<void()> Pump);

// Serves queued calls and, when set, the message pump (main thread only).
void ServeWhileWaiting();

// A manual-reset event.
class TEvent {
 public:
  explicit TEvent(bool Signalled) : FSignalled(Signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to Milliseconds (negative: without limit). True when signalled.
  bool WaitFor(int Milliseconds);

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FSignalled;
};

// Waits until Event is signalled; on the main thread the wait runs in 20 ms
// slices and serves queued main-thread calls and the message pump in between.
void WaitServing(TEvent& Event);

inline constexpr int kWaitSliceMs = 20;

}  // namespace trevalo
