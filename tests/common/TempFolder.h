// A real folder under the system's temporary folder, removed with its contents
// when the test ends. No library dependency: every test program may use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace trevalo::test {

// The whole content of a file, empty when it cannot be read.
inline std::string ReadAll(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevalo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    FDir = pattern;
    FPath = pattern + "/";
  }
  ~TTempFolder() {
    std::error_code error;
    std::filesystem::remove_all(FDir, error);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder with a trailing "/", as the models keep folders.
  const std::string& Path() const { return FPath; }
  // The folder without it.
  const std::string& Dir() const { return FDir; }
  // The full name of an entry of the folder (not created).
  std::string File(const std::string& Name) const { return FPath + Name; }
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
  std::string FDir;
  std::string FPath;
};

}  // namespace trevalo::test
