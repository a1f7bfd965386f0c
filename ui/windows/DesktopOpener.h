// Hands files, folders and addresses to the desktop's opener and reports what
// became of each. Qt's own call only says whether the opener started; when no
// program is set to open a file, xdg-open says so on standard error and in its
// exit status, which the user never sees unless the window says it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "ui/model/DesktopOpening.h"

namespace trevalo::windows {

class TDesktopOpener : public QObject {
  Q_OBJECT
 public:
  using TDone = std::function<void(model::TOpenOutcome Outcome)>;

  // Program: the opener, run with the address as its one argument; empty for
  // xdg-open as the PATH finds it. Without any, Qt's own call opens.
  explicit TDesktopOpener(QObject* Parent = nullptr, QString Program = {});
  // Openers still running are ended; the programs they started go on.
  ~TDesktopOpener() override;

  // How long an opener that has not ended is waited for. One that runs longer
  // has started a program in the foreground (xdg-open does so on a desktop it
  // does not know), which has opened the file; how that program ends later is
  // not the opener's answer.
  void SetDecisionTimeMs(int Milliseconds) { FDecisionTimeMs = Milliseconds; }

  // Opens Url. Done is called once, in this object's thread, with the outcome:
  // possibly before Open returns, never after this object is destroyed.
  // Call from this object's thread.
  void Open(const QString& Url, TDone Done);

 private:
  QString FProgram;
  int FDecisionTimeMs = 5000;
};

}  // namespace trevalo::windows
