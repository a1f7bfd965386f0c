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

// Draws the status code ("0" waiting, "1" converting, "2" done, "3") as an image.
class TStatusDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

}  // namespace trevalo::windows
