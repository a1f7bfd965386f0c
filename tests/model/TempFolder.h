// A real folder under the system's temporary directory, removed with its
// contents when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace trevalo::model::testing {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevalo-model-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
    FPath = pattern + "/";
  }
  ~TTempFolder() {
    std::error_code error;
    std::filesystem::remove_all(FPath, error);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder with a trailing "/".
  const std::string& Path() const { return FPath; }

  // Creates a file (with some bytes) and returns its full name.
  std::string Touch(const std::string& Name, const std::string& Content = "x") const {
    const std::string name = FPath + Name;
    std::ofstream(name, std::ios::binary) << Content;
    return name;
  }
  std::string MakeFolder(const std::string& Name) const {
    std::filesystem::create_directories(FPath + Name);
    return FPath + Name;
  }

 private:
  std::string FPath;
};

}  // namespace trevalo::model::testing
