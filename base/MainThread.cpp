/*
 * Keeps one process-wide queue for the main thread: RunInMainThread queues a pointer to a
 * stack-held TQueuedCall and blocks until ServeMainThreadCalls marks it done, while
 * PostToMainThread queues an owned copy and returns. Both run directly when already on the main
 * thread. The notifier wakes the event loop after each queueing, and WaitServing lets engine waits
 * serve the queue.
 */
#include "base/MainThread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <thread>

namespace trevalo {
namespace {

// A call whose poster waits for it.
struct TQueuedCall {
  // Points into the waiting caller's frame; valid only because that caller blocks until Done is
  // set.
  const std::function<void()>* Fn = nullptr;
  std::exception_ptr Error;
  bool Done = false;
};

// One entry of the queue: a waited-for call, or a posted one that the queue owns.
struct TQueueEntry {
  TQueuedCall* Waited = nullptr;
  std::function<void()> Posted;
  // Null for waited calls, which merging and CancelMainThreadCalls skip anyway by testing Waited.
  const void* Owner = nullptr;
  const void* MergeKey = nullptr;
};

// Process-wide: the main thread's id and its queue of calls.
struct TMainThreadState {
  std::mutex Mutex;
  std::condition_variable Done;
  std::deque<TQueueEntry> Queue;
  std::thread::id MainId = std::this_thread::get_id();
  std::function<void()> Notify;
  std::function<void()> Pump;
};

TMainThreadState& State() {
  static TMainThreadState state;
  return state;
}

// Initialised while the process starts, so the main thread is the one that ran main().
[[maybe_unused]] const bool kMainThreadKnown = (State(), true);

}  // namespace

void SetMainThread() {
  std::lock_guard lock(State().Mutex);
  State().MainId = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard lock(State().Mutex);
  return State().MainId == std::this_thread::get_id();
}

void RunInMainThread(const std::function<void()>& Fn) {
  if (IsMainThread()) {
    Fn();
    return;
  }
  auto& state = State();
  TQueuedCall call;
  call.Fn = &Fn;
  std::function<void()> notify;
  {
    std::lock_guard lock(state.Mutex);
    state.Queue.push_back(TQueueEntry{&call, {}, nullptr, nullptr});
    // Copied under the lock and called outside it, so the notifier may queue again or be replaced
    // meanwhile.
    notify = state.Notify;
  }
  if (notify) notify();
  std::unique_lock lock(state.Mutex);
  // Done is written under the same mutex, so the wakeup cannot be missed; all waiters share one
  // condition variable and each checks its own flag.
  state.Done.wait(lock, [&] { return call.Done; });
  if (call.Error) std::rethrow_exception(call.Error);
}

void PostToMainThread(const void* Owner, std::function<void()> Fn, const void* MergeKey) {
  if (IsMainThread()) {
    try {
      Fn();
    } catch (...) {
    }
    return;
  }
  auto& state = State();
  std::function<void()> notify;
  {
    std::lock_guard lock(state.Mutex);
    // Two posts with the same owner and key made before the main thread serves leave only the
    // second, at the queue's end.
    if (MergeKey) {
      const auto older = std::find_if(state.Queue.begin(), state.Queue.end(), [&](const TQueueEntry& e) {
        return !e.Waited && e.Owner == Owner && e.MergeKey == MergeKey;
      });
      if (older != state.Queue.end()) state.Queue.erase(older);
    }
    state.Queue.push_back(TQueueEntry{nullptr, std::move(Fn), Owner, MergeKey});
    notify = state.Notify;
  }
  if (notify) notify();
}

void CancelMainThreadCalls(const void* Owner) {
  auto& state = State();
  std::deque<TQueueEntry> dropped;  // destroyed outside the lock: their captures may post again
  std::lock_guard lock(state.Mutex);
  for (auto it = state.Queue.begin(); it != state.Queue.end();) {
    if (!it->Waited && it->Owner == Owner) {
      dropped.push_back(std::move(*it));
      it = state.Queue.erase(it);
    } else {
      ++it;
    }
  }
}

bool ServeMainThreadCalls() {
  auto& state = State();
  bool any = false;
  for (;;) {
    TQueueEntry entry;
    {
      std::lock_guard lock(state.Mutex);
      // On any other thread this returns false and runs nothing.
      if (state.MainId != std::this_thread::get_id() || state.Queue.empty()) return any;
      // One entry per round, run outside the lock, so calls queued by a running call are served in
      // this same loop.
      entry = std::move(state.Queue.front());
      state.Queue.pop_front();
    }
    any = true;
    if (!entry.Waited) {
      try {
        entry.Posted();
      } catch (...) {
        // Nobody waits for a posted call's result.
      }
      continue;
    }
    TQueuedCall* call = entry.Waited;
    try {
      (*call->Fn)();
    } catch (...) {
      call->Error = std::current_exception();
    }
    {
      std::lock_guard lock(state.Mutex);
      // Set only after the call returned or threw, so the waiter reads Error once it is final.
      call->Done = true;
    }
    state.Done.notify_all();
  }
}

void SetMainThreadNotifier(std::function<void()> Notify) {
  std::lock_guard lock(State().Mutex);
  State().Notify = std::move(Notify);
}

void SetMessagePump(std::function<void()> Pump) {
  std::lock_guard lock(State().Mutex);
  State().Pump = std::move(Pump);
}

void ServeWhileWaiting() {
  if (!IsMainThread()) return;
  ServeMainThreadCalls();
  std::function<void()> pump;
  {
    std::lock_guard lock(State().Mutex);
    pump = State().Pump;
  }
  if (pump) pump();
}

void TEvent::Set() {
  std::lock_guard lock(FMutex);
  FSignalled = true;
  FCond.notify_all();
}

void TEvent::Reset() {
  std::lock_guard lock(FMutex);
  FSignalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FMutex);
  return FSignalled;
}

bool TEvent::WaitFor(int Milliseconds) {
  std::unique_lock lock(FMutex);
  if (Milliseconds < 0) {
    FCond.wait(lock, [&] { return FSignalled; });
    return true;
  }
  return FCond.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return FSignalled; });
}

// Off the main thread it blocks outright; on it, each 20 ms timeout serves queued calls, so a
// worker blocked in RunInMainThread does not deadlock a main thread waiting for it.
void WaitServing(TEvent& Event) {
  if (!IsMainThread()) {
    Event.WaitFor(-1);
    return;
  }
  while (!Event.WaitFor(kWaitSliceMs)) ServeWhileWaiting();
}

}  // namespace trevalo
