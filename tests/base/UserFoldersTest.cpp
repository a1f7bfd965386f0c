/*
 * Checks where outputs go by default: the default output folder adds "Trevalo/" to a videos folder
 * given with or without a trailing slash, and the videos folder comes from user-dirs.dirs under
 * XDG_CONFIG_HOME with $HOME filled in. It falls back to HOME/Videos when the file is missing, has
 * no video entry, points at home itself or is unquoted. TEnvironment sets HOME and XDG_CONFIG_HOME
 * for one test and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/UserFolders.h"
#include "common/TempFolder.h"

namespace trevalo {
namespace {

using test::TTempFolder;

// Sets an environment variable for the life of the object.
class TEnvironment {
 public:
  TEnvironment(const char* Name, const std::string& Value) : FName(Name) {
    // Keeps the earlier value for the destructor; an unset variable leaves FOld empty.
    if (const char* old = std::getenv(Name)) FOld = old;
    setenv(Name, Value.c_str(), 1);
  }
  ~TEnvironment() {
    // An empty saved value counts as unset, so a variable that was set but empty is removed, not
    // restored.
    if (FOld.empty()) unsetenv(FName);
    else setenv(FName, FOld.c_str(), 1);
  }

 private:
  // Holds the caller's pointer, so the name must outlive the object, as string literals do.
  const char* FName;
  std::string FOld;
};

TEST(UserFolders, DefaultOutputFolderIsTrevaloInTheVideosFolder) {
  EXPECT_EQ(DefaultOutputFolder("/home/ana/Videos"), "/home/ana/Videos/Trevalo/");
  EXPECT_EQ(DefaultOutputFolder("/home/ana/Videos/"), "/home/ana/Videos/Trevalo/");
}

TEST(UserFolders, VideosFolderFollowsTheDesktopsUserDirs) {
  TTempFolder scratch;
  const std::string home = scratch.File("home");
  const std::string config = scratch.File("config");
  std::filesystem::create_directories(config);
  const TEnvironment homeVar("HOME", home);
  const TEnvironment configVar("XDG_CONFIG_HOME", config);
  struct TCase {
    const char* Dirs;  // contents of user-dirs.dirs, null for no file
    std::string Expected;
  };
  const TCase cases[] = {
      {nullptr, home + "/Videos"},
      {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", home + "/Videos"},
      {"# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home + "/Filme"},
      {"XDG_VIDEOS_DIR=\"/srv/media/videos/\"\n", "/srv/media/videos"},
      {"XDG_VIDEOS_DIR=\"$HOME/\"\n", home + "/Videos"},  // a desktop without one points at home
      {"XDG_VIDEOS_DIR=\"$HOME/Meine Filme\"\r\n", home + "/Meine Filme"},
      {"XDG_VIDEOS_DIR=unquoted\n", home + "/Videos"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dirs ? c.Dirs : "(no file)");
    // Removing the file first keeps each case from seeing the previous case's contents.
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (c.Dirs) std::ofstream(config + "/user-dirs.dirs") << c.Dirs;
    EXPECT_EQ(UserVideosFolder(), c.Expected);
  }
}

}  // namespace
}  // namespace trevalo
