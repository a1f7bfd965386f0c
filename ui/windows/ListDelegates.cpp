#include "ui/windows/ListDelegates.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <array>

#include "ui/windows/FileTableModel.h"

namespace trevalo::windows {

void TProgressDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem item = Option;
  initStyleOption(&item, Index);
  item.text.clear();
  QStyle* style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, Painter, item.widget);

  QStyleOptionProgressBar bar;
  bar.rect = Option.rect.adjusted(2, 3, -2, -3);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = qBound(0, Index.data().toInt(), 100);
  bar.text = QString::number(bar.progress) + " %";
  bar.textVisible = true;
  bar.state = Option.state | QStyle::State_Horizontal;
  style->drawControl(QStyle::CE_ProgressBar, &bar, Painter, item.widget);
}

void TStatusDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // One picture per status, in the order of the statuses, next to its word.
  static constexpr std::array<QStyle::StandardPixmap, 7> kImages = {
      QStyle::SP_FileIcon,          QStyle::SP_MediaPlay,        QStyle::SP_MediaPause,
      QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxWarning, QStyle::SP_MediaStop,
      QStyle::SP_MessageBoxCritical};
  QStyleOptionViewItem item = Option;
  initStyleOption(&item, Index);
  bool known = false;
  const int status = Index.data(kStatusRole).toInt(&known);
  if (known && status >= 0 && status < static_cast<int>(kImages.size())) {
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    item.icon = style->standardIcon(kImages[status], nullptr, item.widget);
    item.features |= QStyleOptionViewItem::HasDecoration;
    item.decorationSize = QSize(16, 16);
  }
  QStyle* style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, Painter, item.widget);
}

}  // namespace trevalo::windows
