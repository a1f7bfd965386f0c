#include "engine/TaskList.h"

#include <algorithm>

#include "base/Exceptions.h"

namespace trevalo {

// ---- TFFmpeg ----------------------------------------------------------------

TFFmpeg::TFFmpeg(int Capacity)
    : TCustomFFmpeg(Capacity), FInputOptions(Capacity), FOutputOptions(Capacity), FInputProbes(Capacity) {}

TFFmpeg::~TFFmpeg() { StopAndWait(); }

TInputOptions* TFFmpeg::StoredInputOptions(int Index) {
  return Index >= 0 && Index < Capacity() ? FInputOptions[Index].get() : nullptr;
}

TOutputOptions* TFFmpeg::StoredOutputOptions(int Index) {
  return Index >= 0 && Index < Capacity() ? FOutputOptions[Index].get() : nullptr;
}

void TFFmpeg::StoreInputOptions(int Index, const TInputOptions& Options) {
  if (Index >= 0 && Index < Capacity()) FInputOptions[Index] = std::make_unique<TInputOptions>(Options);
}

void TFFmpeg::StoreOutputOptions(int Index, const TOutputOptions& Options) {
  if (Index >= 0 && Index < Capacity()) FOutputOptions[Index] = std::make_unique<TOutputOptions>(Options);
}

void TFFmpeg::ResetStoredOutputOptions(int Index) {
  if (auto* stored = StoredOutputOptions(Index)) InitOutputOptions(*stored);
}

void TFFmpeg::CloseInputFiles() {
  std::lock_guard lock(FProbeMutex);
  for (auto& probe : FInputProbes)
    if (probe && probe->Borrowed()) probe->Close();
  TCustomFFmpeg::CloseInputFiles();
}

TAVProbe* TFFmpeg::InputProbe(int Index) {
  if (Index < 0 || Index >= Capacity()) return nullptr;
  std::lock_guard lock(FProbeMutex);
  auto& probe = FInputProbes[Index];
  if (!probe) probe = std::make_unique<TAVProbe>();
  // The session frees its inputs when a run ends: a probe still pointing at a
  // freed container is detached before anybody reads through it.
  if (probe->Borrowed() && (Index >= InputCount() || InputFile(Index).Context.get() != probe->Context()))
    probe->Close();
  return probe.get();
}

// ---- TFFmpegList ------------------------------------------------------------

void TFFmpegList::Renumber() {
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FListIndex = static_cast<int>(i);
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> Task) {
  std::unique_lock lock(FMutex);
  Task->FId = FNextId++;
  FItems.push_back(std::shared_ptr<TFFmpeg>(std::move(Task)));
  Renumber();
  return static_cast<int>(FItems.size()) - 1;
}

void TFFmpegList::Delete(int Index) {
  std::shared_ptr<TFFmpeg> task;
  {
    std::unique_lock lock(FMutex);
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
      throw std::out_of_range(Format("List index out of bounds (%d)", Index));
    task = std::move(FItems[Index]);
    FItems.erase(FItems.begin() + Index);
    Renumber();
  }
  // Freed outside the lock: a task waits for its worker, which may look the list up.
}

void TFFmpegList::Clear() {
  std::vector<std::shared_ptr<TFFmpeg>> items;
  {
    std::unique_lock lock(FMutex);
    items.swap(FItems);
  }
  for (auto& item : items) item.reset();  // in list order
}

int TFFmpegList::Count() const {
  std::shared_lock lock(FMutex);
  return static_cast<int>(FItems.size());
}

TFFmpeg& TFFmpegList::operator[](int Index) const {
  std::shared_lock lock(FMutex);
  if (Index < 0 || Index >= static_cast<int>(FItems.size()))
    throw std::out_of_range(Format("List index out of bounds (%d)", Index));
  return *FItems[Index];
}

TFFmpeg* TFFmpegList::Find(uint64_t Id) const {
  std::shared_lock lock(FMutex);
  for (const auto& item : FItems)
    if (item->Id() == Id) return item.get();
  return nullptr;
}

bool TFFmpegList::OnAWorkerThread() const {
  std::shared_lock lock(FMutex);
  return std::any_of(FItems.begin(), FItems.end(), [](const auto& item) { return item->OnWorkerThread(); });
}

int TFFmpegList::IndexOfWorker(uint32_t ThreadId) const {
  std::shared_lock lock(FMutex);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (ThreadId != 0 && FItems[i]->WorkerThreadId() == ThreadId) return static_cast<int>(i);
  return -1;
}

std::vector<std::shared_ptr<TFFmpeg>> TFFmpegList::Snapshot() const {
  std::shared_lock lock(FMutex);
  return FItems;
}

template <typename Fn>
void TFFmpegList::ForEach(Fn&& fn) {
  for (auto& item : Snapshot()) fn(*item);
}

void TFFmpegList::Pause() { ForEach([](TFFmpeg& t) { t.SuspendWorker(); }); }
void TFFmpegList::Resume() { ForEach([](TFFmpeg& t) { t.ResumeWorker(); }); }
// A worker whose run has ended starts the next task from its end notice. A
// waiting stop joins it too, before it comes to the tasks after it (the one it
// starts among them): otherwise that task could be started after the stop went
// past it, and run on after the stop returned. A worker that stops from its
// own end notice joins no ended worker: two of them would wait for each other.
void TFFmpegList::Stop(bool Wait) {
  const bool joinEnded = Wait && !OnAWorkerThread();
  ForEach([&](TFFmpeg& t) {
    t.Stop(Wait);
    if (joinEnded) t.JoinWorker();
  });
}
void TFFmpegList::Abort(bool Wait) { ForEach([&](TFFmpeg& t) { t.Abort(Wait); }); }
void TFFmpegList::SetPictureFlag(uint8_t Flag, bool Value) {
  ForEach([&](TFFmpeg& t) { t.SetPictureFlag(Flag, Value); });
}

}  // namespace trevalo
