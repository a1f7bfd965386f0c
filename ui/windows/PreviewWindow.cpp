#include "ui/windows/PreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "ffmpeg/LibraryNames.h"

namespace trevalo::windows {

TPreviewWindow::TPreviewWindow(std::function<void()> ClosedByUser)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      FClosedByUser(std::move(ClosedByUser)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);  // the main window keeps the keyboard
}

TPreviewWindowFactory TPreviewWindow::Factory() {
  return [](std::function<void()> ClosedByUser) -> std::unique_ptr<IPreviewWindow> {
    return std::make_unique<TPreviewWindow>(std::move(ClosedByUser));
  };
}

void TPreviewWindow::ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (Bitmap.Empty()) return;
  // The image only borrows the pixels; the copy outlives the bitmap.
  FPicture = QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), QImage::Format_BGR888).copy();
  FFrameNumber = FrameNumber;
  setWindowTitle(QString::fromStdString(FormatTimestamp(PTS)));
  if (size() != FPicture.size()) setFixedSize(FPicture.size());
  if (!FPlaced) {
    FPlaced = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
  }
  update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FPicture.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(0, 0, FPicture);
}

void TPreviewWindow::closeEvent(QCloseEvent* Event) {
  // The close goes ahead; the task goes on converting without its window.
  if (FClosedByUser) FClosedByUser();
  Event->accept();
}

void TPreviewWindow::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  // Dragged from anywhere in the picture, as by its caption: the window system
  // moves it where it can, else the window follows the cursor itself.
  FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
  FHandDrag = !(windowHandle() && windowHandle()->startSystemMove());
  Event->accept();
}

void TPreviewWindow::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton) || !FHandDrag) return QWidget::mouseMoveEvent(Event);
  move(Event->globalPosition().toPoint() - FDragOffset);
  Event->accept();
}

}  // namespace trevalo::windows
