#include "ui/windows/PreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "base/Text.h"

namespace trevalo::windows {

TPreviewWindow::TPreviewWindow(QWidget* Owner, const std::string& FileName, std::function<void()> ClosedByUser)
    // The engine owns the window, so Qt must not: the main window is only its
    // transient parent for the window system.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FClosedByUser(std::move(ClosedByUser)),
      FOwner(Owner),
      FFileName(QString::fromStdString(FileName.substr(FileName.find_last_of('/') + 1))) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);  // the main window keeps the keyboard
}

TNamedPreviewWindowFactory TPreviewWindow::Factory(QWidget* Owner, std::function<void()> UserClosed) {
  return [Owner, UserClosed](const std::string& FileName,
                             std::function<void()> ClosedByUser) -> std::unique_ptr<IPreviewWindow> {
    return std::make_unique<TPreviewWindow>(Owner, FileName, [ClosedByUser, UserClosed] {
      if (ClosedByUser) ClosedByUser();
      if (UserClosed) UserClosed();
    });
  };
}

QSize TPreviewWindow::FittedSize(const QSize& Picture, const QSize& Screen) {
  const QSize half(qMax(Screen.width() / 2, 1), qMax(Screen.height() / 2, 1));
  if (Picture.width() <= half.width() && Picture.height() <= half.height()) return Picture;
  return Picture.scaled(half, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void TPreviewWindow::ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (Bitmap.Empty()) return;
  // The image only borrows the pixels; the copy outlives the bitmap.
  FPicture = QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), QImage::Format_BGR888).copy();
  FFrameNumber = FrameNumber;
  setWindowTitle(FFileName + " - " + QString::fromStdString(FormatTimestamp(PTS)));
  const QScreen* screen = FOwner ? FOwner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
  const QSize fitted = FittedSize(FPicture.size(), area.size());
  if (size() != fitted) setFixedSize(fitted);
  if (!FPlaced) {
    FPlaced = true;
    // Near the screen's top right corner, clear of the dialogs that open over
    // the middle of the main window.
    move(area.right() - width() - 24, area.top() + 48);
    // A tool window of the main window stays above it but below its dialogs,
    // so that no question is ever hidden behind a picture.
    winId();
    if (FOwner && FOwner->window()->windowHandle() && windowHandle())
      windowHandle()->setTransientParent(FOwner->window()->windowHandle());
    show();
  }
  update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FPicture.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(rect(), FPicture);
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
