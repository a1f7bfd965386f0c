/*
 * Builds the hooks through which the main window reaches the desktop and the user, and fills any
 * hook a caller left empty from such a set. Each default uses Qt dialogs or desktop services, with
 * Owner as the parent of every dialog. The URL hook goes through one TDesktopOpener per owner
 * window, held by a QPointer, so calls made after the window and its opener are gone are dropped
 * without calling Done. Message boxes are widened by FitCaption before they show.
 */
#include "ui/windows/DesktopHooks.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

#include "ui/windows/DesktopNotification.h"
#include "ui/windows/DesktopOpener.h"
#include "ui/windows/OptionsDialog.h"
#include "ui/windows/UserGuide.h"

namespace trevalo::windows {
namespace {

// Icon None, and any value not listed, gives a box without an icon.
QMessageBox::Icon BoxIcon(model::TMessageIcon Icon) {
  switch (Icon) {
    case model::TMessageIcon::Information: return QMessageBox::Information;
    case model::TMessageIcon::Warning: return QMessageBox::Warning;
    case model::TMessageIcon::Error: return QMessageBox::Critical;
    case model::TMessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TDesktopHooks DefaultHooks(QWidget* Owner) {
  TDesktopHooks hooks;
  hooks.RunOptionsDialog = [](TOptionsDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; };
  hooks.ShowMessage = [Owner](const model::TMessageBox& Box) {
    QMessageBox box(BoxIcon(Box.Icon), QString::fromStdString(Box.Caption), QString::fromStdString(Box.Text),
                    QMessageBox::Ok, Owner);
    // The spacer is added before exec, so the box sizes itself with it from the start.
    FitCaption(box);
    box.exec();
  };
  // One opener per window, whichever hooks are made for it; it goes with the window.
  TDesktopOpener* opener = Owner ? Owner->findChild<TDesktopOpener*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  // Without an owner the opener hangs off the application object, so it still ends with the
  // program.
  if (!opener) opener = new TDesktopOpener(Owner ? static_cast<QObject*>(Owner) : QCoreApplication::instance());
  hooks.OpenUrl = [opener = QPointer<TDesktopOpener>(opener)](const QString& Url,
                                                               std::function<void(model::TOpenOutcome)> Done) {
    if (opener) opener->Open(Url, std::move(Done));
  };
  hooks.ChooseSourceFiles = [Owner](const QString& StartFolder) {
    QFileDialog dialog(Owner, "Select files to convert", StartFolder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter("FLV/F4V and SWF Files (*.flv *.FLV *.swf *.SWF *.f4v *.F4V *.f4a *.F4A)");
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Cancelling yields an empty list, the same as choosing no files.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  hooks.ChooseFolder = [Owner](const QString& Title, const QString& Start) {
    return QFileDialog::getExistingDirectory(Owner, Title, Start);
  };
  hooks.Notify = SendDesktopNotification;
  hooks.ShowHelp = [Owner] { ShowGuide(Owner); };
  return hooks;
}

void FitCaption(QMessageBox& Box) {
  auto* grid = qobject_cast<QGridLayout*>(Box.layout());
  if (!grid) return;
  // Window managers draw captions in a bold face, beside the window's icon
  // and three buttons.
  QFont caption = Box.font();
  caption.setBold(true);
  constexpr int kCaptionButtons = 120;
  // For example, a caption 200 pixels wide in bold asks for a box at least 320 pixels wide.
  const int width = QFontMetrics(caption).horizontalAdvance(Box.windowTitle()) + kCaptionButtons;
  // A spacer across the whole box: the box's own width rules ignore a minimum width.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// Only empty hooks are replaced; a default that is itself empty, such as Confirm from
// DefaultHooks, leaves the hook empty.
void FillMissingHooks(TDesktopHooks& Hooks, const TDesktopHooks& Defaults) {
  const auto fill = [](auto& Hook, const auto& Default) {
    if (!Hook) Hook = Default;
  };
  fill(Hooks.RunOptionsDialog, Defaults.RunOptionsDialog);
  fill(Hooks.ShowMessage, Defaults.ShowMessage);
  fill(Hooks.OpenUrl, Defaults.OpenUrl);
  fill(Hooks.ChooseSourceFiles, Defaults.ChooseSourceFiles);
  fill(Hooks.ChooseFolder, Defaults.ChooseFolder);
  fill(Hooks.Confirm, Defaults.Confirm);
  fill(Hooks.Notify, Defaults.Notify);
  fill(Hooks.ShowHelp, Defaults.ShowHelp);
}

}  // namespace trevalo::windows
