// The preview windows of running tasks: made by the main window's Preview
// command, fed by the engine, closed by the user or by the command.
#include <QApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <vector>

#include "ui/windows/PreviewWindow.h"
#include "ui/windows/FileTableModel.h"
#include "ui/windows/WindowsTestSupport.h"

#include <tuple>

namespace trevalo::windows::testing {
namespace {

std::vector<TPreviewWindow*> PreviewWindows(bool VisibleOnly) {
  std::vector<TPreviewWindow*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TPreviewWindow*>(widget); window && (!VisibleOnly || window->isVisible()))
      windows.push_back(window);
  return windows;
}

const QRegularExpression kTimeCaption("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$");

TEST(PreviewWindowTest, PreviewCommandOpensAndClosesTheWindowOfTheRunningTask) {
  TWindowHarness harness;
  test::TTempFolder media;
  // Long enough to be still converting while the test looks at its window.
  const std::string source = media.File("long.flv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=180 "
                         "-c:v flv1 -an '" + source + "'").c_str()), 0);
  harness.Window->AddFiles({QString::fromStdString(source)});
  ASSERT_EQ(harness.Window->Table().rowCount(), 1);

  QAction* preview = harness.Window->PreviewAction();
  ASSERT_TRUE(preview->isCheckable());
  EXPECT_TRUE(preview->isEnabled());
  preview->trigger();
  EXPECT_TRUE(preview->isChecked());
  harness.Window->ConvertAction()->trigger();

  ASSERT_TRUE(QTest::qWaitFor([] { return PreviewWindows(true).size() == 1; }, 60000));
  TPreviewWindow* window = PreviewWindows(true)[0];
  EXPECT_TRUE(window->windowTitle().startsWith("long.flv - ")) << window->windowTitle().toStdString();
  EXPECT_TRUE(kTimeCaption.match(window->windowTitle().mid(11)).hasMatch()) << window->windowTitle().toStdString();
  // Above the main window only, never above its dialogs.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->transientParent(), harness.Window->windowHandle());
  // Placed by the main window's rule; its frame is where the rule puts it.
  const TPreviewRoom room = harness.Window->PreviewRoom();
  const QRect placed = TPreviewWindow::PlacedGeometry(window->Picture().size(), room);
  EXPECT_EQ(window->size(), placed.size());
  EXPECT_EQ(window->pos(), placed.topLeft() - QPoint(room.Frame.left(), room.Frame.top()));
  const int first = window->FrameNumber();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->FrameNumber() > first; }, 60000));

  // Preview off: the window goes, the run goes on.
  preview->trigger();
  EXPECT_FALSE(preview->isChecked());
  EXPECT_TRUE(QTest::qWaitFor([] { return PreviewWindows(false).empty(); }, 60000));
  EXPECT_TRUE(harness.Window->List().Converting());

  // On again, then closed by the user: Preview goes off and no window comes back.
  preview->trigger();
  ASSERT_TRUE(QTest::qWaitFor([] { return PreviewWindows(true).size() == 1; }, 60000));
  PreviewWindows(true)[0]->close();
  QTest::qWait(600);
  EXPECT_TRUE(PreviewWindows(true).empty());
  EXPECT_FALSE(preview->isChecked());
  EXPECT_FALSE(harness.Window->Run().PreviewOn());
  EXPECT_TRUE(harness.Window->List().Converting());

  harness.Window->StopAction()->trigger();
  EXPECT_TRUE(harness.WaitForRunEnd());
  harness.Window->ClearAll();
  EXPECT_FALSE(preview->isEnabled());  // nothing to preview
}

TEST(PreviewWindowTest, ThePictureFitsInHalfTheScreenWithItsAspect) {
  const std::tuple<QSize, QSize, QSize> cases[] = {
      {{640, 480}, {1920, 1080}, {640, 480}},   // fits: its own size
      {{1280, 720}, {1366, 768}, {682, 384}},   // the case that hid the quit question
      {{720, 1280}, {1920, 1080}, {303, 540}},  // portrait: the height limits
      {{4000, 100}, {800, 600}, {400, 10}},
  };
  for (const auto& [picture, screen, expected] : cases)
    EXPECT_EQ(TPreviewWindow::FittedSize(picture, screen), expected) << picture.width() << "x" << picture.height();
}

// The main window on a screen of each size, with the log shown and hidden:
// the preview of a large picture leaves its toolbar, the list's top rows and
// the overall bar in sight, and goes beside it where the screen has room.
TEST(PreviewWindowTest, ThePreviewLeavesTheToolbarAndTheListInSight) {
  const QSize picture(1280, 720);
  const QMargins frame(1, 20, 1, 4);  // a caption above, thin borders elsewhere
  for (const QRect screen : {QRect(0, 0, 1366, 768), QRect(0, 0, 1920, 1080)})
    for (const bool log : {false, true}) {
      SCOPED_TRACE(QString("%1x%2, log %3").arg(screen.width()).arg(screen.height()).arg(log ? "shown" : "hidden").toStdString());
      TWindowHarness harness;
      TMainWindow& window = *harness.Window;
      window.resize(DefaultWindowSize(screen.marginsRemoved(frame)));
      window.SetShowLog(log);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      // Centred on the screen, as the window manager opens it.
      window.move(screen.center() - QPoint(window.width() / 2, window.height() / 2));
      QTest::qWait(50);
      TPreviewRoom room = window.PreviewRoom();
      room.Screen = screen;
      room.Owner = window.geometry().marginsAdded(frame);
      room.Frame = frame;

      const QRect placed = TPreviewWindow::PlacedGeometry(picture, room);
      const QRect outer = placed.marginsAdded(frame);
      EXPECT_TRUE(screen.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
      EXPECT_LE(placed.width(), screen.width() / 2);
      EXPECT_LE(placed.height(), screen.height() / 2);
      EXPECT_LE(std::abs(placed.width() * picture.height() - placed.height() * picture.width()), picture.width());
      EXPECT_GE(placed.width(), 200);

      const auto global = [](const QWidget* Widget, int Height) {
        return QRect(Widget->mapToGlobal(QPoint(0, 0)), QSize(Widget->width(), Height));
      };
      const QToolBar* toolBar = window.findChild<QToolBar*>();
      ASSERT_NE(toolBar, nullptr);
      EXPECT_FALSE(outer.intersects(global(toolBar, toolBar->height())));
      // The header and the first eight rows.
      EXPECT_FALSE(outer.intersects(global(window.View(), 24 * 9)));
      EXPECT_FALSE(outer.intersects(global(window.OverallBar(), window.OverallBar()->height())));
      // A wide screen leaves room beside the window: the whole list shows.
      if (screen.width() >= 1920) {
        EXPECT_FALSE(outer.intersects(room.Owner));
      }
    }
}

// Two files converting at once: the second window opens off the first one's
// corner, below its caption, and a third off both; each stays on the screen.
TEST(PreviewWindowTest, ASecondPreviewWindowDoesNotHideTheFirst) {
  TPreviewRoom room;
  room.Screen = QRect(0, 0, 1366, 768);
  room.Owner = QRect(50, 50, 800, 600);
  room.Corner = QRect(70, 450, 760, 180);
  room.Frame = QMargins(1, 20, 1, 4);
  TBitmap bitmap;
  bitmap.SetSize(320, 180);
  bitmap.Fill(40, 40, 40);
  std::vector<std::unique_ptr<TPreviewWindow>> windows;
  for (const char* name : {"/videos/a.flv", "/videos/b.flv", "/videos/c.flv"}) {
    windows.push_back(std::make_unique<TPreviewWindow>(nullptr, name, nullptr, [&room] { return room; }));
    windows.back()->ShowPicture(bitmap, 1, 0);
  }
  // Where a window's frame goes: its position.
  const QPoint frame(room.Frame.left(), room.Frame.top());
  const QRect first = TPreviewWindow::PlacedGeometry(QSize(320, 180), room);
  ASSERT_EQ(windows[0]->pos(), first.topLeft() - frame);
  for (size_t i = 1; i < windows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(windows[i]->size(), first.size());
    const QPoint inside = windows[i]->pos() + frame;
    // A caption's height at least, and never less than the step a frameless window gets.
    EXPECT_EQ(inside, first.topLeft() + QPoint(24, 24) * static_cast<int>(i));
    EXPECT_TRUE(room.Screen.contains(QRect(inside, first.size()).marginsAdded(room.Frame)));
  }
  // In the screen's corner there is no further to go: the frame stays on the screen.
  const QRect corner(QPoint(1366 - 1 - 320, 768 - 4 - 180), QSize(320, 180));
  const QRect kept = TPreviewWindow::Cascaded(corner, {corner.topLeft() - frame}, room);
  EXPECT_TRUE(room.Screen.contains(kept.marginsAdded(room.Frame)));
  // Windows elsewhere leave the place as it is.
  EXPECT_EQ(TPreviewWindow::Cascaded(first, {QPoint(0, 0)}, room), first);
}

// A real window on an X server (run by tools/preview-window-xvfb.sh): its
// picture is on the screen where the window is, and its caption is the time.
TEST(PreviewWindowOnScreen, ShowsThePictureWithItsTimeAsCaption) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
  bool closed = false;
  TPreviewWindow window(nullptr, "/videos/clip.flv", [&] { closed = true; });
  TBitmap bitmap;
  bitmap.SetSize(320, 120);
  bitmap.Fill(0, 0, 255);  // blue, green, red: pure red
  for (int y = 60; y < 120; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      pixel[0] = 0;
      pixel[1] = 255;
      pixel[2] = 0;  // the lower half green
    }
  window.ShowPicture(bitmap, 7, 83456789);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "clip.flv - 00:01:23.456");
  // The window manager, another program, decorates and places the window in its own time: the test
  // waits for the named window and its picture on the screen, and the bound only ends a hang.
  const std::string search = "xdotool search --onlyvisible --name '^clip.flv - 00:01:23.456$' >/dev/null";
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::system(search.c_str()) == 0; }, 60000))
      << "no window with the time as its name";
  QImage screen;
  QColor top, bottom;  // the picture's halves as the last look at the screen found them
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        top = screen.pixelColor(origin + QPoint(80, 30));
        bottom = screen.pixelColor(origin + QPoint(80, 90));
        return top == QColor(255, 0, 0) && bottom == QColor(0, 255, 0);
      },
      60000);
  if (const char* shot = std::getenv("TREVALO_SCREENSHOT")) screen.save(QString::fromLocal8Bit(shot));
  EXPECT_TRUE(shown) << "the picture did not reach the screen";
  EXPECT_EQ(top, QColor(255, 0, 0));
  EXPECT_EQ(bottom, QColor(0, 255, 0));
  window.close();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace trevalo::windows::testing
