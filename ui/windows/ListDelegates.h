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

// Draws the row status as its picture followed by its word.
class TStatusDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

}  // namespace trevalo::windows
