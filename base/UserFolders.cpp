// The desktop's user folders without a toolkit.
#include "base/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace trevalo {
namespace {

// The value of `Key="..."` in a user-dirs.dirs line, with a leading "$HOME"
// expanded; empty when the line is not that entry. The file is written by
// xdg-user-dirs-update: one double-quoted absolute or $HOME-relative path.
std::string EntryValue(const std::string& Line, std::string_view Key, const std::string& Home) {
  const size_t start = Line.find_first_not_of(" \t");
  if (start == std::string::npos || Line.compare(start, Key.size(), Key) != 0) return "";
  size_t at = start + Key.size();
  if (at >= Line.size() || Line[at] != '=') return "";
  std::string value = Line.substr(at + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
  value = value.substr(1, value.size() - 2);
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    unescaped += value[i];
  }
  if (unescaped.rfind("$HOME", 0) == 0) unescaped = Home + unescaped.substr(5);
  return unescaped;
}

}  // namespace

std::string DefaultOutputFolder(std::string_view VideosFolder) {
  std::string folder(VideosFolder);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Trevalo/";
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

std::string UserVideosFolder() {
  const std::string home = HomeFolder();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configFolder = config && *config == '/' ? config : home + "/.config";
  std::ifstream dirs(configFolder + "/user-dirs.dirs");
  std::string found;
  for (std::string line; std::getline(dirs, line);)
    if (std::string value = EntryValue(line, "XDG_VIDEOS_DIR", home); !value.empty()) found = value;
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  std::string homeTrimmed = home;
  while (homeTrimmed.size() > 1 && homeTrimmed.back() == '/') homeTrimmed.pop_back();
  // A desktop without a videos folder points the entry at the home folder.
  if (found.empty() || found.front() != '/' || found == homeTrimmed) return homeTrimmed + "/Videos";
  return found;
}

}  // namespace trevalo
