/*
 * Builds a tabbed settings dialog (conversion, errors, log level) whose check boxes, combo box and
 * radio groups mirror the fields of TSettingsValues. ShowValues puts values into the widgets and
 * Values reads them back. Radio ids are item indexes, so a checked id is the value's index field.
 * ConversionPage and RadioPage parent their pages to FPages, so they must run only after it is
 * made. The processor count, found once in the constructor, sizes the simultaneous choices and
 * goes back out with the values.
 */
#include "ui/windows/SettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <thread>

namespace trevalo::windows {
namespace {

// Converted with an explicit length, since a string_view need not end in a null.
QString Text(std::string_view Value) { return QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())); }

}  // namespace

TSettingsDialog::TSettingsDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Settings");
  // hardware_concurrency may be 0 when unknown; the max makes that 1 core.
  FCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  auto* layout = new QVBoxLayout(this);
  // The dialog takes its layout's size and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FPages = new QTabWidget(this);

  FPages->addTab(ConversionPage(), "&Conversion");
  auto* errors = new QWidget(FPages);
  auto* errorsLayout = new QVBoxLayout(errors);
  FErrors = new QCheckBox("Do not show error messages in dialogs", errors);
  auto* note = new QLabel(
      "Failed files are still marked in the list and described in the log. The other files of the run are "
      "converted either way.",
      errors);
  note->setWordWrap(true);
  errorsLayout->addWidget(FErrors);
  errorsLayout->addWidget(note);
  errorsLayout->addStretch();
  FPages->addTab(errors, "&Errors");
  FPages->addTab(RadioPage(model::LogLevelItems(), FLogLevel, "Which messages of the converter reach the log panel."),
                 "&Log Level");
  FPages->setCurrentIndex(0);
  FPages->setMinimumWidth(460);
  // Without scroll buttons every tab label stays in sight, helped by the minimum width.
  FPages->tabBar()->setUsesScrollButtons(false);
  layout->addWidget(FPages);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  ShowValues({});
}

QWidget* TSettingsDialog::ConversionPage() {
  auto* page = new QWidget(FPages);
  auto* layout = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  FSimultaneous = new QComboBox(page);
  // The list of choices depends on the core count found above.
  for (const std::string& item : model::SimultaneousItems(FCores)) FSimultaneous->addItem(QString::fromStdString(item));
  form->addRow("&Simultaneous conversions:", FSimultaneous);
  layout->addLayout(form);
  auto* auto_ = new QLabel(QString("Auto converts up to %1 files at once, one per processor core.").arg(FCores), page);
  auto_->setWordWrap(true);
  layout->addWidget(auto_);
  FCopyStreams = new QCheckBox("Copy streams that already fit (faster, no quality lost)", page);
  layout->addWidget(FCopyStreams);

  auto* priority = new QGroupBox("Priority of the conversions", page);
  auto* priorityLayout = new QVBoxLayout(priority);
  priorityLayout->setContentsMargins(6, 6, 6, 6);
  priorityLayout->addWidget(RadioPage(model::PriorityItems(), FPriority,
                                      "A lower priority keeps the desktop responsive while files convert."));
  layout->addWidget(priority);

  auto* runEnd = new QGroupBox("When a run ends", page);
  auto* runEndLayout = new QVBoxLayout(runEnd);
  runEndLayout->setContentsMargins(6, 6, 6, 6);
  runEndLayout->addWidget(RadioPage(model::RunEndItems(), FRunEnd));
  layout->addWidget(runEnd);
  layout->addStretch();
  return page;
}

QWidget* TSettingsDialog::RadioPage(std::span<const std::string_view> Items, QButtonGroup*& Group,
                                    const QString& Note) {
  auto* page = new QWidget(FPages);
  auto* layout = new QVBoxLayout(page);
  // Assigned through the reference, so the caller's member points at this group. Ids run from 0 in
  // item order.
  Group = new QButtonGroup(page);
  int id = 0;
  for (std::string_view item : Items) {
    auto* radio = new QRadioButton(Text(item), page);
    Group->addButton(radio, id++);
    layout->addWidget(radio);
  }
  if (!Note.isEmpty()) {
    auto* label = new QLabel(Note, page);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addStretch();
  return page;
}

void TSettingsDialog::ShowValues(const model::TSettingsValues& Values) {
  FErrors->setChecked(Values.SuppressErrorDialogs);
  FCopyStreams->setChecked(Values.CopyStreams);
  // button() gives null for an index with no button, and the previous choice then stays checked.
  if (QAbstractButton* level = FLogLevel->button(Values.LogLevelIndex)) level->setChecked(true);
  if (QAbstractButton* priority = FPriority->button(Values.PriorityIndex)) priority->setChecked(true);
  // Clamped to the list: an index of 9 with 5 items shows item 4, and -1 shows item 0.
  FSimultaneous->setCurrentIndex(qBound(0, Values.SimultaneousIndex, FSimultaneous->count() - 1));
  if (QAbstractButton* runEnd = FRunEnd->button(static_cast<int>(Values.WhenRunEnds))) runEnd->setChecked(true);
}

model::TSettingsValues TSettingsDialog::Values() const {
  model::TSettingsValues values;
  values.SuppressErrorDialogs = FErrors->isChecked();
  values.CopyStreams = FCopyStreams->isChecked();
  // checkedId is -1 when no button is checked, and the default of TSettingsValues is kept then.
  if (FLogLevel->checkedId() >= 0) values.LogLevelIndex = FLogLevel->checkedId();
  if (FPriority->checkedId() >= 0) values.PriorityIndex = FPriority->checkedId();
  // currentIndex is -1 on an empty combo box; it is stored as 0.
  values.SimultaneousIndex = qMax(FSimultaneous->currentIndex(), 0);
  if (FRunEnd->checkedId() >= 0) values.WhenRunEnds = static_cast<model::TRunEndAction>(FRunEnd->checkedId());
  values.Cores = FCores;
  return values;
}

}  // namespace trevalo::windows
