#include "ui/windows/EngineAdapter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

#include "base/Logger.h"
#include "base/MainThread.h"
#include "engine/Threads.h"

namespace trevalo::windows {

void InstallMainThreadService() {
  qRegisterMetaType<TProgressInfo>();
  qRegisterMetaType<TTerminateInfo>();
  SetMainThread();
  SetMainThreadNotifier([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { ServeMainThreadCalls(); }, Qt::QueuedConnection);
  });
  SetMessagePump([] { QCoreApplication::processEvents(); });
}

TEngineAdapter::TEngineAdapter(TFFmpegEngine& Engine, QObject* Parent) : QObject(Parent), FEngine(Engine) {
  // The records are only valid during the call: the signals carry copies.
  // Progress is taken on the worker's own thread, which tells which thread
  // converts which task; the signal's queued connection brings it over.
  FEngine.TriggerEventInMainThread = false;
  FEngine.OnProgress = FLink.Bind([](TEngineAdapter& Self, TFFmpegEngine&, PProgressInfo Info) {
    if (!Info) return;
    {
      std::lock_guard lock(Self.FThreadMutex);
      Self.FThreadTasks[CurrentThreadId()] = Info->TaskIndex;
    }
    emit Self.Progress(*Info);
  });
  FEngine.OnTerminate = FLink.Bind(
      [](TEngineAdapter& Self, TFFmpegEngine&, const TTerminateInfo& Info) { emit Self.Terminated(Info); });
}

// A notification that a terminate thread is delivering right now finishes
// first; later ones find the link cut. The handlers themselves stay with the
// engine, as its threads may be reading them.
TEngineAdapter::~TEngineAdapter() { FLink.Cut(); }

template <typename Fn>
bool TEngineAdapter::Guarded(Fn&& Operation) {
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
  TInputOptions copy = Options;
  int index = -1;
  Guarded([&] { index = FEngine.AddTask(FileName, &copy); });
  return index;
}

bool TEngineAdapter::RemoveTask(int Index) {
  if (Index < 0 || Index >= TaskCount()) {
    FError = "List index out of bounds";
    return false;
  }
  return Guarded([&] { FEngine.RemoveTask(Index); });
}

void TEngineAdapter::ClearTasks() {
  Guarded([&] { FEngine.ClearTasks(); });
  std::lock_guard lock(FThreadMutex);
  FThreadTasks.clear();
}

int TEngineAdapter::TaskOfThread(uint32_t ThreadId) const {
  std::lock_guard lock(FThreadMutex);
  const auto it = FThreadTasks.find(ThreadId);
  return it == FThreadTasks.end() ? -1 : it->second;
}

int TEngineAdapter::TaskCount() const { return FEngine.TaskCount(); }

std::string TEngineAdapter::LastErrorMessage() const {
  return FError.empty() ? FEngine.LastErrorMessage() : FError;
}

int64_t TEngineAdapter::TaskDuration(int Index) {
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
  {
    std::lock_guard lock(FThreadMutex);
    FThreadTasks.clear();
  }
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
}

void TEngineAdapter::SetPreview(bool Preview) {
  Guarded([&] { FEngine.SetPreview(Preview); });
}

void TEngineAdapter::SetThreadPriority(int Ordinal) {
  if (Ordinal < tpIdle || Ordinal > tpTimeCritical) return;
  FEngine.ThreadPriority = static_cast<TThreadPriority>(Ordinal);
}

void TEngineAdapter::SetLogLevel(int Ordinal) {
  if (Ordinal < llQuiet || Ordinal > llDebug) return;
  TFFLogger::Get().SetLogLevel(static_cast<TLogLevel>(Ordinal));
}

}  // namespace trevalo::windows
