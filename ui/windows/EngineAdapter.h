// The engine component as the models see it, and the bridge that carries the
// component's notifications into the user-interface thread: the engine's
// wake-up posts one event, and the event loop delivers the queued notices.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FFmpegEngine.h"
#include "ui/model/EngineInterfaces.h"
#include "ui/windows/BackLink.h"

Q_DECLARE_METATYPE(trevalo::TProgressInfo)
Q_DECLARE_METATYPE(trevalo::TTerminateInfo)

namespace trevalo::windows {

// Registers the notice records with Qt's meta types (once, before the first adapter).
void RegisterNoticeTypes();

class TEngineAdapter : public QObject, public model::IConversionEngine {
  Q_OBJECT
 public:
  explicit TEngineAdapter(TFFmpegEngine& Engine, QObject* Parent = nullptr);
  ~TEngineAdapter() override;

  TFFmpegEngine& Engine() { return FEngine; }
  // Loads the libraries from the program's folder (or the system's); false
  // with the reason in LastErrorMessage().
  bool LoadLibraries();

  int AddTask(const std::string& FileName, const TInputOptions& Options) override;
  bool RemoveTask(int Index) override;
  void ClearTasks() override;
  int TaskCount() const override;
  std::string LastErrorMessage() const override;
  int64_t TaskDuration(int Index) override;
  bool SetOutputFile(int Index, const std::string& FileName, const TOutputOptions& Options) override;
  void StartTask(int ThreadCount) override;
  void Pause() override;
  void Resume() override;
  void Stop(bool Wait) override;
  void SetPreview(bool Preview) override;
  void SetThreadPriority(int Ordinal) override;
  void SetLogLevel(int Ordinal) override;

  // The task whose conversion runs (or ran) on a thread; -1 when none. Any thread may ask.
  int TaskOfThread(uint32_t ThreadId) const;

 signals:
  // Emitted in the user-interface thread, as the event loop delivers the
  // engine's notices.
  void Progress(const trevalo::TProgressInfo& Info);
  void Terminated(const trevalo::TTerminateInfo& Info);

 private:
  // Runs an engine operation that may throw; its message becomes the last error.
  template <typename Fn>
  bool Guarded(Fn&& Operation);

  // Delivers what the engine queued; the wake-up that posted it may post again.
  void DeliverNotices();

  TFFmpegEngine& FEngine;
  TBackLink<TEngineAdapter> FLink{this};
  std::string FError;  // our own last error; empty: the engine's is current
  std::atomic<bool> FDeliveryPosted{false};  // one posted event at a time
  // What the engine's wake-up reaches: this adapter until it goes (the
  // engine may outlive it, or go first).
  struct TWakeTarget {
    std::mutex Mutex;
    TEngineAdapter* Adapter = nullptr;
  };
  std::shared_ptr<TWakeTarget> FWakeTarget = std::make_shared<TWakeTarget>();
};

}  // namespace trevalo::windows
