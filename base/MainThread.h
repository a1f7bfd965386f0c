// The main-thread call: a worker hands a routine to the process's main thread,
// either waiting until it has run (a call whose result it needs) or posting a
// copy and going on (a notice). The main thread serves the queue, first in
// first out, from its event loop (a Qt program installs a notifier that wakes
// the loop) or from the engine's own waits, which serve it in 20 ms slices.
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

// Queues Fn for the main thread and returns at once; on the main thread runs it
// directly. Owner names who posted it, so that it can take back what has not
// run yet. A call with a MergeKey (not null) replaces a call of the same owner
// and key that has not run yet: the older one is dropped and the new one goes
// to the end of the queue, so notices keep their order. An exception thrown by
// Fn is dropped.
void PostToMainThread(const void* Owner, std::function<void()> Fn, const void* MergeKey = nullptr);

// Drops every posted call of Owner that has not run yet. After it returns, none
// of them runs (one already running on the main thread may still finish).
void CancelMainThreadCalls(const void* Owner);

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
