// A scripted stand-in for the conversion engine: it keeps a task list like
// the real component (appending, refusing to remove or clear while a run is
// active) and records what the models ask of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/model/EngineInterfaces.h"

namespace trevalo::model::testing {

class TScriptedEngine : public IConversionEngine {
 public:
  struct TTask {
    std::string FileName;
    TInputOptions Input;
    int64_t Duration = -1;
    std::string OutputName;
    TOutputOptions Output;
  };

  int AddTask(const std::string& FileName, const TInputOptions& Options) override {
    if (!FailNextAdd.empty()) {
      FLastError = FailNextAdd;
      FailNextAdd.clear();
      return -1;
    }
    TTask task;
    task.FileName = FileName;
    task.Input = Options;
    task.Duration = NextDuration;
    Tasks.push_back(task);
    return static_cast<int>(Tasks.size()) - 1;
  }
  bool RemoveTask(int Index) override {
    if (Working) {
      FLastError = "Cannot RemoveTask while working.";
      return false;
    }
    if (Index < 0 || Index >= TaskCount()) {
      FLastError = "List index out of bounds";
      return false;
    }
    Tasks.erase(Tasks.begin() + Index);
    return true;
  }
  void ClearTasks() override {
    Tasks.clear();
    Working = false;
    ++ClearCount;
  }
  int TaskCount() const override { return static_cast<int>(Tasks.size()); }
  std::string LastErrorMessage() const override { return FLastError; }
  int64_t TaskDuration(int Index) override { return Tasks.at(Index).Duration; }
  bool SetOutputFile(int Index, const std::string& FileName, const TOutputOptions& Options) override {
    Tasks.at(Index).OutputName = FileName;
    Tasks.at(Index).Output = Options;
    return true;
  }
  void StartTask(int ThreadCount) override {
    Working = true;
    StartedWith = ThreadCount;
  }
  void Pause() override { ++PauseCount; }
  void Resume() override { ++ResumeCount; }
  void Stop(bool Wait) override {
    ++StopCount;
    StopWait = Wait;
    if (OnStop) OnStop();
  }
  void SetPreview(bool Value) override { Preview = Value; }
  void SetThreadPriority(int Ordinal) override { Priority = Ordinal; }
  void SetLogLevel(int Ordinal) override { LogLevel = Ordinal; }

  std::vector<TTask> Tasks;
  int64_t NextDuration = -1;  // duration given to the next added task
  std::string FailNextAdd;    // non-empty: the next AddTask fails with it
  bool Working = false;
  int StartedWith = -99;
  int PauseCount = 0;
  int ResumeCount = 0;
  int StopCount = 0;
  int ClearCount = 0;
  bool StopWait = false;
  bool Preview = true;
  int Priority = -1;
  int LogLevel = -1;
  // Runs inside Stop, as the real engine delivers pending notifications
  // while it waits for its workers.
  std::function<void()> OnStop;

 private:
  std::string FLastError;
};

}  // namespace trevalo::model::testing
