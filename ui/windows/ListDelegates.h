// Painting of the list's progress and status cells.
#pragma once

#include <QStyledItemDelegate>

namespace trevalo::windows {

// Draws the cell's number (0..100) as a progress bar.
class TProgressDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

// Draws a file name that does not fit without its middle, so that its
// extension always shows (clip.flv and clip.swf stay apart). The table's own
// middle elision is not enough: the style cuts the result once more at its
// end when its text margins are wider than the view reckoned.
class TFileNameDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // The text as painted in a cell of this width.
  static QString ShownName(const QFontMetrics& Metrics, const QString& Name, int CellWidth);
};

// Draws the row status as its picture followed by its word.
class TStatusDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

}  // namespace trevalo::windows
