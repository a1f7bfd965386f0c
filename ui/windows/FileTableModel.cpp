/*
 * Adapts the file list model to Qt's table interface without copying any row data: each cell is
 * read from the list's row when the view asks for it. A fixed table pairs each header caption with
 * a member pointer into the row. The progress and status columns have no member and are computed
 * per role instead. The only state of its own is the row count last announced to the view, because
 * rowCount answers from that count and not from the list. So Refresh must run after every change
 * to the list, or the view and the list disagree on the number of rows.
 */
#include "ui/windows/FileTableModel.h"

#include <QBrush>
#include <QPalette>
#include <array>

namespace trevalo::windows {
namespace {

// One entry per column, in TFileColumn order. data and headerData index it directly by column
// number, so its order must match the enum's.
struct TColumnInfo {
  const char* Caption;
  std::string model::TFileRow::*Text;  // null for the progress and status columns
};

const std::array<TColumnInfo, kColumnCount> kColumns = {{
    {"File", &model::TFileRow::File},
    {"Duration", &model::TFileRow::TotalTime},
    {"Source Size", &model::TFileRow::FileSize},
    {"Format", &model::TFileRow::Format},
    {"Output File", &model::TFileRow::Output},
    {"Converted", &model::TFileRow::Time},
    {"Output Size", &model::TFileRow::Size},
    {"FPS", &model::TFileRow::FPS},
    {"Progress", nullptr},
    {"Elapsed", &model::TFileRow::Elapsed},
    {"Time Left", &model::TFileRow::TimeLeft},
    {"Status", nullptr},
}};

// Converts through UTF-8 with an explicit length, so the view need not be null-terminated.
QString Text(std::string_view Value) { return QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())); }

// Example: a failed row gives its full path, a line break, the status word, then ": " and the
// reason. With no reason, the tip ends at the status word.
QString ToolTip(const model::TFileRow& Row) {
  QString tip = Text(Row.FullPath) + "\n" + Text(model::StatusText(Row));
  if (!Row.Reason.empty()) tip += ": " + Text(Row.Reason);
  return tip;
}

}  // namespace

bool ColumnHidden(int Column) { return false; }

// Starting from the list's current count lets rows that exist before construction show without a
// first Refresh.
TFileTableModel::TFileTableModel(const model::TFileListModel& List, QObject* Parent)
    : QAbstractTableModel(Parent), FList(List), FShownRows(List.RowCount()) {}

int TFileTableModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FShownRows; }

int TFileTableModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : kColumnCount; }

QVariant TFileTableModel::data(const QModelIndex& Index, int Role) const {
  // An invalid index, a null row or a column past the table all yield an empty QVariant.
  const model::TFileRow* row = Index.isValid() ? FList.Row(Index.row()) : nullptr;
  if (!row || Index.column() >= kColumnCount) return {};
  const TColumnInfo& column = kColumns[Index.column()];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Progress goes out as a number rather than text, so the progress delegate can read it with
      // toInt.
      if (Index.column() == ColProgress) return row->Progress;
      if (Index.column() == colStatus) return Text(model::StatusText(*row));
      return Text(row->*column.Text);
    case kStatusRole:
      return static_cast<int>(row->Status);
    case Qt::ToolTipRole:
      return ToolTip(*row);
    case Qt::ForegroundRole:
      if (row->Status == model::TRowStatus::Failed) return QBrush(QColor(0xb0, 0x1c, 0x1c));
      if (row->Status == model::TRowStatus::DoneWithWarnings) return QBrush(QColor(0x9a, 0x60, 0x00));
      return {};
    default:
      return {};
  }
}

QVariant TFileTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= kColumnCount) return {};
  return QString::fromUtf8(kColumns[Section].Caption);
}

Qt::ItemFlags TFileTableModel::flags(const QModelIndex& Index) const {
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Compares against the count last announced. A different count goes through a reset, so the view
// never asks for a row the list no longer has. An equal count only repaints every cell: with 3
// rows, dataChanged runs from (0,0) to (2,11).
void TFileTableModel::Refresh() {
  const int rows = FList.RowCount();
  if (rows != FShownRows) {
    beginResetModel();
    FShownRows = rows;
    endResetModel();
    return;
  }
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, kColumnCount - 1));
}

}  // namespace trevalo::windows
