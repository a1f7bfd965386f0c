// Helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/FFmpegLoader.h"

namespace trevalo::test {

inline std::string Fixture(const std::string& Name) { return std::string(TREVALO_FIXTURE_DIR) + "/" + Name; }

// An empty library path is passed to the loader; the ASSERT only returns from this helper, and the
// test sees the fatal failure.
inline void LoadLibrariesOrFail() {
  auto& loader = TFFmpegLoader::Instance();
  loader.SetLibPath("");
  ASSERT_TRUE(loader.Load(kRequiredLibraries)) << loader.LastError();
}

// A fresh folder under the system's temporary folder, removed with the object.
class TTempDir {
 public:
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a mutable buffer; a failure throws
  // runtime_error.
  TTempDir() {
    auto base = std::filesystem::temp_directory_path() / "trevalo-test-XXXXXX";
    std::string pattern = base.string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }

 private:
  std::filesystem::path FPath;
};

}  // namespace trevalo::test
