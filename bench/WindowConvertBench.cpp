// Converts the files named on the command line through the main window, as a
// user does: add them (AVI, the first entry, in the options dialog), choose
// the output folder, press Convert and wait for the end. Prints the wall and
// CPU time of the conversion (from Convert to the end of the run) so that
// bench/run.sh can set it against the console program's.
//   trevalo-window-convert-bench OUTPUT_FOLDER FILE...
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QStringList>
#include <QTest>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "BenchWindow.h"
#include "ui/windows/EngineAdapter.h"

using namespace trevalo;
using namespace trevalo::windows;

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& Time) { return static_cast<double>(Time.tv_sec) + Time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  RegisterNoticeTypes();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER FILE...\n", argv[0]);
    return 2;
  }
  const QString outputFolder = QString::fromLocal8Bit(argv[1]);
  QStringList files;
  for (int i = 2; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  QDir().mkpath(outputFolder);
  TBenchWindow bench("trevalo-window-convert-bench");
  TMainWindow& window = *bench.Window;
  bench.Hooks.RunOptionsDialog = [](TOptionsDialog& Dialog) {
    Dialog.FormatButton(model::TFormatGroup::Avi)->click();
    Dialog.FormatCombo()->setCurrentIndex(0);
    return true;
  };
  bench.Hooks.ChooseFolder = [&](const QString&, const QString&) { return outputFolder; };
  bench.Hooks.Notify = [](const QString&, const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    return true;
  };
  window.SetHooks(bench.Hooks);
  window.ChooseOutputFolder();
  window.AddFiles(files);

  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  window.Convert();
  const bool ended = QTest::qWaitFor([&] { return !window.List().Converting(); }, 600000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessCpuSeconds() - cpuStart;
  std::printf("converted %d files: wall %.3f s, cpu %.3f s\n", window.List().RowCount(), wall, cpu);
  return ended ? 0 : 1;
}
