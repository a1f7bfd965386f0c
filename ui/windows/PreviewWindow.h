// The preview window of a running task: a tool window of the main window
// (above it, never above its dialogs) whose caption names the file and the
// time of the picture it shows, dragged by its picture.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "engine/Previewer.h"

namespace trevalo::windows {

// The room a preview window has on the screen, in screen coordinates.
struct TPreviewRoom {
  QRect Screen;    // the part of the main window's screen that windows may take
  QRect Owner;     // the main window, its frame included
  QRect Corner;    // the part of the main window it may cover: the log panel, else the list
  QMargins Frame;  // what the window system adds around a window
};

class TPreviewWindow : public QWidget, public IPreviewWindow {
  Q_OBJECT
 public:
  // ClosedByUser: called when the user closes the window.
  // Room: where the window may go, asked when its first picture arrives.
  TPreviewWindow(QWidget* Owner, const std::string& FileName, std::function<void()> ClosedByUser,
                 std::function<TPreviewRoom()> Room = nullptr);

  // Shows the picture scaled to fit at most half the screen, its aspect kept,
  // the file and the time of the picture in the caption.
  void ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) override;

  int FrameNumber() const { return FFrameNumber; }
  const QImage& Picture() const { return FPicture; }

  // Makes the engine's preview windows, owned by Owner and placed in the
  // room it gives; UserClosed is told (on the main thread) when the user
  // closes one.
  static TNamedPreviewWindowFactory Factory(QWidget* Owner, std::function<TPreviewRoom()> Room,
                                            std::function<void()> UserClosed);
  // The window's size for a picture on a screen: the picture's own size, or
  // less, so that it takes at most half the screen's width and height.
  static QSize FittedSize(const QSize& Picture, const QSize& Screen);
  // Where the window shows a picture (its inside, without the frame), so that
  // the main window's toolbar and list stay in sight: beside the main window
  // where the screen has room for it, else smaller, over the corner of the
  // log panel (or of the list when the log is hidden). Never more than half
  // the screen, the picture's aspect kept, the whole frame on the screen.
  static QRect PlacedGeometry(const QSize& Picture, const TPreviewRoom& Room);
  // Placed (an inside, as PlacedGeometry gives it) moved down and right, a
  // caption's height at a time, until its frame's corner is off the corners
  // of the preview windows already shown (Others: the positions of their
  // frames), so that a second window never hides the first; the whole frame
  // stays on the screen.
  static QRect Cascaded(QRect Placed, const std::vector<QPoint>& Others, const TPreviewRoom& Room);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  std::function<void()> FClosedByUser;
  std::function<TPreviewRoom()> FRoom;
  QSize FBounds;  // the largest picture size where the window was placed
  QPointer<QWidget> FOwner;
  QString FFileName;
  QImage FPicture;
  int FFrameNumber = 0;
  bool FPlaced = false;
  bool FHandDrag = false;  // the window system cannot move the window: it follows the cursor itself
  QPoint FDragOffset;      // from the window's corner to the cursor
};

}  // namespace trevalo::windows
