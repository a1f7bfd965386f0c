#include "engine/Threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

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
  if (sched_getscheduler(tid) == SCHED_IDLE) sched_setscheduler(tid, SCHED_OTHER, &param);
  static const int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  const int index = Priority < tpIdle || Priority > tpTimeCritical ? tpNormal : Priority;
  const int nice = kNice[index];
  // Raising above normal needs a privilege the user may not have.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < 0)
    TFFLogger::Get().LogFmt(nullptr, llWarning, "Cannot set the thread priority to %d: %s", nice,
                            std::strerror(errno));
}

std::shared_ptr<TConvertThread> TConvertThread::Create(std::function<void()> Body, std::shared_ptr<TEvent> Done,
                                                       TThreadPriority Priority) {
  return std::shared_ptr<TConvertThread>(new TConvertThread(std::move(Body), std::move(Done), Priority));
}

TConvertThread::TConvertThread(std::function<void()> Body, std::shared_ptr<TEvent> Done, TThreadPriority Priority)
    : FBody(std::move(Body)), FDone(std::move(Done)), FPriority(Priority) {
  // Anyone waiting for the worker from now on must wait until its body has ended.
  FDone->Reset();
}

void TConvertThread::Launch() {
  // The thread keeps its own object alive; it frees itself when the body returns.
  try {
    std::thread([self = shared_from_this()] {
      try {
        ApplyThreadPriority(self->FPriority);
        self->FBody();
      } catch (...) {
        // The session catches every error of a run itself; nothing may escape the thread.
      }
      std::shared_ptr<TEvent> done = std::move(self->FDone);
      self->FBody = nullptr;
      done->Set();
    }).detach();
  } catch (...) {
    FDone->Set();  // nobody may wait for a thread that never ran
    throw;
  }
}

void TConvertThread::Suspend() {
  std::lock_guard lock(FMutex);
  FSuspended = true;
}

void TConvertThread::Resume() {
  bool launch = false;
  {
    std::lock_guard lock(FMutex);
    if (!FSuspended) return;
    FSuspended = false;
    if (!FStarted) launch = FStarted = true;
  }
  FCond.notify_all();
  if (launch) Launch();
}

bool TConvertThread::Suspended() const {
  std::lock_guard lock(FMutex);
  return FSuspended;
}

void TConvertThread::WaitWhileSuspended() {
  std::unique_lock lock(FMutex);
  FCond.wait(lock, [&] { return !FSuspended; });
}

void TDoTerminateThread::Start(std::function<void()> Body) {
  std::thread([body = std::move(Body)] {
    try {
      ApplyThreadPriority(tpNormal);
      body();
    } catch (...) {
      // An exception of a handler ends only this thread.
    }
  }).detach();
}

}  // namespace trevalo
