/*
 * Tests the logger that receives library log output and hands complete lines to a handler. It
 * covers the mapping between the program's levels and the library's numeric levels, the level
 * filter, parsing a level by name, and joining partial library output into lines per thread. It
 * also covers routing lines from worker threads either through a notice queue to the delivering
 * thread or straight to the handler. The fixture installs a handler that records each line with a
 * flag saying whether it ran on the test thread. Afterwards it restores the handler, delivery mode
 * and level, since the logger is one shared instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegApi.h"
#include "base/Event.h"
#include "base/Logger.h"
#include "base/NoticeQueue.h"

namespace trevalo {
namespace {

struct TLine {
  uint32_t ThreadId;
  TLogLevel Level;
  std::string Text;
  bool OnTestThread;  // delivered on the thread that runs the test
};

// Collects delivered lines and restores the logger afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    auto& logger = TFFLogger::Get();
    FSavedLevel = logger.LogLevel();
    // The handler may run on worker threads, so lines are stored under the mutex and Lines hands
    // back a copy.
    logger.SetOnLog([this](const void*, uint32_t thread, TLogLevel level, const std::string& text) {
      std::lock_guard lock(FMutex);
      FLines.push_back({thread, level, text, std::this_thread::get_id() == FTestThread});
    });
  }
  void TearDown() override {
    auto& logger = TFFLogger::Get();
    logger.SetOnLog(nullptr);
    logger.SetTriggerEventInMainThread(true);
    logger.SetLogLevel(FSavedLevel);
  }
  // Set when the fixture is constructed, which happens on the thread running the test.
  const std::thread::id FTestThread = std::this_thread::get_id();
  std::vector<TLine> Lines() {
    std::lock_guard lock(FMutex);
    return FLines;
  }

  std::mutex FMutex;
  std::vector<TLine> FLines;
  TLogLevel FSavedLevel = llInfo;
};

TEST(LogLevelTest, ConvertsToAndFromLibraryLevels) {
  const std::pair<TLogLevel, int> toLibrary[] = {{llQuiet, -8}, {llPanic, 0},    {llFatal, 8},    {llError, 16},
                                                 {llWarning, 24}, {llInfo, 32}, {llVerbose, 40}, {llDebug, 48}};
  for (auto [level, library] : toLibrary) EXPECT_EQ(LogLevelToLibrary(level), library) << level;
  // Library values between steps round down to the level at or below them; -8 and less give
  // llQuiet, and anything above 48 gives llDebug. For example, 31 lies between 24 and 32 and maps
  // to llWarning.
  const std::pair<int, TLogLevel> fromLibrary[] = {{-100, llQuiet}, {-8, llQuiet}, {-7, llPanic}, {-1, llPanic},
                                                   {0, llPanic},    {7, llPanic},  {16, llError}, {31, llWarning},
                                                   {48, llDebug},   {56, llDebug}, {1000, llDebug}};
  for (auto [library, level] : fromLibrary) EXPECT_EQ(LogLevelFromLibrary(library), level) << library;
}

TEST_F(LoggerTest, LevelFilterLetsStatusAndErrorLinesThrough) {
  auto& logger = TFFLogger::Get();
  logger.SetLogLevel(llError);
  // At llError the llWarning line is dropped while the llVerbose and llQuiet lines pass. At
  // llQuiet only the llQuiet line passes, and the library level follows as -8.
  logger.Log(nullptr, llWarning, "dropped");
  logger.Log(nullptr, llVerbose, "status");
  logger.Log(nullptr, llQuiet, "error");
  logger.SetLogLevel(llQuiet);
  EXPECT_EQ(ff::av_log_get_level(), -8);
  logger.Log(nullptr, llVerbose, "dropped at quiet");
  logger.Log(nullptr, llError, "dropped too");
  logger.LogFmt(nullptr, llQuiet, "failed: %d", 7);

  std::vector<std::string> texts;
  for (const auto& line : Lines()) texts.push_back(line.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"status", "error", "failed: 7"}));
}

TEST_F(LoggerTest, LevelByNameTakesWordsAndNumbers) {
  auto& logger = TFFLogger::Get();
  const std::pair<const char*, TLogLevel> cases[] = {
      {"Warning", llWarning}, {"40", llVerbose}, {"20", llError}, {"quiet", llQuiet}, {"DEBUG", llDebug}};
  for (auto [text, level] : cases) {
    logger.SetLevelByName(text);
    EXPECT_EQ(logger.LogLevel(), level) << text;
  }
  for (const char* bad : {"loud", "", "12abc"}) EXPECT_THROW(logger.SetLevelByName(bad), FFmpegException) << bad;
}

TEST_F(LoggerTest, LibraryOutputIsAssembledIntoLinesWithThePrefixOnce) {
  auto& logger = TFFLogger::Get();
  logger.SetLogLevel(llInfo);
  AVCodecContext* context = ff::avcodec_alloc_context3(nullptr);
  // Text without a newline is held and joined with later calls on the same thread. Only the first
  // piece's context prefix is kept, so the second line, finished by a call with no context,
  // carries none. The debug call falls below llInfo.
  ff::av_log(context, AV_LOG_INFO, "abc");
  ff::av_log(context, AV_LOG_INFO, "def\nsecond");
  ff::av_log(nullptr, AV_LOG_INFO, " part\n");
  ff::av_log(context, AV_LOG_DEBUG, "filtered by level\n");
  const std::string prefix = Format("[%s @ %p]", context->av_class->item_name(context), static_cast<void*>(context));
  ff::avcodec_free_context(&context);

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, prefix + "abcdef");
  EXPECT_EQ(lines[1].Text, "second part");
  EXPECT_EQ(lines[0].Level, llInfo);
  EXPECT_EQ(lines[0].ThreadId, CurrentThreadId());
}

TEST_F(LoggerTest, InterleavedLibraryOutputOfTwoThreadsStaysWholePerThread) {
  auto& logger = TFFLogger::Get();
  logger.SetLogLevel(llInfo);
  // The two threads convert for one engine: their lines reach the handler
  // through its queue, on the thread that delivers it (this one).
  TNoticeQueue notices;
  notices.Deliver();
  const std::string words[2] = {"first-thread-line", "other-worker-text"};
  // The barrier makes both threads emit each character in turn, so their pieces interleave in the
  // library and only per-thread buffering keeps each word whole.
  std::barrier step(2);
  std::atomic<uint32_t> ids[2];
  TEvent finished(false);
  std::atomic<int> running{2};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      // Routes this thread's lines to the queue instead of calling the handler directly.
      TLogRouteScope route({&notices, nullptr});
      ids[t] = CurrentThreadId();
      for (char c : words[t]) {
        step.arrive_and_wait();  // both threads emit one character at a time, in lockstep
        ff::av_log(nullptr, AV_LOG_WARNING, "%c", c);
      }
      step.arrive_and_wait();
      ff::av_log(nullptr, AV_LOG_WARNING, "\n");
      if (--running == 0) finished.Set();
    });
  }
  finished.WaitFor(-1);
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(Lines().empty());  // queued copies: the writers did not wait for them
  notices.Deliver();

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    // Lines may arrive in either order, so each is matched to its thread by id.
    const int t = line.ThreadId == ids[0] ? 0 : 1;
    EXPECT_EQ(line.ThreadId, ids[t].load());
    EXPECT_EQ(line.Text, words[t]);
    EXPECT_EQ(line.Level, llWarning);
    EXPECT_TRUE(line.OnTestThread);
  }
}

TEST_F(LoggerTest, WithoutMainThreadDeliveryHandlersRunInTheLoggingThread) {
  auto& logger = TFFLogger::Get();
  // With this off, a routed line goes to the handler on the thread that logs it.
  logger.SetTriggerEventInMainThread(false);
  TNoticeQueue notices;
  notices.Deliver();
  std::thread([&] {
    TLogRouteScope route({&notices, nullptr});
    logger.Log(nullptr, llError, "from worker");
  }).join();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].OnTestThread);
  EXPECT_FALSE(notices.Deliver());  // nothing was queued
}

TEST(LoggerInstanceTest, SecondInstanceIsRefused) {
  TFFLogger::Get();
  // Get makes the one instance, and constructing another fails its assertion.
  EXPECT_THROW(TFFLogger second, EAssertionFailed);
}

}  // namespace
}  // namespace trevalo
