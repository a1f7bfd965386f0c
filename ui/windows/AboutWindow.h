// The about window: version, maker, product website and contact address.
#pragma once

#include <QDialog>

namespace trevalo::windows {

class TAboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutWindow(QWidget* Parent = nullptr);
};

}  // namespace trevalo::windows
