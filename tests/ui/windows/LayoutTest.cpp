// How the windows are laid out: the list's columns and rows, what the main
// window keeps of its layout between starts, the toolbar, and where the
// options dialog opens and what it shows.
#include <QComboBox>
#include <QFile>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "ui/model/FormatCatalogue.h"
#include "ui/windows/FileTableModel.h"
#include "ui/windows/ListDelegates.h"
#include "ui/windows/WindowsTestSupport.h"

namespace trevalo::windows::testing {
namespace {

// What the table paints in a cell of this width: the text, or a shortened one.
QString ShownText(const QTableView& View, const QString& Text, int ColumnWidth) {
  EXPECT_NE(qobject_cast<TFileNameDelegate*>(View.itemDelegateForColumn(ColFile)), nullptr);
  return TFileNameDelegate::ShownName(View.fontMetrics(), Text, ColumnWidth);
}

TEST(LayoutTest, TheFileColumnTellsNamesApartByTheirExtensions) {
  TWindowHarness harness;
  const QTableView& view = *harness.Window->View();
  const int width = view.columnWidth(ColFile);
  // Short names show whole, and long ones keep their extension.
  EXPECT_EQ(ShownText(view, "clip.flv", width), "clip.flv");
  const QString longName = "summer-holiday-at-the-lake-with-the-whole-family-and-friends.swf";
  const QString shown = ShownText(view, longName, width);
  EXPECT_NE(shown, longName);
  EXPECT_TRUE(shown.endsWith("friends.swf")) << shown.toStdString();
  EXPECT_EQ(shown.count(QChar(0x2026)), 1) << shown.toStdString();  // cut once, in the middle
  // The window opened on a 1366 pixel wide screen shows every column without scrolling.
  const QSize size = DefaultWindowSize(QRect(0, 0, 1366, 740));
  EXPECT_LE(size.width(), 1366);
  EXPECT_LE(size.height(), 740);
  int columns = 0;
  for (int column = 0; column < kColumnCount; ++column) columns += view.columnWidth(column);
  EXPECT_LE(columns, size.width() - 40);
}

TEST(LayoutTest, TheLogLeavesTheListItsRowsOnASmallScreen) {
  TWindowHarness harness;
  TMainWindow& window = *harness.Window;
  window.resize(DefaultWindowSize(QRect(0, 0, 1366, 740)));
  window.SetShowLog(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(50);  // the log takes its height once the window is laid out
  const int rows = window.View()->viewport()->height() / 24;
  EXPECT_GE(rows, 8);
  EXPECT_GE(window.LogPanel()->height(), 100);
}

TEST(LayoutTest, SizeColumnWidthsAndLogHeightSurviveARestart) {
  test::TTempFolder settings;
  TQtSettingsStore store(QString::fromStdString(settings.Dir()));
  model::SaveMainWindowValues(store, {settings.Dir() + "/", true, ""});
  int logHeight = 0;
  {
    TMainWindow window(store);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.View()->setColumnWidth(ColFile, 333);
    window.View()->setColumnWidth(ColFormat, 61);
    QTest::qWait(50);
    logHeight = window.LogPanel()->height() + 40;
    // The user drags the border between the list and the log.
    auto* splitter = qobject_cast<QSplitter*>(window.LogPanel()->parentWidget());
    ASSERT_NE(splitter, nullptr);
    const QList<int> sizes = splitter->sizes();
    splitter->setSizes({sizes[0] - 40, sizes[1] + 40});
    ASSERT_EQ(window.LogPanel()->height(), logHeight);
    window.close();
  }
  TMainWindow window(store);
  EXPECT_EQ(window.View()->columnWidth(ColFile), 333);
  EXPECT_EQ(window.View()->columnWidth(ColFormat), 61);
  EXPECT_EQ(window.size(), QSize(1000, 700));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(50);
  EXPECT_EQ(window.LogPanel()->height(), logHeight);
}

TEST(LayoutTest, TheToolbarStaysPutWhenPauseBecomesResume) {
  TWindowHarness harness;
  TMainWindow& window = *harness.Window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* bar = window.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  const QRect preview = bar->widgetForAction(window.PreviewAction())->geometry();
  // What a run's Pause does to the two buttons.
  window.PauseAction()->setVisible(false);
  window.ResumeAction()->setVisible(true);
  QTest::qWait(20);
  EXPECT_EQ(bar->widgetForAction(window.PreviewAction())->geometry(), preview);
}

TEST(LayoutTest, TheOptionsDialogOpensCentredAndShowsWholeNames) {
  TWindowHarness harness;
  harness.Window->setGeometry(40, 60, 700, 500);
  harness.Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.Window.get()));
  TOptionsDialog& dialog = *harness.Options;
  for (int opening = 0; opening < 2; ++opening) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Centred over the main window as far as the screen allows (the test
    // screen is narrower than the dialog).
    const QRect frame = dialog.frameGeometry();
    const QPoint offset = frame.center() - harness.Window->frameGeometry().center();
    const QRect room = dialog.screen()->availableGeometry();
    EXPECT_LE(std::abs(offset.y()), 2) << opening;
    if (frame.width() < room.width())
      EXPECT_LE(std::abs(offset.x()), 2) << opening;
    else
      EXPECT_EQ(frame.left(), room.left()) << opening;
    // Moved away and opened again: centred again.
    dialog.hide();
    dialog.move(0, 0);
  }

  // Every entry and every quality shows whole in its combo.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The formats without aspect ratio and TV type take no more room than
  // they fill, also after a format that shows both.
  for (const model::TFormatGroup group :
       {model::TFormatGroup::Avi, model::TFormatGroup::Wmv, model::TFormatGroup::Mp3}) {
    dialog.FormatButton(model::TFormatGroup::Mpeg)->click();
    const int withAspect = dialog.height();
    dialog.FormatButton(group)->click();
    QTest::qWait(10);
    EXPECT_LT(dialog.height(), withAspect) << static_cast<int>(group);
    EXPECT_LE(dialog.height(), dialog.sizeHint().height() + 2) << static_cast<int>(group);
  }
  const auto shownWhole = [](QComboBox* Combo) {
    QStyleOptionComboBox option;
    option.initFrom(Combo);
    const QRect field = Combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, Combo);
    const QString text = Combo->currentText();
    return Combo->fontMetrics().elidedText(text, Qt::ElideRight, field.width()) == text;
  };
  for (const model::TFormatButtonInfo& button : model::FormatButtons()) {
    dialog.FormatButton(button.Group)->click();
    for (int entry = 0; entry < dialog.FormatCombo()->count(); ++entry) {
      dialog.FormatCombo()->setCurrentIndex(entry);
      SCOPED_TRACE(dialog.FormatCombo()->currentText().toStdString());
      EXPECT_TRUE(shownWhole(dialog.FormatCombo()));
      for (int quality = 0; quality < dialog.QualityCombo()->count(); ++quality) {
        dialog.QualityCombo()->setCurrentIndex(quality);
        EXPECT_TRUE(shownWhole(dialog.QualityCombo())) << dialog.QualityCombo()->currentText().toStdString();
      }
      // "Use AVI Container" shows where it changes the output.
      EXPECT_EQ(!dialog.AviContainerGroup()->isHidden(),
                model::TakesAviContainer(*dialog.State().SelectedEntry()));
    }
  }
  dialog.hide();
}

// The output folder is chosen, never typed: its field takes no typing and
// does not look like a field that does, while the keyboard reaches the chooser.
TEST(LayoutTest, TheOutputFolderFieldLooksAsReadOnlyAsItIs) {
  TWindowHarness harness;
  harness.Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(harness.Window.get()));
  QLineEdit* field = harness.Window->OutputFolderField();
  const QString folder = field->text();
  field->setFocus();
  QTest::keyClicks(field, "typed");
  EXPECT_EQ(field->text(), folder);
  EXPECT_EQ(field->palette().color(QPalette::Base), harness.Window->palette().color(QPalette::Window));
  EXPECT_NE(harness.Window->palette().color(QPalette::Base), harness.Window->palette().color(QPalette::Window));
  harness.ChosenFolder = QString::fromStdString(harness.OutputFolder() + "chosen");
  std::filesystem::create_directories(harness.ChosenFolder.toStdString());
  QAction* choose = nullptr;
  for (QAction* action : harness.Window->findChildren<QAction*>())
    if (action->text() == "&Output Folder...") choose = action;
  ASSERT_NE(choose, nullptr);
  choose->trigger();
  EXPECT_EQ(field->text(), harness.ChosenFolder + "/");
}

TEST(LayoutTest, TheGuideNamesEveryFormat) {
  TWindowHarness harness;  // the window makes the guide available
  QFile guide(":/trevalo/guide.html");
  ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(guide.readAll());
  for (const profiles::TOutputProfile* entry : profiles::AllProfiles()) {
    const QString name = QString::fromStdString(model::FormatColumnName(*entry));
    EXPECT_TRUE(text.contains("<td>" + name + "</td>")) << name.toStdString();
  }
}

// The window manager cuts a caption that does not fit the box: a short text
// left "Trevalo...finished" of "Trevalo: conversion finished".
TEST(LayoutTest, AMessageBoxShowsItsWholeCaption) {
  QMessageBox box(QMessageBox::Information, "Trevalo: conversion finished", "2 files converted.", QMessageBox::Ok);
  FitCaption(box);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QFont caption = box.font();
  caption.setBold(true);
  // The caption with the window's icon and buttons beside it.
  EXPECT_GE(box.width(), QFontMetrics(caption).horizontalAdvance(box.windowTitle()) + 100);
  // A long text keeps the box as wide as it was.
  QMessageBox wide(QMessageBox::Question, "Trevalo", QString(80, 'x'), QMessageBox::Yes | QMessageBox::No);
  const int before = wide.sizeHint().width();
  FitCaption(wide);
  EXPECT_EQ(wide.sizeHint().width(), before);
}

}  // namespace
}  // namespace trevalo::windows::testing
