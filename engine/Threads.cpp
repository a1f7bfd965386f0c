#include "engine/Threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/FFmpegLogger.h"

namespace trevalo {

void ApplyThreadPriority(TThreadPriority Priority) {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (Priority == tpIdle) {
    sched_param param{};
    if (sched_setscheduler(tid, SCHED_IDLE, &param) != 0)
      TFFLogger::Get().LogFmt(nullptr, llWarning, "Cannot set the idle thread priority: %s", std::strerror(errno));
    return;
  }
  static const int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  const int nice = kNice[Priority];
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0)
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
  std::thread([self = shared_from_this()] {
    if (self->FPriority != tpNormal) ApplyThreadPriority(self->FPriority);
    try {
      self->FBody();
    } catch (...) {
      // The session catches every error of a run itself; nothing may escape the thread.
    }
    std::shared_ptr<TEvent> done = std::move(self->FDone);
    self->FBody = nullptr;
    done->Set();
  }).detach();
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

void StartShortThread(std::function<void()> Body) {
  std::thread([body = std::move(Body)] {
    try {
      body();
    } catch (...) {
      // An exception of a handler ends only this thread.
    }
  }).detach();
}

}  // namespace trevalo
