// The program: application title, the windows in their order, the event loop.
#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "ui/model/DisplayText.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/EngineAdapter.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/SettingsDialog.h"
#include "ui/windows/SettingsStore.h"

using namespace trevalo::windows;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::string_view title = trevalo::model::kApplicationTitle;
  QApplication::setApplicationName(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  QApplication::setOrganizationName("Trevalo");
  QApplication::setApplicationVersion(TREVALO_VERSION);
  // Lets the desktop match the windows with the installed desktop entry.
  QGuiApplication::setDesktopFileName("trevalo");
  InstallMainThreadService();

  TQtSettingsStore store;
  TMainWindow mainWindow(store);
  TOptionsDialog options(&mainWindow);
  TAboutWindow about(&mainWindow);
  TSettingsDialog settings(&mainWindow);
  mainWindow.SetWindows(&options, &about, &settings);

  mainWindow.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, mainWindow.size(),
                                             application.primaryScreen()->availableGeometry()));
  mainWindow.show();
  // Files named on the command line (the desktop entry passes the files
  // opened with the program) are added once the window is up.
  const QStringList files = application.arguments().mid(1);
  if (!files.isEmpty())
    QMetaObject::invokeMethod(&mainWindow, [&mainWindow, files] { mainWindow.AddFiles(files); }, Qt::QueuedConnection);
  return application.exec();
}
