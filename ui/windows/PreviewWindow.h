// The preview window of a running task: a small always-on-top tool window
// whose caption shows the time of the picture it shows, dragged by its picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>

#include "engine/Previewer.h"

namespace trevalo::windows {

class TPreviewWindow : public QWidget, public IPreviewWindow {
  Q_OBJECT
 public:
  // ClosedByUser: called when the user closes the window.
  explicit TPreviewWindow(std::function<void()> ClosedByUser);

  // Shows the picture at its own size, the time of the picture in the caption.
  void ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override;

  int FrameNumber() const { return FFrameNumber; }
  const QImage& Picture() const { return FPicture; }

  // Makes the engine's preview windows.
  static TPreviewWindowFactory Factory();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  std::function<void()> FClosedByUser;
  QImage FPicture;
  int FFrameNumber = 0;
  bool FPlaced = false;
  bool FHandDrag = false;  // the window system cannot move the window: it follows the cursor itself
  QPoint FDragOffset;      // from the window's corner to the cursor
};

}  // namespace trevalo::windows
