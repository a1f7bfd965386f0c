// The user's folders that every front end agrees on: the videos folder of the
// desktop (XDG user directories) and the default output folder inside it.
#pragma once

#include <string>
#include <string_view>

namespace trevalo {

// The default output folder: a "Trevalo" folder in the user's videos folder
// ("<videos>/Trevalo/").
std::string DefaultOutputFolder(std::string_view VideosFolder);

// The user's videos folder as the desktop names it: XDG_VIDEOS_DIR of
// "user-dirs.dirs" in $XDG_CONFIG_HOME (default ~/.config), with "$HOME"
// expanded; "<home>/Videos" when the file or the entry is missing, and the
// home folder itself is never taken for it.
std::string UserVideosFolder();

// $HOME, or the password database's home folder when it is unset.
std::string HomeFolder();

}  // namespace trevalo
