/*
 * Wraps the engine for the Qt windows. Engine callbacks reach the adapter through a TBackLink and
 * come out as Qt signals. The engine's wake-up, possibly from its own threads, posts at most one
 * queued DeliverNotices, which has the engine hand over its pending notices in the adapter's
 * thread. Each engine operation runs inside Guarded, which turns a std::exception into a stored
 * message that LastErrorMessage prefers to the engine's own, and calls that take a task index
 * check it first.
 */
#include "ui/windows/EngineAdapter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

#include "base/Logger.h"
#include "engine/Threads.h"

namespace trevalo::windows {

// Registers the two notice records with Qt's meta-type system so that queued connections can carry
// them.
void RegisterNoticeTypes() {
  qRegisterMetaType<TProgressInfo>();
  qRegisterMetaType<TTerminateInfo>();
}

TEngineAdapter::TEngineAdapter(TFFmpegEngine& Engine, QObject* Parent) : QObject(Parent), FEngine(Engine) {
  // The records are only valid during the call: the signals carry copies.
  FEngine.TriggerEventInMainThread = true;
  // A null Info emits nothing.
  FEngine.OnProgress = FLink.Bind([](TEngineAdapter& Self, TFFmpegEngine&, PProgressInfo Info) {
    if (Info) emit Self.Progress(*Info);
  });
  FEngine.OnTerminate = FLink.Bind(
      [](TEngineAdapter& Self, TFFmpegEngine&, const TTerminateInfo& Info) { emit Self.Terminated(Info); });
  // The wake-up only posts an event to this object; the event loop delivers.
  FWakeTarget->Adapter = this;
  FEngine.SetNoticeWakeup([target = FWakeTarget] {
    std::lock_guard lock(target->Mutex);
    TEngineAdapter* self = target->Adapter;
    // The flag folds wake-ups together: three wake-ups before the event loop runs give one
    // delivery.
    if (self && !self->FDeliveryPosted.exchange(true))
      QMetaObject::invokeMethod(self, [self] { self->DeliverNotices(); }, Qt::QueuedConnection);
  });
}

// After this no wake-up reaches the adapter, and the events already posted to
// it go with it. The engine may be gone already.
TEngineAdapter::~TEngineAdapter() {
  {
    std::lock_guard lock(FWakeTarget->Mutex);
    // Done under the wake-up's lock, so a wake-up already under way finishes posting before the
    // pointer is cleared.
    FWakeTarget->Adapter = nullptr;
  }
  FLink.Cut();
}

void TEngineAdapter::DeliverNotices() {
  // Cleared before delivering, so a wake-up that comes during delivery posts a new call instead of
  // being lost.
  FDeliveryPosted = false;
  FEngine.DeliverNotices();
}

template <typename Fn>
bool TEngineAdapter::Guarded(Fn&& Operation) {
  // Each operation starts with no message, so an earlier failure does not outlive the next call;
  // exceptions not derived from std::exception pass through.
  FError.clear();
  try {
    Operation();
    return true;
  } catch (const std::exception& e) {
    FError = e.what();
    return false;
  }
}

bool TEngineAdapter::LoadLibraries() {
  bool loaded = false;
  const std::string folder = QCoreApplication::applicationDirPath().toStdString();
  Guarded([&] { loaded = FEngine.LoadLibraries(folder); });
  return loaded;
}

int TEngineAdapter::AddTask(const std::string& FileName, const TInputOptions& Options) {
  // The engine gets a pointer to this copy, not to the caller's options.
  TInputOptions copy = Options;
  int index = -1;
  Guarded([&] { index = FEngine.AddTask(FileName, &copy); });
  return index;
}

bool TEngineAdapter::RemoveTask(int Index) {
  if (Index < 0 || Index >= TaskCount()) {
    // Set directly, not through Guarded, and the engine is not called.
    FError = "List index out of bounds";
    return false;
  }
  return Guarded([&] { FEngine.RemoveTask(Index); });
}

void TEngineAdapter::ClearTasks() {
  Guarded([&] { FEngine.ClearTasks(); });
}

int TEngineAdapter::TaskOfThread(uint32_t ThreadId) const { return FEngine.TaskOfThread(ThreadId); }

int TEngineAdapter::TaskCount() const { return FEngine.TaskCount(); }

std::string TEngineAdapter::LastErrorMessage() const {
  return FError.empty() ? FEngine.LastErrorMessage() : FError;
}

int64_t TEngineAdapter::TaskDuration(int Index) {
  // -1 for a bad index, or when the task's first probe is missing or not loaded.
  if (Index < 0 || Index >= TaskCount()) return -1;
  TAVProbe* probe = FEngine.TaskProbe(Index, 0);
  if (!probe || !probe->Loaded()) return -1;
  TFileStreamInfo info;
  probe->GetFileStreamInfo(info);
  return info.Duration;
}

bool TEngineAdapter::SetOutputFile(int Index, const std::string& FileName, const TOutputOptions& Options) {
  if (Index < 0 || Index >= TaskCount()) {
    FError = "List index out of bounds";
    return false;
  }
  TOutputOptions copy = Options;
  bool done = false;
  Guarded([&] { done = FEngine.SetOutputFile(Index, FileName, &copy); });
  return done;
}

void TEngineAdapter::StartTask(int ThreadCount) {
  Guarded([&] { FEngine.StartTask(ThreadCount); });
}

void TEngineAdapter::Pause() {
  Guarded([&] { FEngine.Pause(); });
}

void TEngineAdapter::Resume() {
  Guarded([&] { FEngine.Resume(); });
}

void TEngineAdapter::Stop(bool Wait) {
  Guarded([&] { FEngine.Stop(Wait); });
  // The models hear of every task that a waited-for stop ended before this returns.
  if (Wait) DeliverNotices();
}

void TEngineAdapter::SetPreview(bool Preview) {
  Guarded([&] { FEngine.SetPreview(Preview); });
}

void TEngineAdapter::SetThreadPriority(int Ordinal) {
  // Ordinals outside the engine's range are ignored, and no error message is set.
  if (Ordinal < tpIdle || Ordinal > tpTimeCritical) return;
  FEngine.ThreadPriority = static_cast<TThreadPriority>(Ordinal);
}

void TEngineAdapter::SetLogLevel(int Ordinal) {
  // Ordinals outside quiet to debug are ignored; the level is set on the logger shared through
  // TFFLogger::Get.
  if (Ordinal < llQuiet || Ordinal > llDebug) return;
  TFFLogger::Get().SetLogLevel(static_cast<TLogLevel>(Ordinal));
}

}  // namespace trevalo::windows
