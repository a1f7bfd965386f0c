// The about window's contents.
#include "ui/windows/AboutWindow.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

namespace trevalo::windows {

// Builds the dialog from top to bottom: a header with the icon and title, the credits in a text
// browser, then a button row. Every widget is parented to the dialog, which deletes them with
// itself.
TAboutWindow::TAboutWindow(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("About Trevalo");
  auto* layout = new QVBoxLayout(this);
  // With a fixed size constraint the dialog takes its layout's size hint and cannot be resized by
  // the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(":/trevalo/trevalo.svg").pixmap(64, 64));
  head->addWidget(icon);
  // The build must define TREVALO_VERSION, which fills the %1 in the title.
  auto* title = new QLabel(QString("<span style=\"font-size: 20pt; font-weight: bold;\">Trevalo</span><br>"
                                   "Version %1<br>A video converter for Flash video files")
                               .arg(TREVALO_VERSION),
                           this);
  // Stretch 1 gives the title all the spare width, so the icon keeps its pixmap's width.
  head->addWidget(title, 1);
  layout->addLayout(head);

  auto* text = new QTextBrowser(this);
  // The browser does not follow links itself; each click goes through ClickLink to the link
  // handler, and so does the guide's own address.
  text->setOpenLinks(false);
  connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl& Address) { ClickLink(Address.toString()); });
  // The adjacent literals, QT_VERSION_STR among them, join at compile time; adding kGuideAddress
  // makes the whole text a QString.
  text->setHtml(
      "<p><b>Copyright</b> &copy; 2026 the Trevalo developers. Trevalo is written by the Trevalo developers, who "
      "thank the FFmpeg and Qt projects for the libraries it stands on. How to use it is told in the "
      "<a href=\"" + kGuideAddress + "\">user guide</a> that comes with the program.</p>"
      "<p><b>Licence.</b> Trevalo is free software: you can redistribute it and/or modify it under the terms of the "
      "GNU General Public License, version 2 or (at your option) any later version. It comes without any "
      "warranty.</p>"
      "<p><b>FFmpeg.</b> The conversions are done by the FFmpeg libraries (libavcodec, libavformat, libavfilter, "
      "libavutil, libswscale, libswresample), loaded when the program runs. FFmpeg is licensed under the GNU "
      "Lesser General Public License, version 2.1 or later; builds that include optional GPL parts, such as the "
      "libraries of most Linux distributions, are under the GNU General Public License, version 2 or later. "
      "FFmpeg is a trademark of Fabrice Bellard. <a href=\"https://ffmpeg.org/\">https://ffmpeg.org/</a></p>"
      "<p><b>Qt.</b> The windows are built with Qt " QT_VERSION_STR ", used under the GNU Lesser General Public "
      "License, version 3. <a href=\"https://www.qt.io/\">https://www.qt.io/</a></p>");
  // Keeps the text area at least 460 by 220 pixels, whatever the browser's own size hint is.
  text->setMinimumSize(460, 220);
  layout->addWidget(text);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // A help-role button neither accepts nor rejects, so Qt's about box opens over this dialog and
  // leaves it open.
  auto* aboutQt = buttons->addButton("About &Qt", QDialogButtonBox::HelpRole);
  connect(aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

void TAboutWindow::SetLinkHandler(std::function<void(const QString& Address)> Handler) {
  FLinkHandler = std::move(Handler);
}

void TAboutWindow::ClickLink(const QString& Address) {
  // Without a handler a click does nothing.
  if (FLinkHandler) FLinkHandler(Address);
}

// The dialog has one text browser, made in the constructor; its plain text drops the markup but
// keeps the words of the links.
QString TAboutWindow::Text() const { return findChild<QTextBrowser*>()->toPlainText(); }

}  // namespace trevalo::windows
