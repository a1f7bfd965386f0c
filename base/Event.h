// A manual-reset event: one thread waits until another has signalled.
#pragma once

#include <condition_variable>
#include <mutex>

namespace trevalo {

class TEvent {
 public:
  explicit TEvent(bool Signalled) : FSignalled(Signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to Milliseconds (negative: without limit). True when signalled.
  bool WaitFor(int Milliseconds);

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FSignalled;
};

}  // namespace trevalo
