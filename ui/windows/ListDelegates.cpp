/*
 * Custom painting for three list columns. Each delegate copies the style option and lets
 * initStyleOption fill it from the model. The widget's style, or the application's when no widget
 * is set, then draws the ordinary cell with its background, selection and focus. The name delegate
 * empties the text and draws its own middle-elided name over that cell. The progress delegate
 * draws a style progress bar over the emptied cell. The status delegate only adds an icon chosen
 * by kStatusRole before the standard drawing, which keeps the word.
 */
#include "ui/windows/ListDelegates.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <array>

#include "ui/windows/FileTableModel.h"

namespace trevalo::windows {

namespace {

// Space left and right of the text inside a cell.
constexpr int kTextMargin = 4;

}  // namespace

QString TFileNameDelegate::ShownName(const QFontMetrics& Metrics, const QString& Name, int CellWidth) {
  // Elides against the cell width minus both margins, clamped at zero. A 100 pixel cell leaves 92
  // pixels for the name; a 6 pixel cell leaves 0.
  return Metrics.elidedText(Name, Qt::ElideMiddle, std::max(CellWidth - 2 * kTextMargin, 0));
}

void TFileNameDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem item = Option;
  initStyleOption(&item, Index);
  const QString name = item.text;
  // The text is cleared before the standard drawing, so the style does not paint its own
  // end-elided copy under the one drawn here.
  item.text.clear();
  QStyle* style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, Painter, item.widget);
  const QRect text = item.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
  Painter->save();
  const bool selected = item.state & QStyle::State_Selected;
  // Selected rows use the highlighted-text colour, so the name stays readable on the selection
  // background.
  Painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  Painter->setFont(item.font);
  Painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ShownName(item.fontMetrics, name, item.rect.width()));
  Painter->restore();
}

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
  // Values outside 0..100 are clamped: 130 draws a full bar labelled "100 %", and a value that is
  // not a number reads as 0.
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
  // The conversion flag rejects a missing status. A number outside the picture table gets no icon,
  // but the cell is still drawn with its word.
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
