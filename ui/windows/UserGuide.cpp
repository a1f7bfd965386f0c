/*
 * Shows the user guide, an HTML page from the Qt resources, in a modal dialog that its Close
 * button dismisses. exec blocks until it closes.
 */
#include "ui/windows/UserGuide.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace trevalo::windows {

void ShowGuide(QWidget* Owner) {
  QDialog dialog(Owner);
  dialog.setWindowTitle("Trevalo User Guide");
  auto* layout = new QVBoxLayout(&dialog);
  auto* browser = new QTextBrowser(&dialog);
  browser->setOpenExternalLinks(true);
  // Links inside the guide stay in the browser; external links go to the system's browser.
  browser->setSource(QUrl("qrc:/trevalo/guide.html"));
  layout->addWidget(browser);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 560);
  dialog.exec();
}

}  // namespace trevalo::windows
