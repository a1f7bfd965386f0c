/*
 * Exercises the singleton loader that opens the shared libraries and binds their function pointers
 * in ff::. It covers file names, loading from the system search, unloading, error texts for a
 * missing library or function, and refusal of empty library sets. All tests share the one loader
 * instance, so tests that depend on the path or on overrides set them first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TestSupport.h"
#include "base/Exceptions.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::TTempFolder;
using test::LoaderTest;

// The message of the error that loading every library raises; "" when it loads.
std::string LoadFailure() {
  // Returns the exception text so callers can check its prefix and print it when the check fails.
  try {
    TFFmpegLoader::Instance().Load(kRequiredLibraries);
  } catch (const FFmpegException& e) {
    return e.what();
  }
  return "";
}

TEST_F(LoaderTest, FileNamesFollowTheHeadersMajorVersions) {
  auto& loader = TFFmpegLoader::Instance();
  // The expected names end in the major version from the headers the tests are built against.
  EXPECT_EQ(loader.FileNameOf(TLibraryKind::lkAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(loader.FileNameOf(TLibraryKind::lkSwResample),
            "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
}

TEST_F(LoaderTest, SystemSearchBindsEverySlotAndUnloadClearsThem) {
  auto& loader = TFFmpegLoader::Instance();
  loader.SetLibPath("");
  ASSERT_NO_THROW(loader.Load(kRequiredLibraries));
  EXPECT_TRUE(loader.AllLoaded(kRequiredLibraries));
  ASSERT_NE(ff::avcodec_version, nullptr);
  // The version number keeps its major part above bit 16, so the shift checks that the loaded
  // library matches the headers.
  EXPECT_EQ(ff::avcodec_version() >> 16, LIBAVCODEC_VERSION_MAJOR);
  EXPECT_EQ(ff::swresample_version() >> 16, LIBSWRESAMPLE_VERSION_MAJOR);

  // Unloading resets the bound pointers to null, as the checks below show.
  loader.Unload(kRequiredLibraries);
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkAVFormat));
  EXPECT_EQ(ff::avformat_open_input, nullptr);
  EXPECT_EQ(ff::sws_scale, nullptr);

  // A second load set of the same libraries succeeds again.
  ASSERT_NO_THROW(loader.Load(kRequiredLibraries));
  ASSERT_NO_THROW(loader.Load(kRequiredLibraries));
}

TEST_F(LoaderTest, MissingLibraryAndMissingFunctionAreReportedByName) {
  auto& loader = TFFmpegLoader::Instance();
  loader.Unload(kRequiredLibraries);
  loader.SetFileNameOverride(TLibraryKind::lkAVFilter, "libavfilter-does-not-exist.so.1");
  // rfind at position 0 only matches at the start, so this checks that the message begins with the
  // library name and the loader's error text. After the failure, AVCodec is not loaded either.
  EXPECT_EQ(LoadFailure().rfind("Load library libavfilter-does-not-exist.so.1 error: ", 0), 0u) << LoadFailure();
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkAVCodec));

  // A real library that lacks the functions: the first missing name is reported.
  loader.SetFileNameOverride(TLibraryKind::lkAVFilter, "");
  // Clearing the avfilter override first leaves the libz substitute as the only fault.
  loader.SetFileNameOverride(TLibraryKind::lkSwScale, "libz.so.1");
  EXPECT_EQ(LoadFailure().rfind("Load function swscale_version@libz.so.1 error: ", 0), 0u) << LoadFailure();
  EXPECT_FALSE(loader.Loaded(TLibraryKind::lkSwScale));
  EXPECT_EQ(ff::sws_getContext, nullptr);
}

TEST_F(LoaderTest, EmptySetsAreAssertionFailures) {
  auto& loader = TFFmpegLoader::Instance();
  EXPECT_THROW(loader.Load(TLibraryKinds{}), EAssertionFailed);
  EXPECT_THROW(loader.AllLoaded(TLibraryKinds{}), EAssertionFailed);
  EXPECT_THROW(loader.Unload(TLibraryKinds{}), EAssertionFailed);
}

}  // namespace
}  // namespace trevalo
