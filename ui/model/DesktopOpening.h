// What becomes of a file, folder or address handed to the desktop to open,
// and what the window says when nothing opened it: a desktop without a
// program for a kind of file must not leave a click without an answer.
#pragma once

#include <optional>
#include <string>

#include "ui/model/FileListModel.h"

namespace trevalo::model {

// What is handed over: an output to play, a folder to show, a web or mail address.
enum class TOpenTarget { File, Folder, Address };

enum class TOpenOutcome {
  Opened,     // a program took it
  NoProgram,  // the desktop has no program set to open it
  Missing,    // it is not there any more
  Failed,     // the desktop tried, and no program could open it
};

// The outcome by the exit status of the desktop's opener (xdg-open): 0 opened,
// 2 a file that is not there, 3 no program ("no method available"); 1, 4 and
// anything else a failed attempt, which is also how the GNOME and KDE openers
// that xdg-open calls end when no program handles the file.
TOpenOutcome OpenerExitOutcome(int ExitStatus);

// The warning that names what could not be opened and why; nothing when it
// was opened. What: the file or folder path, or the address.
std::optional<TMessageBox> NotOpenedMessage(TOpenTarget Target, const std::string& What, TOpenOutcome Outcome);

}  // namespace trevalo::model
