#include "ui/windows/AboutWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/model/DisplayText.h"
#include "ui/windows/MainWindow.h"

namespace trevalo::windows {
namespace {

// A link label: blue, hand cursor, opened by the desktop's default handler.
QLabel* LinkLabel(const QString& Address, const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(QString("<a href=\"%1\" style=\"color: blue;\">%2</a>").arg(Address, Text), Parent);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  label->setOpenExternalLinks(true);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace

TAboutWindow::TAboutWindow(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  const QString title = QString::fromUtf8(model::kApplicationTitle.data(),
                                          static_cast<qsizetype>(model::kApplicationTitle.size()));
  auto* banner = new QLabel(title, this);
  banner->setStyleSheet("font-size: 20pt; font-weight: bold; padding: 8px; color: white; background: #2b4f7a;");
  layout->addWidget(banner);
  layout->addWidget(new QLabel("Version 3.2 (Build 3.2.4.30)", this));
  layout->addWidget(new QLabel("Made by the Trevalo developers.", this));

  auto* links = new QGridLayout;
  links->addWidget(new QLabel("Product website:", this), 0, 0);
  links->addWidget(LinkLabel(kHomePageUrl, kHomePageUrl, this), 0, 1);
  links->addWidget(new QLabel("Contact:", this), 1, 0);
  links->addWidget(LinkLabel(QString("mailto:") + kContactAddress, kContactAddress, this), 1, 1);
  layout->addLayout(links);

  auto* note = new QPlainTextEdit(this);
  note->setReadOnly(true);
  note->setPlainText(
      "This program is protected by copyright law and international treaties.\n"
      "Unauthorized reproduction or distribution may result in civil and criminal penalties.");
  note->setMinimumWidth(440);
  note->setFixedHeight(note->fontMetrics().lineSpacing() * 4 + 16);
  layout->addWidget(note);

  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace trevalo::windows
