/*
 * Checks the loader that binds the media libraries' functions at run time: the file names it
 * derives, a search of the system's folders, loading from a given folder, and how a library or
 * function that cannot be found is reported. Every test reaches the one shared loader instance, so
 * each one changes process-wide state. TearDown then puts back the default names and the system
 * search and loads again. A failed load leaves no library of the set loaded and its function
 * pointers null.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TestSupport.h"
#include "engine/Exceptions.h"
#include "engine/FFmpegApi.h"
#include "engine/FFmpegEngine.h"
#include "engine/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::TTempDir;

class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leave the process with the libraries loaded for the other tests.
    auto& loader = TFFmpegLoader::Instance();
    // Clears every per-library override and the folder, so that the final load uses the derived
    // names and the system's own search again.
    for (int i = 0; i < kLibraryKindCount; ++i) loader.SetFileNameOverride(static_cast<TLibraryKind>(i), "");
    loader.SetLibPath("");
    ASSERT_TRUE(loader.Load(kRequiredLibraries)) << loader.LastError();
  }
};

TEST_F(LoaderTest, FileNamesFollowTheHeadersMajorVersions) {
  auto& loader = TFFmpegLoader::Instance();
  // The suffix is the major version from the headers built against, so the loader asks for the
  // same library generation the code was compiled for.
  EXPECT_EQ(loader.FileNameOf(TLibraryKind::lkAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(loader.FileNameOf(TLibraryKind::lkSwResample),
            "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
}

TEST_F(LoaderTest, SystemSearchBindsEverySlotAndUnloadClearsThem) {
  auto& loader = TFFmpegLoader::Instance();
  loader.SetLibPath("");
  ASSERT_TRUE(loader.Load(kRequiredLibraries)) << loader.LastError();
  EXPECT_TRUE(loader.AllLoaded(kRequiredLibraries));
  ASSERT_NE(ff::avcodec_version, nullptr);
  // The library packs its version as major in the bits from 16 up, so shifting right by 16 leaves
  // the major number to compare with the header's.
  EXPECT_EQ(ff::avcodec_version() >> 16, LIBAVCODEC_VERSION_MAJOR);
  EXPECT_EQ(ff::swresample_version() >> 16, LIBSWRESAMPLE_VERSION_MAJOR);

  loader.Unload(kRequiredLibraries);
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkAVFormat));
  EXPECT_EQ(ff::avformat_open_input, nullptr);
  EXPECT_EQ(ff::sws_scale, nullptr);

  // A second load set of the same libraries succeeds again.
  ASSERT_TRUE(loader.Load(kRequiredLibraries));
  // Loading a set that is already loaded also reports success.
  ASSERT_TRUE(loader.Load(kRequiredLibraries));
}

TEST_F(LoaderTest, FolderWithAnUnloadableLibraryFailsNamingItAndUnloadsTheOthers) {
  TTempDir folder;
  // The folder holds the real libraries, except that its swscale is not a library at all.
  for (auto kind : {TLibraryKind::lkAVCodec, TLibraryKind::lkAVFilter, TLibraryKind::lkAVFormat,
                    TLibraryKind::lkAVUtil, TLibraryKind::lkSwResample}) {
    const std::string name = TFFmpegLoader::Instance().FileNameOf(kind);
    // The real libraries are linked in from that system folder, so this test needs them installed
    // there.
    std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/" + name, folder.Path() / name);
  }
  const std::string swscale = TFFmpegLoader::Instance().FileNameOf(TLibraryKind::lkSwScale);
  // A text file under swscale's expected name, so opening it as a shared object fails.
  std::ofstream(folder.File(swscale)) << "not a shared object";

  auto& loader = TFFmpegLoader::Instance();
  // Unloads first, so that the engine's load starts with nothing bound.
  loader.Unload(kRequiredLibraries);
  TFFmpegEngine engine;
  EXPECT_FALSE(engine.LoadLibraries(folder.Path().string()));
  const std::string expected = "Load library " + folder.File(swscale) + " error: ";
  // rfind with position 0 tests for a prefix: the message starts with the folder's file and the
  // system's reason follows.
  EXPECT_EQ(engine.LastErrorMessage().rfind(expected, 0), 0u) << engine.LastErrorMessage();
  // Every kind counts as unloaded after the failure, including those the folder could have
  // provided.
  for (int i = 0; i < kLibraryKindCount; ++i) EXPECT_FALSE(loader.Loaded(static_cast<TLibraryKind>(i))) << i;
  EXPECT_EQ(ff::avcodec_open2, nullptr);

  // Nothing can be opened without the libraries, and nothing crashes.
  TInputOptions input;
  EXPECT_EQ(engine.AddTask(test::Fixture("sorenson_mp3.flv"), &input), -1);
  EXPECT_FALSE(engine.LastErrorMessage().empty());
  EXPECT_EQ(engine.TaskCount(), 0);
}

TEST_F(LoaderTest, MissingLibraryAndMissingFunctionAreReportedByName) {
  auto& loader = TFFmpegLoader::Instance();
  loader.Unload(kRequiredLibraries);
  // Only avfilter gets the missing name; the message quotes that name as given.
  loader.SetFileNameOverride(TLibraryKind::lkAVFilter, "libavfilter-does-not-exist.so.1");
  EXPECT_FALSE(loader.Load(kRequiredLibraries));
  EXPECT_EQ(loader.LastError().rfind("Load library libavfilter-does-not-exist.so.1 error: ", 0), 0u)
      << loader.LastError();
  // A library that loaded fine before the failure is unloaded again.
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkAVCodec));

  // A real library that lacks the functions: the first missing name is reported.
  loader.SetFileNameOverride(TLibraryKind::lkAVFilter, "");
  // libz is a real shared object without the scaling functions, so the library opens and the first
  // symbol lookup fails.
  loader.SetFileNameOverride(TLibraryKind::lkSwScale, "libz.so.1");
  EXPECT_FALSE(loader.Load(kRequiredLibraries));
  EXPECT_EQ(loader.LastError().rfind("Load function swscale_version@libz.so.1 error: ", 0), 0u) << loader.LastError();
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkSwScale));
  EXPECT_EQ(ff::sws_getContext, nullptr);
}

// An empty set throws EAssertionFailed rather than returning false or doing nothing.
TEST_F(LoaderTest, EmptySetsAreAssertionFailures) {
  auto& loader = TFFmpegLoader::Instance();
  EXPECT_THROW(loader.Load(TLibraryKinds{}), EAssertionFailed);
  EXPECT_THROW(loader.AllLoaded(TLibraryKinds{}), EAssertionFailed);
  EXPECT_THROW(loader.Unload(TLibraryKinds{}), EAssertionFailed);
}

}  // namespace
}  // namespace trevalo
