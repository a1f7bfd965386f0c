/*
 * Implements the manual-reset event: the flag changes only under the mutex, and Set wakes every
 * waiter.
 */
#include "base/Event.h"

#include <chrono>

namespace trevalo {

void TEvent::Set() {
  std::lock_guard lock(FMutex);
  FSignalled = true;
  FCond.notify_all();
}

void TEvent::Reset() {
  std::lock_guard lock(FMutex);
  FSignalled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FMutex);
  return FSignalled;
}

// The predicate rechecks the flag, so spurious wakeups are ignored and the result is the flag at
// timeout.
bool TEvent::WaitFor(int Milliseconds) {
  std::unique_lock lock(FMutex);
  if (Milliseconds < 0) {
    FCond.wait(lock, [&] { return FSignalled; });
    return true;
  }
  return FCond.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return FSignalled; });
}

}  // namespace trevalo
