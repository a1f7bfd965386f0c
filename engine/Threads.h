// Worker threads of the engine.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/MainThread.h"

namespace trevalo {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the calling thread. tpIdle uses the idle scheduling
// class and the others nice values; raising above normal may be refused, which
// is logged and otherwise ignored.
void ApplyThreadPriority(TThreadPriority Priority);

// The thread that runs one session's conversion. It is created suspended: the
// body starts at the first Resume. Later Suspend/Resume pairs pause the
// conversion at its next safe point (the transcode loop checks between
// packets), so a paused worker holds no lock and delivers no event.
class TConvertThread : public std::enable_shared_from_this<TConvertThread> {
 public:
  // Body runs once on the new thread; Done is signalled when it returns, even by exception.
  static std::shared_ptr<TConvertThread> Create(std::function<void()> Body, std::shared_ptr<TEvent> Done,
                                                TThreadPriority Priority);

  void Suspend();
  void Resume();
  bool Suspended() const;
  // Called by the worker itself at safe points: blocks while suspended.
  void WaitWhileSuspended();

 private:
  TConvertThread(std::function<void()> Body, std::shared_ptr<TEvent> Done, TThreadPriority Priority);
  void Launch();

  std::function<void()> FBody;
  std::shared_ptr<TEvent> FDone;
  TThreadPriority FPriority;
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FStarted = false;
  bool FSuspended = true;
};

// The short-lived threads that report the end of a task: the session's (for a
// task stopped before it ever started) and the component's, which hands one
// terminate record to the application's handler. Each runs its body at once,
// at normal priority, and ends with it; an exception ends only that thread.
class TDoTerminateThread {
 public:
  static void Start(std::function<void()> Body);
};

}  // namespace trevalo
