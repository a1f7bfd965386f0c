// The about window: version of the project, its licence, and the credits and
// licences of the libraries it is built on.
#pragma once

#include <QDialog>
#include <QString>

namespace trevalo::windows {

class TAboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutWindow(QWidget* Parent = nullptr);
  // The licence and credits text, as shown.
  QString Text() const;
};

}  // namespace trevalo::windows
