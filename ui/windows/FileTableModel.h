// The file list as a Qt table: shows the rows of the file list model, column
// by column, and nothing else. The window calls Refresh after every command
// or notification that may have changed them.
#pragma once

#include <QAbstractTableModel>

#include "ui/model/FileListModel.h"

namespace trevalo::windows {

enum TFileColumn {
  ColFile,
  ColTotalTime,
  ColFileSize,
  ColFormat,
  ColOutput,
  ColTime,
  ColSize,
  ColFPS,
  ColProgress,
  ColElapsed,
  ColTimeLeft,
  colStatus,
  kColumnCount
};

// The row's status as a number, for the status column's icon.
inline constexpr int kStatusRole = Qt::UserRole + 1;

class TFileTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TFileTableModel(const model::TFileListModel& List, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  // Follows the list: a changed row count resets the view, otherwise the
  // cells are announced as changed.
  void Refresh();

 private:
  const model::TFileListModel& FList;
  int FShownRows = 0;
};

// Whether a column is shown at all.
bool ColumnHidden(int Column);

}  // namespace trevalo::windows
