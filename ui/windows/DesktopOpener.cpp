/*
 * Runs the opener as a child process for each address and turns whichever comes first into the one
 * outcome passed to Done: its exit, a failed start, or the end of the decision time. TOnce lets
 * only the first of these through. When no opener program is found, Qt's desktop services answer
 * at once.
 */
#include "ui/windows/DesktopOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace trevalo::windows {
namespace {

// Done, called at most once whichever of the process's signals comes first.
class TOnce {
 public:
  explicit TOnce(TDesktopOpener::TDone Done) : FDone(std::move(Done)) {}
  void operator()(model::TOpenOutcome Outcome) {
    if (!FDone) return;
    const TDesktopOpener::TDone done = std::move(FDone);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly; any
    // later call then returns at once.
    FDone = nullptr;
    done(Outcome);
  }

 private:
  TDesktopOpener::TDone FDone;
};

}  // namespace

TDesktopOpener::TDesktopOpener(QObject* Parent, QString Program) : QObject(Parent), FProgram(std::move(Program)) {}

TDesktopOpener::~TDesktopOpener() {
  for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Nobody is told any more. Ending the opener does not end the program it
    // started: the two share no pipes, and only the opener gets the signal.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) continue;
    process->kill();
    process->waitForFinished(1000);
  }
}

void TDesktopOpener::Open(const QString& Url, TDone Done) {
  const QString program = FProgram.isEmpty() ? QStandardPaths::findExecutable("xdg-open") : FProgram;
  if (program.isEmpty()) {
    // Here Done runs before Open returns.
    Done(QDesktopServices::openUrl(QUrl(Url)) ? model::TOpenOutcome::Opened : model::TOpenOutcome::NoProgram);
    return;
  }
  auto* process = new QProcess(this);
  // The opener's streams go to the null device, so its messages never reach this program's
  // terminal.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto once = std::make_shared<TOnce>(std::move(Done));
  auto* decision = new QTimer(process);
  decision->setSingleShot(true);
  // Opened on timeout; a later exit still calls once, which then does nothing, and deletes the
  // process.
  connect(decision, &QTimer::timeout, this, [once] { (*once)(model::TOpenOutcome::Opened); });
  connect(process, &QProcess::finished, this, [process, once](int ExitCode, QProcess::ExitStatus Status) {
    (*once)(Status == QProcess::NormalExit ? model::OpenerExitOutcome(ExitCode) : model::TOpenOutcome::Failed);
    process->deleteLater();
  });
  connect(process, &QProcess::errorOccurred, this, [process, once](QProcess::ProcessError Error) {
    // Only a failed start ends the process here, since it then emits no finished signal; other
    // errors are left to the finished handler or the timer.
    if (Error != QProcess::FailedToStart) return;
    (*once)(model::TOpenOutcome::NoProgram);
    process->deleteLater();
  });
  decision->start(FDecisionTimeMs);
  process->start(program, {Url});
}

}  // namespace trevalo::windows
