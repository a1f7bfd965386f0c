#include "ui/windows/PreviewWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "base/Text.h"

namespace trevalo::windows {

TPreviewWindow::TPreviewWindow(QWidget* Owner, const std::string& FileName, std::function<void()> ClosedByUser,
                               std::function<TPreviewRoom()> Room)
    // The engine owns the window, so Qt must not: the main window is only its
    // transient parent for the window system.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FClosedByUser(std::move(ClosedByUser)),
      FRoom(std::move(Room)),
      FOwner(Owner),
      FFileName(QString::fromStdString(FileName.substr(FileName.find_last_of('/') + 1))) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);  // the main window keeps the keyboard
}

TNamedPreviewWindowFactory TPreviewWindow::Factory(QWidget* Owner, std::function<TPreviewRoom()> Room,
                                                   std::function<void()> UserClosed) {
  return [Owner, Room, UserClosed](const std::string& FileName,
                                   std::function<void()> ClosedByUser) -> std::unique_ptr<IPreviewWindow> {
    return std::make_unique<TPreviewWindow>(
        Owner, FileName,
        [ClosedByUser, UserClosed] {
          if (ClosedByUser) ClosedByUser();
          if (UserClosed) UserClosed();
        },
        Room);
  };
}

namespace {

// Narrower than this, a picture beside the main window is too small to watch.
constexpr int kBesideWidth = 200;
// Between the preview window and the main window's edge.
constexpr int kGap = 8;
// How far a second preview window moves off the first, where the window
// system adds no caption (or says nothing of it).
constexpr int kCascadeStep = 24;

QSize FitInto(const QSize& Picture, const QSize& Bounds) {
  const QSize bounds = Bounds.expandedTo(QSize(1, 1));
  if (Picture.width() <= bounds.width() && Picture.height() <= bounds.height()) return Picture;
  return Picture.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Shifts a frame onto the screen; where it cannot fit, its top left corner
// (the caption, by which it is moved) stays on the screen.
QRect KeptOnScreen(QRect Frame, const QRect& Screen) {
  if (Frame.right() > Screen.right()) Frame.moveRight(Screen.right());
  if (Frame.bottom() > Screen.bottom()) Frame.moveBottom(Screen.bottom());
  if (Frame.left() < Screen.left()) Frame.moveLeft(Screen.left());
  if (Frame.top() < Screen.top()) Frame.moveTop(Screen.top());
  return Frame;
}

}  // namespace

QSize TPreviewWindow::FittedSize(const QSize& Picture, const QSize& Screen) {
  return FitInto(Picture, QSize(Screen.width() / 2, Screen.height() / 2));
}

QRect TPreviewWindow::PlacedGeometry(const QSize& Picture, const TPreviewRoom& Room) {
  const QRect& screen = Room.Screen;
  const QSize picture = Picture.isEmpty() ? QSize(1, 1) : Picture;
  const QSize frame(Room.Frame.left() + Room.Frame.right(), Room.Frame.top() + Room.Frame.bottom());
  const QSize half(screen.width() / 2, screen.height() / 2);
  if (Room.Owner.isEmpty()) {  // no main window to keep in sight: the screen's top right corner
    const QSize size = FittedSize(picture, screen.size());
    const QRect placed(QPoint(screen.right() - size.width() - frame.width() - 24, screen.top() + 48), size + frame);
    return KeptOnScreen(placed, screen).marginsRemoved(Room.Frame);
  }

  // Beside the main window, on the side with more room, its top level with
  // the main window's.
  const int ownerEnd = Room.Owner.x() + Room.Owner.width();
  const int rightRoom = screen.x() + screen.width() - ownerEnd - kGap - frame.width();
  const int leftRoom = Room.Owner.x() - screen.x() - kGap - frame.width();
  const int beside = std::max(rightRoom, leftRoom);
  if (beside >= kBesideWidth) {
    const QSize size =
        FitInto(picture, QSize(std::min(beside, half.width()), std::min(screen.height() - frame.height(), half.height())));
    const int x = rightRoom >= leftRoom ? ownerEnd + kGap : Room.Owner.x() - kGap - size.width() - frame.width();
    const QRect placed(QPoint(x, Room.Owner.y()), size + frame);
    return KeptOnScreen(placed, screen).marginsRemoved(Room.Frame);
  }

  // No room beside it: smaller, in the bottom right corner of the log panel
  // (or of the list), no taller than the panel unless that leaves too small
  // a picture, so that the toolbar, the list's top rows and the overall bar
  // stay in sight.
  const QRect corner = Room.Corner.isEmpty() ? Room.Owner : Room.Corner;
  const int height = std::min(screen.height() / 4, std::max(corner.height() - frame.height(), screen.height() / 6));
  const QSize size = FitInto(picture, QSize(screen.width() / 4, height));
  QRect placed(QPoint(0, 0), size + frame);
  placed.moveBottomRight(corner.bottomRight());
  return KeptOnScreen(placed, screen).marginsRemoved(Room.Frame);
}

QRect TPreviewWindow::Cascaded(QRect Placed, const std::vector<QPoint>& Others, const TPreviewRoom& Room) {
  // A caption's height: the windows below show the captions above them.
  const int step = std::max(Room.Frame.top(), kCascadeStep);
  const auto taken = [&Others, &Room, step](const QRect& Inside) {
    const QPoint corner = Inside.marginsAdded(Room.Frame).topLeft();
    return std::any_of(Others.begin(), Others.end(),
                       [&](const QPoint& Other) { return (Other - corner).manhattanLength() < step; });
  };
  for (size_t tries = 0; tries <= Others.size() && taken(Placed); ++tries) {
    const QRect frame = KeptOnScreen(Placed.translated(step, step).marginsAdded(Room.Frame), Room.Screen);
    const QRect moved = frame.marginsRemoved(Room.Frame);
    if (moved.topLeft() == Placed.topLeft()) break;  // at the screen's corner: no further
    Placed = moved;
  }
  return Placed;
}

void TPreviewWindow::ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (Bitmap.Empty()) return;
  // The image only borrows the pixels; the copy outlives the bitmap.
  FPicture = QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), QImage::Format_BGR888).copy();
  FFrameNumber = FrameNumber;
  setWindowTitle(FFileName + " - " + QString::fromStdString(FormatTimestamp(PTS)));
  if (!FPlaced) {
    FPlaced = true;
    TPreviewRoom room;
    if (FRoom) {
      room = FRoom();
    } else {
      const QScreen* screen = FOwner ? FOwner->screen() : QGuiApplication::primaryScreen();
      room.Screen = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
    }
    // The preview windows of the same main window that are already shown.
    std::vector<QPoint> others;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* other = qobject_cast<TPreviewWindow*>(widget);
          other && other != this && other->FOwner == FOwner && other->isVisible())
        others.push_back(other->pos());
    const QRect placed = Cascaded(PlacedGeometry(FPicture.size(), room), others, room);
    FBounds = placed.size();
    setFixedSize(placed.size());
    // A window's position is that of its frame.
    move(placed.topLeft() - QPoint(room.Frame.left(), room.Frame.top()));
    // A tool window of the main window stays above it but below its dialogs,
    // so that no question is ever hidden behind a picture.
    winId();
    if (FOwner && FOwner->window()->windowHandle() && windowHandle())
      windowHandle()->setTransientParent(FOwner->window()->windowHandle());
    show();
  } else if (const QSize fitted = FitInto(FPicture.size(), FBounds); size() != fitted) {
    setFixedSize(fitted);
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
