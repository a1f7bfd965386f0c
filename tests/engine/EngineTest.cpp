#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "base/Exceptions.h"
#include "engine/FFmpegEngine.h"
#include "base/Event.h"
#include "base/Logger.h"
#include "common/EngineNotices.h"

namespace trevalo {
namespace {

using namespace std::chrono_literals;
using test::Fixture;
using test::TTempFolder;

// Shared by the scripted tasks of one test.
struct TScript {
  std::atomic<int> Running{0};
  std::atomic<int> MaxRunning{0};
  std::atomic<int> Started{0};
  std::atomic<bool> Hold{false};       // keep converting until stopped
  std::atomic<int> Steps{3};           // packets of a task that is not held
  std::atomic<bool> WriteByte{false};  // put one byte into the first output and commit it at the end
  std::mutex Mutex;
  std::vector<std::string> StartOrder;  // first output file of each task, as it starts
};

// A task whose conversion is a scripted packet loop: it goes through the same
// safe points (pause, stop, progress) as a real conversion.
class TScriptedTask : public TFFmpeg {
 public:
  TScriptedTask(int Capacity, std::shared_ptr<TScript> Script)
      : TFFmpeg(Capacity), FShared(std::move(Script)), FScript(*FShared) {}
  ~TScriptedTask() override { StopAndWait(); }

  // The next closing of the task's inputs stops half-way: Held is set, then
  // Release awaited. Armed before the run starts.
  void HoldNextClose(TEvent& Held, TEvent& Release) {
    FHeld = &Held;
    FRelease = &Release;
  }

 protected:
  void CloseInputFiles() override {
    if (TEvent* held = std::exchange(FHeld, nullptr)) {
      held->Set();
      FRelease->WaitFor(60000);
    }
    TFFmpeg::CloseInputFiles();
  }

  void Transcode() override {
    ++FScript.Started;
    {
      std::lock_guard lock(FScript.Mutex);
      FScript.StartOrder.push_back(std::filesystem::path(OutputFile(0).FileName).filename().string());
    }
    const int running = ++FScript.Running;
    int max = FScript.MaxRunning;
    while (running > max && !FScript.MaxRunning.compare_exchange_weak(max, running)) {
    }
    if (FScript.WriteByte && OutputCount() > 0 && OutputFile(0).Context->pb) {
      const uint8_t byte = 0x42;
      ff::avio_write(OutputFile(0).Context->pb, &byte, 1);
      ff::avio_flush(OutputFile(0).Context->pb);
    }
    for (int step = 0; !StopRequested() && (FScript.Hold || step < FScript.Steps); ++step) {
      CheckPause();
      TSessionProgress progress;
      progress.FrameNumber = step;
      ReportProgress(progress);
      std::this_thread::sleep_for(2ms);
    }
    --FScript.Running;
    if (FScript.WriteByte && OutputCount() > 0) CommitOutput(0);
    SetCompleted(!StopRequested());
  }

 private:
  std::shared_ptr<TScript> FShared;  // the tasks may outlive the engine's own part
  TScript& FScript;
  TEvent* FHeld = nullptr;  // owned by the test
  TEvent* FRelease = nullptr;
};

class TScriptedEngine : public TFFmpegEngine {
 public:
  std::shared_ptr<TScript> SharedScript = std::make_shared<TScript>();
  TScript& Script = *SharedScript;

 protected:
  std::unique_ptr<TFFmpeg> CreateTask(int Capacity) override {
    return std::make_unique<TScriptedTask>(Capacity, SharedScript);
  }
};

struct TNotice {
  TTerminateInfo Info;
  bool OnTestThread;  // the thread that delivers the engine's notices
  std::thread::id Thread;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    Engine.OnTerminate = [this](TFFmpegEngine&, const TTerminateInfo& info) {
      {
        std::lock_guard lock(FMutex);
        FNotices.push_back({info, OnTestThread(), std::this_thread::get_id()});
      }
      if (info.TaskIndex == -1) {
        if (ClearInFinal) {
          try {
            Engine.ClearTasks();
            ClearedInFinal = true;
          } catch (const std::exception& e) {
            FinalClearError = e.what();
          }
        }
        Final.Set();
      }
    };
  }

  // Adds Count tasks over a small fixture, each with one output in the temporary folder.
  void AddTasks(int Count) {
    for (int i = 0; i < Count; ++i) {
      TInputOptions input;
      const int index = Engine.AddTask(Fixture("sorenson_mp3.flv"), &input);
      ASSERT_EQ(index, i) << Engine.LastErrorMessage();
      TOutputOptions output;
      ASSERT_TRUE(Engine.SetOutputFile(index, Dir.File("out" + std::to_string(i) + ".avi"), &output))
          << Engine.LastErrorMessage();
    }
  }

  // Adds Count tasks with outputs, the first at index First.
  void AddTasksFrom(int First, int Count) {
    for (int i = First; i < First + Count; ++i) {
      TInputOptions input;
      ASSERT_EQ(Engine.AddTask(Fixture("sorenson_mp3.flv"), &input), i) << Engine.LastErrorMessage();
      ASSERT_TRUE(Engine.SetOutputFile(i, Dir.File("out" + std::to_string(i) + ".avi"), nullptr));
    }
  }

  std::vector<TNotice> Notices() {
    std::lock_guard lock(FMutex);
    return FNotices;
  }
  std::vector<int> NoticeIndexes() {
    std::vector<int> indexes;
    for (const auto& n : Notices()) indexes.push_back(n.Info.TaskIndex);
    return indexes;
  }
  // Delivers the engine's notices meanwhile, as a front end does. The bound only ends a hang.
  void WaitUntil(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!Condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
      Engine.DeliverNotices(1);
    }
  }
  bool OnTestThread() const { return std::this_thread::get_id() == FTestThread; }

  TTempFolder Dir;
  TEvent Final{false};
  bool ClearInFinal = false;
  bool ClearedInFinal = false;
  std::string FinalClearError;
  std::mutex FMutex;
  std::vector<TNotice> FNotices;
  const std::thread::id FTestThread = std::this_thread::get_id();
  // Last, so that it is destroyed first: its workers write into the members above.
  TScriptedEngine Engine;
};

TEST_F(EngineTest, WithoutThreadsEveryTaskRunsInOrderInsideStartTask) {
  AddTasks(3);
  ClearInFinal = true;
  Engine.StartTask(0);
  EXPECT_TRUE(Final.IsSet());
  EXPECT_EQ(NoticeIndexes(), (std::vector<int>{0, 1, 2, -1}));
  for (const auto& notice : Notices()) {
    EXPECT_TRUE(notice.OnTestThread);
    EXPECT_FALSE(notice.Info.Failed) << notice.Info.ErrorMessage;
    EXPECT_TRUE(notice.Info.Completed);
  }
  EXPECT_EQ(Engine.Script.MaxRunning, 1);
  // The last task is still on the call stack of the final handler.
  EXPECT_FALSE(ClearedInFinal);
  EXPECT_EQ(FinalClearError, "Cannot ClearTasks while working.");
  EXPECT_TRUE(Engine.AllTerminated());
  Engine.ClearTasks();
  EXPECT_FALSE(Engine.Working());
  EXPECT_EQ(Engine.TaskCount(), 0);
}

TEST_F(EngineTest, ThreadCountLimitsHowManyTasksConvertAtOnce) {
  const struct {
    int Tasks;
    int Threads;
    int ExpectedMaxRunning;
  } cases[] = {{5, 1, 1}, {5, 2, 2}, {2, 5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Tasks << " tasks, " << c.Threads << " threads");
    Engine.Script.Steps = 15;
    Engine.Script.MaxRunning = 0;
    Engine.Script.Started = 0;
    Engine.Script.StartOrder.clear();
    Final.Reset();
    {
      std::lock_guard lock(FMutex);
      FNotices.clear();
    }
    AddTasks(c.Tasks);
    Engine.StartTask(c.Threads);
    EXPECT_TRUE(Engine.Working());
    test::DeliverUntil(Engine, Final);
    WaitUntil([&] { return static_cast<int>(Notices().size()) == c.Tasks + 1; });
    auto indexes = NoticeIndexes();
    EXPECT_EQ(static_cast<int>(indexes.size()), c.Tasks + 1);
    EXPECT_EQ(indexes.back(), -1);  // the end of the run comes after every task's own notice
    std::sort(indexes.begin(), indexes.end());
    for (int i = 0; i <= c.Tasks; ++i) EXPECT_EQ(indexes[i], i - 1);
    for (const auto& notice : Notices()) {
      EXPECT_TRUE(notice.OnTestThread);  // through the engine's queue, in order
      EXPECT_TRUE(notice.Info.Completed);
    }
    EXPECT_EQ(Engine.Script.MaxRunning, c.ExpectedMaxRunning);
    EXPECT_EQ(Engine.Script.Started, c.Tasks);
    // Every task starts once; one at a time, they start in list order (workers
    // started together may begin converting in either order).
    std::vector<std::string> expected;
    for (int i = 0; i < c.Tasks; ++i) expected.push_back("out" + std::to_string(i) + ".avi");
    auto started = Engine.Script.StartOrder;
    if (c.ExpectedMaxRunning > 1) std::sort(started.begin(), started.end());
    EXPECT_EQ(started, expected);
    Engine.ClearTasks();
  }
}

TEST_F(EngineTest, StopWithWaitEndsRunningAndUnstartedTasksOnce) {
  AddTasks(3);
  Engine.Script.Hold = true;
  Engine.StartTask(1);
  WaitUntil([&] { return Engine.Script.Running == 1; });
  Engine.Stop(true);
  EXPECT_EQ(Engine.Script.Running, 0);
  test::DeliverUntil(Engine, Final);
  WaitUntil([&] { return Notices().size() == 4u; });
  auto indexes = NoticeIndexes();
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 1, 2}));
  for (const auto& notice : Notices())
    if (notice.Info.TaskIndex >= 0) {
      EXPECT_FALSE(notice.Info.Completed) << notice.Info.TaskIndex;
    }
  EXPECT_EQ(Engine.Script.Started, 1);  // the other two were never started
  Engine.ClearTasks();
}

TEST_F(EngineTest, StopWithWaitWaitsForTheTaskAnEndingWorkerStarts) {
  // Task 0's worker ends its run and starts task 1 from its end notice; task 1
  // cannot run (it has no output) and the worker ends it at once, held half-way
  // through. A waiting stop that comes meanwhile finds task 1 taken already:
  // it may return only once that worker has ended, task 1's notice given.
  AddTasks(1);
  TInputOptions input;
  ASSERT_EQ(Engine.AddTask(Fixture("sorenson_mp3.flv"), &input), 1);
  TEvent held{false}, release{false}, stopped{false};
  static_cast<TScriptedTask&>(Engine.Task(1)).HoldNextClose(held, release);
  Engine.StartTask(1);
  ASSERT_TRUE(held.WaitFor(120000));
  std::thread stopper([&] {
    Engine.Stop(true);
    stopped.Set();
  });
  // Nothing may let the stop return while the worker is held; a second is
  // ample time to see it return too early.
  EXPECT_FALSE(stopped.WaitFor(1000)) << "the stop returned before the worker that started task 1 ended";
  release.Set();
  stopper.join();
  // Every end was announced before the stop returned: the notices are all queued.
  while (Engine.DeliverNotices()) {
  }
  auto indexes = NoticeIndexes();
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 1}));
  EXPECT_EQ(Engine.Script.Started, 1);
  Engine.ClearTasks();
}

TEST_F(EngineTest, PausedWorkersDeliverNothingUntilStopped) {
  AddTasks(2);
  Engine.Script.Hold = true;
  std::atomic<int> reports{0};
  std::atomic<int> queued{0};  // notices the workers have queued
  Engine.SetNoticeWakeup([&] { ++queued; });
  Engine.OnProgress = [&](TFFmpegEngine&, PProgressInfo info) {
    EXPECT_TRUE(OnTestThread());
    ++reports;
  };
  Engine.StartTask(2);
  WaitUntil([&] { return reports >= 4; });
  Engine.Pause();
  // A worker that was handing a report over when the pause came finishes
  // that one; then neither worker queues anything. Running on, the two would
  // queue one every few milliseconds while the test delivers.
  const int queuedAtPause = queued;
  for (int i = 0; i < 20; ++i) Engine.DeliverNotices(10);
  EXPECT_LE(queued - queuedAtPause, 2);
  const int paused = reports;
  Engine.Resume();
  WaitUntil([&] { return reports > paused; });
  Engine.Pause();
  Engine.Stop(true);
  test::DeliverUntil(Engine, Final);
  WaitUntil([&] { return Notices().size() == 3u; });
  for (const auto& notice : Notices())
    if (notice.Info.TaskIndex >= 0) {
      EXPECT_FALSE(notice.Info.Completed);
    }
  Engine.ClearTasks();
}

TEST_F(EngineTest, PauseWithoutThreadModeDoesNothing) {
  AddTasks(1);
  Engine.Pause();
  Engine.StartTask(0);
  EXPECT_EQ(NoticeIndexes(), (std::vector<int>{0, -1}));
  Engine.ClearTasks();
}

TEST_F(EngineTest, FinalHandlerMayClearTasksInThreadMode) {
  AddTasks(2);
  ClearInFinal = true;
  Engine.StartTask(1);
  test::DeliverUntil(Engine, Final);
  EXPECT_TRUE(ClearedInFinal) << FinalClearError;
  EXPECT_EQ(Engine.TaskCount(), 0);
  EXPECT_FALSE(Engine.Working());
}

TEST_F(EngineTest, OperationsAreRefusedWhileWorking) {
  AddTasks(1);
  Engine.Script.Hold = true;
  Engine.StartTask(1);
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"Cannot AddTask while working.", [&] { Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr); }},
      {"Cannot SetOutputFile while working.", [&] { Engine.SetOutputFile(0, Dir.File("x.avi"), nullptr); }},
      {"Cannot RemoveTask while working.", [&] { Engine.RemoveTask(0); }},
      {"Cannot StartTask while working.", [&] { Engine.StartTask(1); }},
      {"Cannot ClearTasks while working.", [&] { Engine.ClearTasks(); }},
  };
  for (const auto& [text, operation] : refused) {
    try {
      operation();
      ADD_FAILURE() << "not refused: " << text;
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  Engine.Stop(true);
  test::DeliverUntil(Engine, Final);
  // Finished: removing is still refused, clearing is allowed.
  EXPECT_THROW(Engine.RemoveTask(0), EInvalidOperation);
  Engine.ClearTasks();
  EXPECT_EQ(Engine.LastErrorMessage(), "");
}

TEST_F(EngineTest, ProgressReportsRunInTheMainThreadOrTheWorker) {
  for (bool inMainThread : {true, false}) {
    SCOPED_TRACE(inMainThread);
    Final.Reset();
    AddTasks(1);
    Engine.TriggerEventInMainThread = inMainThread;
    std::atomic<int> reports{0}, inMain{0}, lastFrame{-1};
    Engine.OnProgress = [&](TFFmpegEngine&, PProgressInfo info) {
      EXPECT_EQ(info->TaskIndex, 0);
      EXPECT_GT(info->FrameNumber, lastFrame);  // never an older report after a newer one
      lastFrame = info->FrameNumber;
      ++reports;
      if (OnTestThread()) ++inMain;
    };
    Engine.StartTask(1);
    test::DeliverUntil(Engine, Final);
    if (inMainThread) {
      // Copies queued for the main thread: a newer report replaces one not yet shown, the last one always arrives.
      EXPECT_GE(reports, 1);
      EXPECT_LE(reports, 3);
      EXPECT_EQ(inMain, reports);
    } else {
      EXPECT_EQ(reports, 3);
      EXPECT_EQ(inMain, 0);
    }
    EXPECT_EQ(lastFrame, Engine.Script.Steps - 1);
    Engine.ClearTasks();
  }
}

TEST_F(EngineTest, ProgressIntervalHasAFloorOf100Milliseconds) {
  for (auto [written, read] : {std::pair{50, 100}, {100, 100}, {101, 101}, {-5, 100}, {2000, 2000}}) {
    Engine.SetProgressInterval(written);
    EXPECT_EQ(Engine.ProgressInterval(), read) << written;
  }
}

TEST_F(EngineTest, OutputCountIsLimitedByTheTaskCapacity) {
  AddTasks(1);  // one output already
  for (int i = 1; i < 20; ++i)
    ASSERT_TRUE(Engine.SetOutputFile(0, Dir.File("more" + std::to_string(i) + ".avi"), nullptr))
        << Engine.LastErrorMessage();
  EXPECT_FALSE(Engine.SetOutputFile(0, Dir.File("one-too-many.avi"), nullptr));
  EXPECT_EQ(Engine.LastErrorMessage(), "max output files 20 reached");
  EXPECT_EQ(Engine.Task(0).OutputCount(), 20);
  EXPECT_THROW(Engine.SetOutputFile(5, Dir.File("x.avi"), nullptr), std::out_of_range);
  EXPECT_THROW(Engine.RemoveTask(-1), std::out_of_range);
}

TEST_F(EngineTest, AddTaskFillsTheRecordAndReportsOpenErrors) {
  TInputOptions input;
  EXPECT_EQ(Engine.AddTask(Fixture("sorenson_mp3.flv"), &input), 0);
  EXPECT_EQ(input.FileName, Fixture("sorenson_mp3.flv"));
  EXPECT_EQ(Engine.Task(0).StoredInputOptions(0)->FileName, Fixture("sorenson_mp3.flv"));

  for (const char* bad : {"no-such-file.flv", "", "random.flv", "empty.flv"}) {
    const std::string name = *bad ? Fixture(bad) : std::string();
    EXPECT_EQ(Engine.AddTask(name, nullptr), -1) << bad;
    EXPECT_FALSE(Engine.LastErrorMessage().empty()) << bad;
    EXPECT_EQ(Engine.TaskCount(), 1) << bad;
  }
}

TEST_F(EngineTest, TaskWithoutOutputFailsAtStartWithItsMessage) {
  TInputOptions input;
  ASSERT_EQ(Engine.AddTask(Fixture("sorenson_mp3.flv"), &input), 0);
  Engine.StartTask(0);
  const auto notices = Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].Info.Failed);
  EXPECT_FALSE(notices[0].Info.Completed);
  EXPECT_EQ(notices[0].Info.ErrorMessage, "At least one output file must be specified");
  EXPECT_EQ(Engine.Script.Started, 0);
  Engine.ClearTasks();
}

// An output reaches its name only when the run commits it; anything else goes with the task.
TEST_F(EngineTest, OnlyCommittedOutputsAreKept) {
  AddTasks(2);
  Engine.StartTask(0);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out0.avi")));
  Engine.ClearTasks();
  Final.Reset();
  Engine.Script.WriteByte = true;
  AddTasks(1);
  Engine.StartTask(0);
  EXPECT_EQ(std::filesystem::file_size(Dir.File("out0.avi")), 1u);
  Engine.ClearTasks();
}

TEST_F(EngineTest, StopRacingTheEndOfTasksReportsEveryTaskOnce) {
  // Task 1 cannot start (it has no output) and its refusal is logged through the
  // main thread, while the main thread stops the run at varying moments.
  auto& logger = TFFLogger::Get();
  logger.SetOnLog([](const void*, uint32_t, TLogLevel, const std::string&) {});
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Final.Reset();
    {
      std::lock_guard lock(FMutex);
      FNotices.clear();
    }
    AddTasks(1);
    TInputOptions input;
    ASSERT_EQ(Engine.AddTask(Fixture("sorenson_mp3.flv"), &input), 1);
    AddTasksFrom(2, 1);
    Engine.Script.Steps = 2;
    Engine.StartTask(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    Engine.Stop(true);
    test::DeliverUntil(Engine, Final);
    WaitUntil([&] { return Notices().size() == 4u; });
    auto indexes = NoticeIndexes();
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 1, 2}));
    Engine.ClearTasks();
  }
  logger.SetOnLog(nullptr);
}

TEST_F(EngineTest, FinalHandlerMayClearTasksAfterAWaitedStop) {
  AddTasks(2);
  Engine.Script.Hold = true;
  Engine.OnTerminate = [this](TFFmpegEngine&, const TTerminateInfo& info) {
    if (info.TaskIndex != -1) return;
    Engine.ClearTasks();
    Final.Set();
  };
  Engine.StartTask(2);
  WaitUntil([&] { return Engine.Script.Running == 2; });
  Engine.Stop(true);
  test::DeliverUntil(Engine, Final);
  EXPECT_EQ(Engine.TaskCount(), 0);
}

TEST(EngineLifetimeTest, DestroyingTheComponentMidRunStopsAndWaits) {
  test::LoadLibrariesOrFail();
  TTempFolder dir;
  std::atomic<int> notices{0};
  std::shared_ptr<TScript> script;
  {
    TScriptedEngine engine;
    script = engine.SharedScript;
    engine.Script.Hold = true;
    engine.OnTerminate = [&](TFFmpegEngine&, const TTerminateInfo&) { ++notices; };
    for (int i = 0; i < 3; ++i) {
      TInputOptions input;
      ASSERT_EQ(engine.AddTask(Fixture("sorenson_mp3.flv"), &input), i);
      ASSERT_TRUE(engine.SetOutputFile(i, dir.File(std::to_string(i) + ".avi"), nullptr));
    }
    engine.StartTask(1);
    while (engine.Script.Running == 0) std::this_thread::sleep_for(1ms);
  }
  // The running task was stopped and its worker joined; the others never
  // started. Their notices were queued and went with the engine, undelivered.
  EXPECT_EQ(script->Started, 1);
  EXPECT_EQ(script->Running, 0);
  EXPECT_EQ(notices, 0);
}

// Records the notices it is given; a notice that reached it after its end
// would be a use of a freed object (AddressSanitizer) or a call racing its
// destructor (ThreadSanitizer).
class TRecordingEngine : public TFFmpegEngine {
 public:
  std::vector<int> Seen;

 protected:
  void DoProgress(const TProgressInfo& Info) override {
    Seen.push_back(Info.TaskIndex);
    TFFmpegEngine::DoProgress(Info);
  }
  void DoTerminate(const TTerminateInfo& Info) override {
    Seen.push_back(Info.TaskIndex);
    TFFmpegEngine::DoTerminate(Info);
  }
};

// Destroyed mid-run with notices queued, a component (and one derived from
// it) stops and joins its workers, and no notice reaches it, its handlers'
// objects or the wake-up once it is going.
TEST(EngineLifetimeTest, NoNoticeReachesADestroyedComponent) {
  test::LoadLibrariesOrFail();
  for (const bool derived : {false, true}) {
    SCOPED_TRACE(derived ? "derived component" : "component");
    TTempFolder dir;
    auto receiver = std::make_unique<std::vector<int>>();  // the handlers' object, freed right after the engine
    std::atomic<int> wakeups{0};
    auto engine = derived ? std::make_unique<TRecordingEngine>() : std::make_unique<TFFmpegEngine>();
    engine->SetProgressInterval(100);
    engine->SetNoticeWakeup([&wakeups] { ++wakeups; });
    engine->OnProgress = [&receiver](TFFmpegEngine&, PProgressInfo Info) { receiver->push_back(Info->TaskIndex); };
    engine->OnTerminate = [&receiver](TFFmpegEngine&, const TTerminateInfo& Info) {
      receiver->push_back(Info.TaskIndex);
    };
    for (int i = 0; i < 2; ++i) {
      TOutputOptions output;
      output.ExtOptions = "re";  // at the input's pace: the run is in its middle when the engine goes
      ASSERT_EQ(engine->AddTask(Fixture("sorenson_mp3.flv"), nullptr), i) << engine->LastErrorMessage();
      ASSERT_TRUE(engine->SetOutputFile(i, dir.File(std::to_string(i) + ".avi"), &output))
          << engine->LastErrorMessage();
    }
    engine->StartTask(2);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (wakeups < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(wakeups, 3) << "no notice was queued";
    engine.reset();
    const int wakeupsAfter = wakeups;
    EXPECT_TRUE(receiver->empty());  // queued, never delivered: not even while the engine went
    receiver.reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakeups, wakeupsAfter);  // every worker was joined
  }
}

TEST(SessionTest, CapacityMustBeBetween1And512) {
  for (int bad : {0, 513, -1}) EXPECT_THROW(TCustomFFmpeg session(bad), EAssertionFailed) << bad;
  TCustomFFmpeg smallest(1), largest(512);
  EXPECT_EQ(largest.Capacity(), 512);
}

TEST(SessionTest, StopOfANeverStartedSessionReportsOnceFromAnotherThread) {
  test::LoadLibrariesOrFail();
  TCustomFFmpeg session(2);
  session.Reset();
  std::atomic<int> calls{0};
  std::thread::id caller;
  session.OnTerminateHook = [&](TCustomFFmpeg& s) {
    ++calls;
    caller = std::this_thread::get_id();
    EXPECT_FALSE(s.Completed());
  };
  session.Stop(false);
  session.Stop(false);  // already ending: nothing more
  session.Stop(true);   // waits for the first one's notice
  EXPECT_EQ(calls, 1);
  EXPECT_NE(caller, std::this_thread::get_id());
  session.Stop(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(session.Start(false, tpNormal), nullptr);  // a terminated session does not run again
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace trevalo
