// The saved list of files: what survives a crash, a kill or a quit with rows
// left to convert. One row per file with its source, its output, its status
// and the options dialog's choices; the engine's option records are rebuilt
// from the choices when the list is restored. Text, one "key value" line at a
// time, with a version line first and a count line last, so that a file cut
// short or written by a newer program is told apart from a good one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/model/FileListModel.h"
#include "ui/model/OutFileData.h"

namespace trevalo::model {

inline constexpr int kQueueFileVersion = 1;

struct TQueuedRow {
  std::string Source;  // full path of the source file
  std::string Output;  // full path of the output file
  TRowStatus Status = TRowStatus::Queued;
  std::string Reason;  // why it failed, or its warnings
  // The dialog's choices; the option records inside are not saved.
  TOutFileData Choices;
};

// The rows as the list shows them now.
std::vector<TQueuedRow> QueueOfList(const TFileListModel& List);
std::string SerialiseQueue(const std::vector<TQueuedRow>& Rows);

struct TQueueReading {
  std::vector<TQueuedRow> Rows;
  // Why the text is not a queue this program can use, in plain words ("it is
  // cut short", "it was written by a newer version of Trevalo"); empty when
  // it was read.
  std::string Problem;
};
// Reads a saved queue. Nothing is taken from a text with a problem: a
// hand-edited or damaged file is refused as a whole. A file that was being
// converted comes back queued.
TQueueReading ParseQueue(std::string_view Text);

// Rows that the next start offers to restore: those not converted yet.
int RowsToRestore(const std::vector<TQueuedRow>& Rows);

}  // namespace trevalo::model
