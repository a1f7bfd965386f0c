#include "ui/windows/FileTableModel.h"

#include <QBrush>
#include <QPalette>
#include <array>

namespace trevalo::windows {
namespace {

struct TColumnInfo {
  const char* Caption;
  bool Hidden;
  std::string model::TFileRow::*Text;  // null for the progress column
};

const std::array<TColumnInfo, kColumnCount> kColumns = {{
    {" File", false, &model::TFileRow::File},
    {"Total Time", false, &model::TFileRow::TotalTime},
    {"File Size", false, &model::TFileRow::FileSize},
    {"Output File", true, &model::TFileRow::Output},
    {"Current Time", false, &model::TFileRow::Time},
    {"File Size", false, &model::TFileRow::Size},
    {"FPS", false, &model::TFileRow::FPS},
    {" Progress", false, nullptr},
    {"", true, &model::TFileRow::FullPath},
    {" Status", false, &model::TFileRow::Status},
}};

}  // namespace

bool ColumnHidden(int Column) { return Column >= 0 && Column < kColumnCount && kColumns[Column].Hidden; }

TFileTableModel::TFileTableModel(const model::TFileListModel& List, QObject* Parent)
    : QAbstractTableModel(Parent), FList(List), FShownRows(List.RowCount()) {}

int TFileTableModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FShownRows; }

int TFileTableModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : kColumnCount; }

QVariant TFileTableModel::data(const QModelIndex& Index, int Role) const {
  const model::TFileRow* row = Index.isValid() ? FList.Row(Index.row()) : nullptr;
  if (!row || Index.column() >= kColumnCount) return {};
  const TColumnInfo& column = kColumns[Index.column()];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (!column.Text) return row->Progress;
      return QString::fromStdString(row->*column.Text);
    case Qt::ToolTipRole:
      return QString::fromStdString(row->FullPath);
    case Qt::ForegroundRole:
      // A failed file stays listed until the run ends.
      if (FList.RemovalPending(Index.row())) return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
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
