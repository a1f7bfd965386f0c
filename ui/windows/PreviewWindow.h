// The preview window of a running task: a tool window of the main window
// (above it, never above its dialogs) whose caption names the file and the
// time of the picture it shows, dragged by its picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "engine/Previewer.h"

namespace trevalo::windows {

class TPreviewWindow : public QWidget, public IPreviewWindow {
  Q_OBJECT
 public:
  // ClosedByUser: called when the user closes the window.
  TPreviewWindow(QWidget* Owner, const std::string& FileName, std::function<void()> ClosedByUser);

  // Shows the picture scaled to fit at most half the screen, its aspect kept,
  // the file and the time of the picture in the caption.
  void ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override;

  int FrameNumber() const { return FFrameNumber; }
  const QImage& Picture() const { return FPicture; }

  // Makes the engine's preview windows, owned by Owner; UserClosed is told
  // (on the main thread) when the user closes one.
  static TNamedPreviewWindowFactory Factory(QWidget* Owner, std::function<void()> UserClosed);
  // The window's size for a picture on a screen: the picture's own size, or
  // less, so that it takes at most half the screen's width and height.
  static QSize FittedSize(const QSize& Picture, const QSize& Screen);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  std::function<void()> FClosedByUser;
  QPointer<QWidget> FOwner;
  QString FFileName;
  QImage FPicture;
  int FFrameNumber = 0;
  bool FPlaced = false;
  bool FHandDrag = false;  // the window system cannot move the window: it follows the cursor itself
  QPoint FDragOffset;      // from the window's corner to the cursor
};

}  // namespace trevalo::windows
