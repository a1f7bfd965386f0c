#include "ui/windows/ListDelegates.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <array>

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
  // Images 0 to 3 of the status image list.
  static constexpr std::array<QStyle::StandardPixmap, 4> kImages = {
      QStyle::SP_MediaPause, QStyle::SP_MediaPlay, QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxWarning};
  QStyleOptionViewItem item = Option;
  initStyleOption(&item, Index);
  bool known = false;
  const int code = item.text.toInt(&known);
  item.text.clear();
  QStyle* style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, Painter, item.widget);
  if (!known || code < 0 || code >= static_cast<int>(kImages.size())) return;
  const int side = qMin(16, Option.rect.height() - 4);
  const QPixmap image = style->standardIcon(kImages[code], nullptr, item.widget).pixmap(side, side);
  const QRect target(Option.rect.center().x() - side / 2, Option.rect.center().y() - side / 2, side, side);
  Painter->drawPixmap(target, image);
}

}  // namespace trevalo::windows
