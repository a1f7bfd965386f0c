#include "ui/windows/SettingsDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace trevalo::windows {

TSettingsDialog::TSettingsDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Settings");
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FPages = new QTabWidget(this);

  auto* errors = new QWidget(FPages);
  auto* errorsLayout = new QVBoxLayout(errors);
  FErrors = new QCheckBox("Do not show error messages in dialogs", errors);
  auto* note = new QLabel(
      "Turning this option will assure that the program will continue conversion proccess on multiple files if "
      "one of the queued files return an error.",
      errors);
  note->setWordWrap(true);
  errorsLayout->addWidget(FErrors);
  errorsLayout->addWidget(note);
  errorsLayout->addStretch();
  FPages->addTab(errors, "Tracking Errors");
  FPages->addTab(RadioPage(model::LogLevelItems(), FLogLevel), "Log Level");
  FPages->addTab(RadioPage(model::PriorityItems(), FPriority), "Thread Priority");
  FPages->setCurrentIndex(0);
  FPages->setMinimumWidth(420);
  FPages->tabBar()->setUsesScrollButtons(false);
  layout->addWidget(FPages);

  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  ShowValues({});
}

QWidget* TSettingsDialog::RadioPage(std::span<const std::string_view> Items, QButtonGroup*& Group) {
  auto* page = new QWidget(FPages);
  auto* layout = new QVBoxLayout(page);
  Group = new QButtonGroup(page);
  int id = 0;
  for (std::string_view item : Items) {
    auto* radio = new QRadioButton(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())), page);
    Group->addButton(radio, id++);
    layout->addWidget(radio);
  }
  layout->addStretch();
  return page;
}

void TSettingsDialog::ShowValues(const model::TSettingsValues& Values) {
  FErrors->setChecked(Values.SuppressErrorDialogs);
  if (QAbstractButton* level = FLogLevel->button(Values.LogLevelIndex)) level->setChecked(true);
  if (QAbstractButton* priority = FPriority->button(Values.PriorityIndex)) priority->setChecked(true);
}

model::TSettingsValues TSettingsDialog::Values() const {
  model::TSettingsValues values;
  values.SuppressErrorDialogs = FErrors->isChecked();
  if (FLogLevel->checkedId() >= 0) values.LogLevelIndex = FLogLevel->checkedId();
  if (FPriority->checkedId() >= 0) values.PriorityIndex = FPriority->checkedId();
  return values;
}

}  // namespace trevalo::windows
