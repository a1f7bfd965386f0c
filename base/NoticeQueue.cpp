/*
 * Push appends under the lock, merging by key when asked, and wakes the client; Deliver runs
 * notices one at a time outside the lock; Drop and the destructor discard notices, destroying them
 * after the lock is released.
 */
#include "base/NoticeQueue.h"

#include <algorithm>
#include <chrono>

namespace trevalo {

TNoticeQueue::~TNoticeQueue() { Drop(); }

void TNoticeQueue::SetWakeup(std::function<void()> Wakeup) {
  // Declared before the lock, so the replaced function is destroyed after unlocking.
  std::function<void()> old;
  std::lock_guard lock(FMutex);
  old.swap(FWakeup);
  FWakeup = std::move(Wakeup);
}

void TNoticeQueue::Push(TNotice Notice, TNoticeKey Key, bool Merge) {
  TEntry replaced;  // freed outside the lock: what it holds may push again
  std::lock_guard lock(FMutex);
  if (Merge) {
    // Only an older entry that was itself pushed with Merge is replaced; a non-merging notice of
    // the same key stays.
    const auto older = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const TEntry& e) { return e.Merge && e.Key == Key; });
    if (older != FEntries.end()) {
      replaced = std::move(*older);
      FEntries.erase(older);
    }
  }
  FEntries.push_back({std::move(Notice), Key, Merge});
  FQueued.notify_all();
  if (FWakeup) FWakeup();
}

bool TNoticeQueue::Deliver(int WaitMs) {
  bool any = false;
  {
    std::unique_lock lock(FMutex);
    // Records the delivering thread for OnClientThread; before any Deliver the default id matches
    // no thread.
    FClient = std::this_thread::get_id();
    if (WaitMs > 0) FQueued.wait_for(lock, std::chrono::milliseconds(WaitMs), [&] { return !FEntries.empty(); });
  }
  for (;;) {
    TEntry entry;
    {
      std::lock_guard lock(FMutex);
      if (FEntries.empty()) return any;
      entry = std::move(FEntries.front());
      FEntries.pop_front();
    }
    any = true;
    try {
      entry.Notice();
    } catch (...) {
      // Nobody waits for a notice's result.
    }
  }
}

void TNoticeQueue::Drop(TNoticeKey Key) {
  std::deque<TEntry> dropped;
  std::lock_guard lock(FMutex);
  if (Key == TNoticeKey{}) {
    dropped.swap(FEntries);
    return;
  }
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    if (it->Key == Key) {
      dropped.push_back(std::move(*it));
      it = FEntries.erase(it);
    } else {
      ++it;
    }
  }
}

bool TNoticeQueue::OnClientThread() const {
  std::lock_guard lock(FMutex);
  return FClient == std::this_thread::get_id();
}

}  // namespace trevalo
