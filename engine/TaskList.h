// The task list of the engine component: tasks (a session with the option
// records it was set up with and a probe per input), each named by an id that
// stays valid while the list changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/OptionRecords.h"
#include "probe/AVProbe.h"
#include "engine/FFmpeg.h"

namespace trevalo {

// A task: a session plus copies of the option records it was set up with.
class TFFmpeg : public TCustomFFmpeg {
 public:
  explicit TFFmpeg(int Capacity);
  ~TFFmpeg() override;

  TInputOptions* StoredInputOptions(int Index);
  TOutputOptions* StoredOutputOptions(int Index);
  void StoreInputOptions(int Index, const TInputOptions& Options);
  void StoreOutputOptions(int Index, const TOutputOptions& Options);
  void ResetStoredOutputOptions(int Index);
  // The probe of input slot Index, created on first request; null outside the capacity.
  TAVProbe* InputProbe(int Index);

  // Given by the list: an id that names the task for as long as it exists,
  // whatever else is added or removed, and its place in the list, renumbered
  // when the list changes (never while a run goes on, when the list is fixed).
  uint64_t Id() const { return FId; }
  int ListIndex() const { return FListIndex; }

 private:
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  std::vector<std::unique_ptr<TAVProbe>> FInputProbes;
  std::mutex FProbeMutex;  // the worker detaches the probes when it frees the inputs
  friend class TFFmpegList;
  uint64_t FId = 0;
  std::atomic<int> FListIndex{-1};

 protected:
  void CloseInputFiles() override;
};

// The tasks of a component, owned by it.
class TFFmpegList {
 public:
  int Add(std::unique_ptr<TFFmpeg> Task);
  void Delete(int Index);
  void Clear();
  int Count() const;
  TFFmpeg& operator[](int Index) const;  // std::out_of_range for a bad index
  // The task of an id, null when it is gone.
  TFFmpeg* Find(uint64_t Id) const;

  // Broadcasts, in list order.
  void Pause();
  void Resume();
  // With Wait, returns once every worker it stopped, and every one that
  // started meanwhile, has ended (except when called on a worker, see Stop).
  void Stop(bool Wait);
  void Abort(bool Wait);
  void SetPictureFlag(uint8_t Flag, bool Value);
  // Whether the calling thread is the worker of one of the tasks.
  bool OnAWorkerThread() const;
  // The task whose worker has this system thread id, -1 for none.
  int IndexOfWorker(uint32_t ThreadId) const;

 private:
  template <typename Fn>
  void ForEach(Fn&& fn);
  // A copy of the list to go through without holding the lock: a broadcast
  // may wait for workers, which look the list up to start the next task.
  std::vector<std::shared_ptr<TFFmpeg>> Snapshot() const;
  // Workers look tasks up (the next one to start) while the front end
  // broadcasts; only adding and removing tasks take the lock exclusively.
  void Renumber();  // under the exclusive lock
  mutable std::shared_mutex FMutex;
  std::vector<std::shared_ptr<TFFmpeg>> FItems;
  uint64_t FNextId = 1;
};

}  // namespace trevalo
