// The engine component as the models see it, and the bridge that carries the
// component's notifications into the user-interface thread.
#pragma once

#include <QObject>
#include <map>
#include <mutex>
#include <string>

#include "engine/FFmpegEngine.h"
#include "ui/model/EngineInterfaces.h"
#include "ui/windows/BackLink.h"

Q_DECLARE_METATYPE(trevalo::TProgressInfo)
Q_DECLARE_METATYPE(trevalo::TTerminateInfo)

namespace trevalo::windows {

// Serves the engine's main-thread calls from the Qt event loop: every queued
// call posts an event that runs them, and the engine's own waits keep the
// event loop turning.
void InstallMainThreadService();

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

  // The task whose conversion runs on a thread, as learned from its progress
  // reports; -1 when not known. Any thread may ask.
  int TaskOfThread(uint32_t ThreadId) const;

 signals:
  // Emitted from whatever thread the engine reports on; connect them queued so
  // that the models only ever see copies in the user-interface thread.
  void Progress(const trevalo::TProgressInfo& Info);
  void Terminated(const trevalo::TTerminateInfo& Info);

 private:
  // Runs an engine operation that may throw; its message becomes the last error.
  template <typename Fn>
  bool Guarded(Fn&& Operation);

  TFFmpegEngine& FEngine;
  TBackLink<TEngineAdapter> FLink{this};
  std::string FError;  // our own last error; empty: the engine's is current
  mutable std::mutex FThreadMutex;
  std::map<uint32_t, int> FThreadTasks;  // worker thread id -> task index
};

}  // namespace trevalo::windows
