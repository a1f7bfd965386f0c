// The program: application title, the windows in their order, the event loop.
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <cstdio>
#include <string>
#include <vector>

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
  QGuiApplication::setDesktopFileName(TREVALO_APP_ID);
  RegisterNoticeTypes();

  TQtSettingsStore store;
  TMainWindow mainWindow(store);
  TOptionsDialog options(&mainWindow);
  TAboutWindow about(&mainWindow);
  TSettingsDialog settings(&mainWindow);
  mainWindow.SetWindows(&options, &about, &settings);

  mainWindow.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, mainWindow.size(),
                                             application.primaryScreen()->availableGeometry()));
  mainWindow.show();
  // The list the last session left comes first, then what the command line names.
  QMetaObject::invokeMethod(&mainWindow, [&mainWindow] { mainWindow.OfferToRestoreQueue(); }, Qt::QueuedConnection);
  // Files and folders named on the command line (the desktop entry passes
  // the files opened with the program) are added once the window is up, as
  // if they had been dropped on the list.
  std::vector<std::string> arguments;
  for (const QString& argument : application.arguments().mid(1)) arguments.push_back(argument.toStdString());
  const trevalo::model::TCommandLineItems items = trevalo::model::ParseCommandLineItems(arguments);
  for (const std::string& option : items.UnknownOptions)
    std::fprintf(stderr, "trevalo: unknown option %s (name a file that begins with \"-\" after \"--\")\n",
                 option.c_str());
  QStringList files;
  for (const std::string& item : items.Items) files << QString::fromStdString(item);
  if (!files.isEmpty())
    QMetaObject::invokeMethod(&mainWindow, [&mainWindow, files] { mainWindow.DropFiles(files); }, Qt::QueuedConnection);
  return application.exec();
}
