// The about window: version of the project, its licence, and the credits and
// licences of the libraries it is built on.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

namespace trevalo::windows {

// The address of the about window's link to the user guide shipped with the program.
inline const QString kGuideAddress = QStringLiteral("trevalo:guide");

class TAboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutWindow(QWidget* Parent = nullptr);
  // The licence and credits text, as shown.
  QString Text() const;
  // Who opens the links; the main window says when nothing can open one.
  void SetLinkHandler(std::function<void(const QString& Address)> Handler);
  // As a click on the link with this address.
  void ClickLink(const QString& Address);

 private:
  std::function<void(const QString&)> FLinkHandler;
};

}  // namespace trevalo::windows
