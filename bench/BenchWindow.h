// The main window with its dialogs as the program makes them, for the
// benchmark programs, over a settings store of their own.
#pragma once

#include <QDir>
#include <QString>
#include <cstdio>
#include <memory>

#include "ui/windows/AboutWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/SettingsDialog.h"
#include "ui/windows/SettingsStore.h"

namespace trevalo::windows {

struct TBenchWindow {
  // StoreName: a folder under the system's temporary folder. Messages go to
  // the standard error; every other hook is the program's own.
  explicit TBenchWindow(const QString& StoreName)
      : Store(QDir::tempPath() + "/" + StoreName),
        Window(std::make_unique<TMainWindow>(Store)),
        Options(std::make_unique<TOptionsDialog>(Window.get())),
        About(std::make_unique<TAboutWindow>(Window.get())),
        Settings(std::make_unique<TSettingsDialog>(Window.get())) {
    Window->SetWindows(Options.get(), About.get(), Settings.get());
    Hooks.ShowMessage = [](const model::TMessageBox& Box) { std::fprintf(stderr, "%s\n", Box.Text.c_str()); };
  }

  TQtSettingsStore Store;
  // The dialogs are the window's children: declared after it, they go first.
  std::unique_ptr<TMainWindow> Window;
  std::unique_ptr<TOptionsDialog> Options;
  std::unique_ptr<TAboutWindow> About;
  std::unique_ptr<TSettingsDialog> Settings;
  TDesktopHooks Hooks;  // set on the window with Window->SetHooks(Hooks)
};

}  // namespace trevalo::windows
