// Adds the files named on the command line to the main window the way a user's
// choice in the file dialog does (one options dialog, accepted), and prints how
// long it took from the call to the last row.
//   trevalo-add-files-bench FILE...
#include <QApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>

#include "BenchWindow.h"
#include "ui/windows/EngineAdapter.h"

using namespace trevalo;
using namespace trevalo::windows;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  RegisterNoticeTypes();
  QStringList files;
  for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  TBenchWindow bench("trevalo-add-files-bench");
  bench.Hooks.RunOptionsDialog = [](TOptionsDialog&) { return true; };
  bench.Window->SetHooks(bench.Hooks);

  const auto start = std::chrono::steady_clock::now();
  bench.Window->AddFiles(files);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("added %d of %d files in %.3f s\n", bench.Window->List().RowCount(), static_cast<int>(files.size()),
              seconds);
  return 0;
}
