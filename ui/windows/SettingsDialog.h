// The settings dialog: error dialogs, log level and conversion thread
// priority. It has no Cancel: what is selected when it closes is in force.
#pragma once

#include <QDialog>
#include <span>
#include <string_view>

#include "ui/model/SettingsModel.h"

class QButtonGroup;
class QCheckBox;
class QTabWidget;

namespace trevalo::windows {

class TSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSettingsDialog(QWidget* Parent = nullptr);

  void ShowValues(const model::TSettingsValues& Values);
  model::TSettingsValues Values() const;

  QCheckBox* ErrorsCheck() const { return FErrors; }
  QButtonGroup* LogLevelGroup() const { return FLogLevel; }
  QButtonGroup* PriorityGroup() const { return FPriority; }

 private:
  QWidget* RadioPage(std::span<const std::string_view> Items, QButtonGroup*& Group);

  QTabWidget* FPages = nullptr;
  QCheckBox* FErrors = nullptr;
  QButtonGroup* FLogLevel = nullptr;
  QButtonGroup* FPriority = nullptr;
};

}  // namespace trevalo::windows
