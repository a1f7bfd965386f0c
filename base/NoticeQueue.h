// The notices of one owner (an engine) for its client: threads that work for
// the owner push copies and go on; the client's wake-up function only wakes
// the client, which then delivers the queued notices on its own thread. No
// producer ever waits for the client.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace trevalo {

// What a notice is about: notices with the same key that are marked as
// merging replace each other (the newest progress of a task, its latest
// picture); Drop takes back every notice of a key.
struct TNoticeKey {
  uintptr_t Owner = 0;  // 0: none
  int Kind = 0;
  bool operator==(const TNoticeKey&) const = default;
};

class TNoticeQueue {
 public:
  using TNotice = std::function<void()>;

  TNoticeQueue() = default;
  ~TNoticeQueue();
  TNoticeQueue(const TNoticeQueue&) = delete;
  TNoticeQueue& operator=(const TNoticeQueue&) = delete;

  // Called on the pushing thread, with the queue's lock held, after every
  // push: it must only wake the client (set an event, post a toolkit event)
  // and never call back into the queue or its owner. Null: nobody is woken;
  // the client looks on its own. Once this returns, the old function is no
  // longer called.
  void SetWakeup(std::function<void()> Wakeup);

  // Queues a copy. Merge: a queued notice of the same key is dropped and this
  // one goes to the end, so the order of notices stays that of their pushes.
  void Push(TNotice Notice, TNoticeKey Key = {}, bool Merge = false);

  // Runs the queued notices in order on the calling thread, which becomes the
  // client's thread; notices pushed meanwhile run too. Returns whether any
  // ran. An exception of a notice is dropped. Waits up to WaitMs for a first
  // notice when none is queued.
  bool Deliver(int WaitMs = 0);

  // Drops the queued notices of Key, or all of them for an empty key; they
  // are freed outside the lock, on the calling thread.
  void Drop(TNoticeKey Key = {});

  // Whether the calling thread is the one that delivers (the last to call Deliver).
  bool OnClientThread() const;

 private:
  struct TEntry {
    TNotice Notice;
    TNoticeKey Key;
    bool Merge = false;
  };
  mutable std::mutex FMutex;
  std::condition_variable FQueued;
  std::deque<TEntry> FEntries;
  std::function<void()> FWakeup;
  std::thread::id FClient;
};

}  // namespace trevalo
