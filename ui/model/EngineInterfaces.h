// What the user-interface models need from the conversion engine, as small
// interfaces: the real engine component implements them for the windows and
// the command-line front end, and tests script them.
#pragma once

#include <cstdint>
#include <string>

#include "base/OptionRecords.h"

namespace trevalo::model {

class IConversionEngine {
 public:
  virtual ~IConversionEngine() = default;

  // Appends a task for the file; returns its index (the new row's index), or
  // a negative value with the reason in LastErrorMessage().
  virtual int AddTask(const std::string& FileName, const TInputOptions& Options) = 0;
  // False when the engine refuses (for example while a run is active).
  virtual bool RemoveTask(int Index) = 0;
  virtual void ClearTasks() = 0;
  virtual int TaskCount() const = 0;
  virtual std::string LastErrorMessage() const = 0;

  // Duration of the task's first input in microseconds, -1 when unknown.
  virtual int64_t TaskDuration(int Index) = 0;
  virtual bool SetOutputFile(int Index, const std::string& FileName,
                             const TOutputOptions& Options) = 0;
  // ThreadCount above 0 runs the tasks on worker threads, at most that many
  // at a time; 0 runs them in the caller's thread.
  virtual void StartTask(int ThreadCount) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // May deliver pending notifications to the models before it returns.
  virtual void Stop(bool Wait) = 0;

  virtual void SetPreview(bool Preview) = 0;
  // Thread priority and log level by ordinal, as chosen in the settings.
  virtual void SetThreadPriority(int Ordinal) = 0;
  virtual void SetLogLevel(int Ordinal) = 0;
};

}  // namespace trevalo::model
