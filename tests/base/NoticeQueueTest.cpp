// The notice queue's promises: notices run in the order of their pushes, only
// merging notices of one key replace each other, a drop takes back every
// notice of its key, and what is replaced or dropped is freed outside the lock.
#include "base/NoticeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"

namespace trevalo {
namespace {

constexpr TNoticeKey kProgressOfA{1, 1};
constexpr TNoticeKey kPictureOfA{1, 2};
constexpr TNoticeKey kProgressOfB{2, 1};

// One step of a case: push the notice Label (with Key, merging or not), or,
// with Label 0, drop the notices of Key.
struct TStep {
  char Label;
  TNoticeKey Key;
  bool Merge = false;
};

struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
  std::string Delivered;  // the labels of the notices that ran, in order
};

const TCase kCases[] = {
    {"notices run in the order of their pushes, a key's non-merging ones all of them",
     {{'a', kProgressOfA}, {'b', kProgressOfB}, {'c', kProgressOfA}, {'d', {}}},
     "abcd"},
    {"a merging notice replaces the merging one of its key and goes to the end",
     {{'a', kProgressOfA, true}, {'b', kProgressOfB, true}, {'c', kProgressOfA, true}},
     "bc"},
    {"a merging notice leaves the non-merging ones of its key",
     {{'a', kProgressOfA}, {'b', kProgressOfA, true}, {'c', kProgressOfA, true}},
     "ac"},
    {"a non-merging notice leaves the merging one of its key",
     {{'a', kProgressOfA, true}, {'b', kProgressOfA}},
     "ab"},
    {"keys that differ in owner or in kind do not merge",
     {{'a', kProgressOfA, true}, {'b', kProgressOfB, true}, {'c', kPictureOfA, true}},
     "abc"},
    {"a drop takes every notice of its key, merging or not, and no other",
     {{'a', kProgressOfA, true}, {'b', kPictureOfA}, {'c', kProgressOfA}, {'d', kProgressOfB}, {0, kProgressOfA}},
     "bd"},
    {"a drop with the empty key takes all; later pushes are kept",
     {{'a', kProgressOfA}, {'b', {}}, {0, {}}, {'c', kProgressOfB, true}},
     "c"},
};

TEST(NoticeQueueTest, OrderMergingAndDropsFollowTheKeys) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TNoticeQueue queue;
    std::string delivered;
    for (const TStep& step : c.Steps) {
      if (step.Label)
        queue.Push([&delivered, label = step.Label] { delivered += label; }, step.Key, step.Merge);
      else
        queue.Drop(step.Key);
    }
    EXPECT_EQ(queue.Deliver(), !c.Delivered.empty());
    EXPECT_EQ(delivered, c.Delivered);
    EXPECT_FALSE(queue.Deliver());  // each ran once
  }
}

TEST(NoticeQueueTest, DeliveryRunsNoticesPushedMeanwhileAndOutlivesAThrowingOne) {
  TNoticeQueue queue;
  std::string delivered;
  int wakeups = 0;
  queue.SetWakeup([&] { ++wakeups; });
  queue.Push([&] {
    delivered += 'a';
    queue.Push([&] { delivered += 'c'; });
    throw std::runtime_error("a handler's failure");
  });
  queue.Push([&] { delivered += 'b'; });
  EXPECT_TRUE(queue.Deliver());
  EXPECT_EQ(delivered, "abc");
  EXPECT_EQ(wakeups, 3);  // one for every push, merging or not
  EXPECT_TRUE(queue.OnClientThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = queue.OnClientThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

// A notice's captures may push again when they are freed (a picture's last
// owner queues the closing of its window). Each such capture checks, on
// another thread, that the queue's lock can be taken while it is freed: a
// queue that freed it under its lock would keep that thread waiting, and the
// capture counts a freeing under the lock instead of hanging the test.
struct TFreedOutsideTheLock {
  TNoticeQueue& Queue;
  std::atomic<int>& FreedUnderLock;
  std::vector<std::thread>& Checkers;  // joined by the test, once the queue has let go of its lock

  ~TFreedOutsideTheLock() {
    auto lockTaken = std::make_shared<TEvent>(false);
    Checkers.emplace_back([&queue = Queue, lockTaken] {
      queue.OnClientThread();
      lockTaken->Set();
    });
    // The bound only ends what would be a hang.
    if (!lockTaken->WaitFor(60000)) ++FreedUnderLock;
  }
};

TEST(NoticeQueueTest, ReplacedAndDroppedNoticesAreFreedOutsideTheLock) {
  TNoticeQueue queue;
  std::atomic<int> freedUnderLock{0};
  std::atomic<int> freed{0};
  std::vector<std::thread> checkers;
  const auto notice = [&] {
    auto capture = std::shared_ptr<TFreedOutsideTheLock>(new TFreedOutsideTheLock{queue, freedUnderLock, checkers},
                                                         [&](TFreedOutsideTheLock* p) {
                                                           delete p;
                                                           ++freed;
                                                         });
    return [capture] {};
  };
  queue.Push(notice(), kProgressOfA, true);
  queue.Push(notice(), kProgressOfA, true);  // replaces the first
  EXPECT_EQ(freed, 1);
  queue.Push(notice(), kProgressOfB);
  queue.Drop(kProgressOfB);
  EXPECT_EQ(freed, 2);
  queue.Drop();  // all: the merged one that is left
  EXPECT_EQ(freed, 3);
  for (std::thread& checker : checkers) checker.join();
  EXPECT_EQ(freedUnderLock, 0);
}

}  // namespace
}  // namespace trevalo
