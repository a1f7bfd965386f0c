// The settings dialog: error dialogs, log level, conversion priority, how
// many files are converted at once and what happens when a run ends. OK puts
// the choices in force, Cancel leaves the previous ones.
#pragma once

#include <QDialog>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/SettingsModel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QTabWidget;

namespace trevalo::windows {

class TSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSettingsDialog(QWidget* Parent = nullptr);

  void ShowValues(const model::TSettingsValues& Values);
  model::TSettingsValues Values() const;

  QCheckBox* ErrorsCheck() const { return FErrors; }
  QCheckBox* CopyStreamsCheck() const { return FCopyStreams; }
  QButtonGroup* LogLevelGroup() const { return FLogLevel; }
  QButtonGroup* PriorityGroup() const { return FPriority; }
  QComboBox* SimultaneousCombo() const { return FSimultaneous; }
  QButtonGroup* RunEndGroup() const { return FRunEnd; }

 private:
  QWidget* RadioPage(std::span<const std::string_view> Items, QButtonGroup*& Group, const QString& Note = {});
  QWidget* ConversionPage();

  QTabWidget* FPages = nullptr;
  QCheckBox* FErrors = nullptr;
  QCheckBox* FCopyStreams = nullptr;
  QButtonGroup* FLogLevel = nullptr;
  QButtonGroup* FPriority = nullptr;
  QComboBox* FSimultaneous = nullptr;
  QButtonGroup* FRunEnd = nullptr;
  int FCores = 1;
};

}  // namespace trevalo::windows
