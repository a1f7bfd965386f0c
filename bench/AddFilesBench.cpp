// Adds the files named on the command line to the main window the way a user's
// choice in the file dialog does (one options dialog, accepted), and prints how
// long it took from the call to the last row.
//   trevalo-add-files-bench FILE...
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/MainThread.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/EngineAdapter.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/SettingsDialog.h"
#include "ui/windows/SettingsStore.h"

using namespace trevalo;
using namespace trevalo::windows;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InstallMainThreadService();
  QStringList files;
  for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  TQtSettingsStore store(QDir::tempPath() + "/trevalo-add-files-bench");
  auto window = std::make_unique<TMainWindow>(store);
  auto options = std::make_unique<TOptionsDialog>(window.get());
  auto about = std::make_unique<TAboutWindow>(window.get());
  auto settings = std::make_unique<TSettingsDialog>(window.get());
  window->SetWindows(options.get(), about.get(), settings.get());
  TDesktopHooks hooks;
  hooks.RunOptionsDialog = [](TOptionsDialog&) { return true; };
  hooks.ShowMessage = [](const model::TMessageBox& Box) { std::fprintf(stderr, "%s\n", Box.Text.c_str()); };
  window->SetHooks(hooks);

  const auto start = std::chrono::steady_clock::now();
  window->AddFiles(files);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("added %d of %d files in %.3f s\n", window->List().RowCount(), static_cast<int>(files.size()), seconds);
  // The dialogs are the window's children: they go first.
  settings.reset();
  about.reset();
  options.reset();
  window.reset();
  return 0;
}
