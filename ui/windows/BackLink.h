// A link from callbacks that the engine keeps, and may run on its own threads
// at any time, back to a window object: the calls reach the object only while
// it exists, and cutting the link waits for a call that is under way.
#pragma once

#include <memory>
#include <mutex>

namespace trevalo::windows {

template <class T>
class TBackLink {
 public:
  explicit TBackLink(T* Target) : FState(std::make_shared<TState>(Target)) {}
  ~TBackLink() { Cut(); }
  TBackLink(const TBackLink&) = delete;
  TBackLink& operator=(const TBackLink&) = delete;

  void Cut() {
    std::lock_guard lock(FState->Mutex);
    FState->Target = nullptr;
  }

  // A callable that runs Fn(Target, arguments...) while the target exists.
  template <class Fn>
  auto Bind(Fn Function) const {
    return [State = FState, Function](auto&&... Arguments) {
      std::lock_guard lock(State->Mutex);
      if (State->Target) Function(*State->Target, Arguments...);
    };
  }

 private:
  struct TState {
    explicit TState(T* Target) : Target(Target) {}
    std::recursive_mutex Mutex;
    T* Target;
  };
  std::shared_ptr<TState> FState;
};

}  // namespace trevalo::windows
