/*
 * Loads the libraries from a folder where every library is a link to the system's copy except
 * swscale, which is a plain text file. The engine's load must fail with a message naming that
 * file, leave every library kind unloaded and avcodec_open2 null, and then refuse a new task with
 * a message. LoaderTest's teardown reloads the system libraries for later tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TestSupport.h"
#include "engine/FFmpegEngine.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/FFmpegLoader.h"

namespace trevalo {
namespace {

using test::TTempFolder;
using test::LoaderTest;

TEST_F(LoaderTest, FolderWithAnUnloadableLibraryFailsNamingItAndUnloadsTheOthers) {
  TTempFolder folder;
  // The folder holds the real libraries, except that its swscale is not a library at all.
  for (auto kind : {TLibraryKind::lkAVCodec, TLibraryKind::lkAVFilter, TLibraryKind::lkAVFormat,
                    TLibraryKind::lkAVUtil, TLibraryKind::lkSwResample}) {
    const std::string name = TFFmpegLoader::Instance().FileNameOf(kind);
    std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/" + name, folder.File(name));
  }
  const std::string swscale = TFFmpegLoader::Instance().FileNameOf(TLibraryKind::lkSwScale);
  std::ofstream(folder.File(swscale)) << "not a shared object";

  auto& loader = TFFmpegLoader::Instance();
  loader.Unload(kRequiredLibraries);
  TFFmpegEngine engine;
  EXPECT_FALSE(engine.LoadLibraries(folder.Dir()));
  const std::string expected = "Load library " + folder.File(swscale) + " error: ";
  // rfind at 0 checks only that the message starts with the expected text; the loader's reason
  // after it is not compared.
  EXPECT_EQ(engine.LastErrorMessage().rfind(expected, 0), 0u) << engine.LastErrorMessage();
  for (int i = 0; i < kLibraryKindCount; ++i) EXPECT_FALSE(loader.Loaded(static_cast<TLibraryKind>(i))) << i;
  EXPECT_EQ(ff::avcodec_open2, nullptr);

  // Nothing can be opened without the libraries, and nothing crashes.
  TInputOptions input;
  EXPECT_EQ(engine.AddTask(test::Fixture("sorenson_mp3.flv"), &input), -1);
  EXPECT_FALSE(engine.LastErrorMessage().empty());
  EXPECT_EQ(engine.TaskCount(), 0);
}

}  // namespace
}  // namespace trevalo
