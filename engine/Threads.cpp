/*
 * Sets thread scheduling priority and runs a session's worker thread. Prepare stores the body and
 * marks it prepared and suspended, and the first Resume after it launches the thread. Later
 * Suspend/Resume pairs only flip a flag that the worker waits on in WaitWhileSuspended. Join waits
 * for the thread unless the caller is the worker itself.
 */
#include "engine/Threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Logger.h"

namespace trevalo {

void ApplyThreadPriority(TThreadPriority Priority) {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (Priority == tpIdle) {
    sched_param param{};
    if (sched_setscheduler(tid, SCHED_IDLE, &param) != 0)
      TFFLogger::Get().LogFmt(nullptr, llWarning, "Cannot set the idle thread priority: %s", std::strerror(errno));
    return;
  }
  // A thread started by a worker inherits the worker's class and nice value.
  sched_param param{};
  // An idle-class thread is moved back to SCHED_OTHER first, so the nice value set next takes
  // effect.
  if (sched_getscheduler(tid) == SCHED_IDLE) sched_setscheduler(tid, SCHED_OTHER, &param);
  static const int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  // Out-of-range values fall back to tpNormal; tpHigher, for example, is index 4 and nice -5.
  const int index = Priority < tpIdle || Priority > tpTimeCritical ? tpNormal : Priority;
  const int nice = kNice[index];
  // Raising above normal needs a privilege the user may not have.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < 0)
    TFFLogger::Get().LogFmt(nullptr, llWarning, "Cannot set the thread priority to %d: %s", nice,
                            std::strerror(errno));
}

TConvertThread::~TConvertThread() { Join(); }

void TConvertThread::Prepare(std::function<void()> Body, TThreadPriority Priority) {
  Join();
  std::lock_guard lock(FMutex);
  FBody = std::move(Body);
  FPriority = Priority;
  FPrepared = true;
  FSuspended = true;
}

void TConvertThread::Launch() {
  std::lock_guard join(FJoinMutex);
  FThread = std::jthread([this] {
    {
      std::lock_guard lock(FMutex);
      FId = std::this_thread::get_id();
    }
    FSystemId = CurrentThreadId();
    try {
      ApplyThreadPriority(FPriority);
      FBody();
    } catch (...) {
      // The session catches every error of a run itself; nothing may escape the thread.
    }
  });
}

void TConvertThread::Suspend() {
  std::lock_guard lock(FMutex);
  // A prepared body is already suspended until its first Resume, so only a running worker is
  // flagged here.
  if (!FPrepared) FSuspended = true;
}

void TConvertThread::Resume() {
  bool launch = false;
  {
    std::lock_guard lock(FMutex);
    if (!FSuspended) return;
    FSuspended = false;
    launch = FPrepared;
    FPrepared = false;
  }
  FCond.notify_all();
  if (launch) Launch();
}

bool TConvertThread::Suspended() const {
  std::lock_guard lock(FMutex);
  return FSuspended;
}

void TConvertThread::Join() {
  // A worker joining its own std::thread would fail, so its own call returns at once.
  if (IsCurrent()) return;
  std::lock_guard join(FJoinMutex);
  if (FThread.joinable()) FThread.join();
}

void TConvertThread::WaitWhileSuspended() {
  std::unique_lock lock(FMutex);
  FCond.wait(lock, [&] { return !FSuspended; });
}

bool TConvertThread::IsCurrent() const {
  std::lock_guard lock(FMutex);
  return FId == std::this_thread::get_id() && FId != std::thread::id();
}

}  // namespace trevalo
