// The user guide shipped with the program, in a window of its own.
#pragma once

class QWidget;

namespace trevalo::windows {

// Shows the guide modally over Owner.
void ShowGuide(QWidget* Owner);

}  // namespace trevalo::windows
