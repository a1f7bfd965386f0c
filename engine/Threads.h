// The conversion thread of a session: a member of its session, joined by it,
// never detached.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace trevalo {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the calling thread. tpIdle uses the idle scheduling
// class and the others nice values; raising above normal may be refused, which
// is logged and otherwise ignored.
void ApplyThreadPriority(TThreadPriority Priority);

// The thread that runs one session's conversion (or reports the end of a
// session that a stop ended before it ran). Prepared suspended: the body
// starts at the first Resume. Later Suspend/Resume pairs pause the
// conversion at its next safe point (the transcode loop checks between
// packets), so a paused worker holds no lock and delivers no notice.
// Prepare, Resume, Suspend and Join are for the owner's threads; the worker
// itself calls WaitWhileSuspended. The destructor joins.
class TConvertThread {
 public:
  TConvertThread() = default;
  ~TConvertThread();
  TConvertThread(const TConvertThread&) = delete;
  TConvertThread& operator=(const TConvertThread&) = delete;

  // Joins a thread that ran before, then makes the next one ready.
  void Prepare(std::function<void()> Body, TThreadPriority Priority);
  void Suspend();
  void Resume();
  bool Suspended() const;
  // Waits until the body has returned (at once when none was started, or
  // when called by the worker itself, which cannot wait for its own end).
  void Join();
  // Called by the worker itself at safe points: blocks while suspended.
  void WaitWhileSuspended();
  // Whether the calling thread is this worker.
  bool IsCurrent() const;
  // The system id of the worker that runs or ran last; 0 before the first.
  uint32_t SystemId() const { return FSystemId; }

 private:
  void Launch();

  std::function<void()> FBody;
  TThreadPriority FPriority = tpNormal;
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FPrepared = false;   // a body waits for its first Resume
  bool FSuspended = false;  // a paused worker waits at its next safe point
  std::thread::id FId;
  std::atomic<uint32_t> FSystemId{0};
  std::mutex FJoinMutex;  // one joiner at a time
  std::jthread FThread;
};

}  // namespace trevalo
