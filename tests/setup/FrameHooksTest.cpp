// Frame-hook plug-ins through option "vhook": loading, entry points,
// configuration and the failures, with real shared libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TempFolder.h"
#include "setup/FrameHooks.h"
#include "setup/OptionTestSupport.h"

namespace trevalo::testing {
namespace {

const std::string kGrey = TREVALO_GREY_HOOK;
const std::string kNoProcess = TREVALO_NO_PROCESS_HOOK;
const std::string kNoConfigure = TREVALO_NO_CONFIGURE_HOOK;

class FrameHookTest : public SessionOptionTest {
 protected:
  // Whether a library log line at error level contains Text.
  bool ErrorLogged(const std::string& Text) {
    for (const std::string& line : Log.At(llError))
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FrameHookTest, HooksAreAddedOrRefusedWithTheirReasons) {
  test::TTempFolder dir;
  const std::string text = dir.File("notes.so");
  std::ofstream(text) << "not a shared library\n";
  struct TCase {
    std::string Value;
    int Result;
    std::string Logged;  // part of the error line; empty: none
  };
  const TCase cases[] = {
      {kGrey, kHookAdded, ""},
      {kGrey + "|strength=50", kHookAdded, ""},
      {kGrey + " strength=50", kHookAdded, ""},  // blanks separate when there is no "|"
      {kNoConfigure, kHookAdded, ""},             // nothing to configure without arguments
      {kGrey + "|strength=500", kHookConfigureFailed, "Failed to Configure " + kGrey},
      {kNoConfigure + "|fast", kHookEntryPointMissing, "Failed to find Configure entrypoint in " + kNoConfigure},
      {kNoProcess, kHookEntryPointMissing, "Failed to find Process entrypoint in " + kNoProcess},
      {dir.File("missing.so"), kHookLoadFailed, dir.File("missing.so")},
      {text, kHookLoadFailed, text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Log.Clear();
    TFrameHookChain chain;
    EXPECT_EQ(chain.Add(SplitHookArguments(c.Value)), c.Result);
    EXPECT_EQ(chain.Size(), c.Result == kHookAdded ? 1u : 0u);
    if (!c.Logged.empty()) {
      EXPECT_TRUE(ErrorLogged(c.Logged));
    }

    // Through the option: a refusal names the value and leaves the session as it was.
    Session.Reset();
    const std::string failure = FailureOf("vhook", c.Value);
    if (c.Result == kHookAdded) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(Session.Options.UseVideoHooks);
      EXPECT_EQ(Session.FrameHooks.Size(), 1u);
    } else {
      EXPECT_EQ(failure, "Failed to add video hook function: " + c.Value);
      EXPECT_FALSE(Session.Options.UseVideoHooks);
      EXPECT_TRUE(Session.FrameHooks.Empty());
      EXPECT_EQ(FailureOf("vcodec", "mpeg4"), "");  // still usable
    }
  }
  EXPECT_EQ(TFrameHookChain().Add({}), kHookEntryPointMissing);
}

TEST_F(FrameHookTest, HooksAddUpInOrderAndGoWhenTheSessionIsFreed) {
  // Only the hook in the middle changes a picture: a chain that ran only its
  // first or only its last hook would leave the colour in.
  Session.SetOption("vhook", kGrey + "|strength=0");
  Session.SetOption("vhook", kGrey);
  Session.SetOption("vhook", kGrey + "|strength=0");
  ASSERT_EQ(Session.FrameHooks.Size(), 3u);

  // One 2x2 picture in planar 4:2:0.
  uint8_t luma[4] = {10, 20, 30, 40}, u[1] = {200}, v[1] = {20};
  TrevaloHookPicture picture{{luma, u, v, nullptr}, {2, 1, 1, 0}};
  Session.FrameHooks.Process(picture, AV_PIX_FMT_YUV420P, 2, 2, 0);
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[0], 128);
  EXPECT_EQ(luma[3], 40);

  Session.FreeSession();
  EXPECT_TRUE(Session.FrameHooks.Empty());
}

TEST_F(FrameHookTest, ThePathNamedTwiceIsLoadedOnce) {
  // A library loaded from a path is kept: replacing the file afterwards does not reach the process.
  test::TTempFolder dir;
  const std::string copy = dir.File("grey_copy.so");
  std::filesystem::copy_file(kGrey, copy);
  TFrameHookChain first;
  ASSERT_EQ(first.Add({copy}), kHookAdded);
  std::filesystem::remove(copy);
  std::ofstream(copy) << "no longer a library\n";
  TFrameHookChain second;
  EXPECT_EQ(second.Add({copy}), kHookAdded);
  // Another path to the same broken file is a new load, and fails.
  const std::string other = dir.File("other.so");
  std::filesystem::copy_file(copy, other);
  EXPECT_EQ(second.Add({other}), kHookLoadFailed);
}

TEST(FrameHookArguments, SplitAtBarsOrBlanks) {
  using TArguments = std::vector<std::string>;
  EXPECT_EQ(SplitHookArguments("hook.so|-f|a font.ttf"), (TArguments{"hook.so", "-f", "a font.ttf"}));
  EXPECT_EQ(SplitHookArguments("hook.so  -f font.ttf "), (TArguments{"hook.so", "-f", "font.ttf"}));
  EXPECT_EQ(SplitHookArguments("||hook.so||"), (TArguments{"hook.so"}));
  EXPECT_TRUE(SplitHookArguments("").empty());
  EXPECT_EQ(SplitHookArguments("h" + std::string(300, ' ') + [] {
              std::string many;
              for (int i = 0; i < 300; ++i) many += "a ";
              return many;
            }()).size(),
            254u);
}

}  // namespace
}  // namespace trevalo::testing
