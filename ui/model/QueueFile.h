// The saved list of files: what survives a crash, a kill or a quit. One row
// per file with its source, the output its last run left, the output a
// conversion aims at, its status and its choice of output by names (format,
// quality, size, codecs, ... as the console program names them), so that a
// change of the catalogue's order never changes what a row means. Text, one
// "key value" line at a time, with a version line first and a count line
// last, so that a file cut short or written by a newer program is told apart
// from a good one. Lists of the first version, which kept the dialog's item
// numbers, are still read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/FileListModel.h"
#include "ui/model/OutFileData.h"

namespace trevalo::model {

inline constexpr int kQueueFileVersion = 2;

struct TQueuedRow {
  std::string Source;  // full path of the source file
  // The file the row's last run left as it is: the converted output, or the
  // part converted so far of a stopped file; else the same as Planned.
  std::string Output;
  // The full path a conversion of the row aims at: the plain name, never the
  // "_partial" name a stopped file's part is kept under.
  std::string Planned;
  TRowStatus Status = TRowStatus::Queued;
  std::string Reason;  // why it failed, or its warnings
  // The dialog's choices; the option records inside are not saved.
  TOutFileData Choices;
  // Whether streams that already fit are copied; unset in lists of the first
  // version, which left it to the program's setting.
  std::optional<bool> CopyStreams;
};

// A row that cannot come back, and why in words that name the value.
struct TSetAsideRow {
  std::string Source;
  std::string Planned;
  std::string Why;
};

// The rows as the list shows them now.
std::vector<TQueuedRow> QueueOfList(const TFileListModel& List);
// Always in the newest version.
std::string SerialiseQueue(const std::vector<TQueuedRow>& Rows);

struct TQueueReading {
  std::vector<TQueuedRow> Rows;
  // Rows whose choice today's catalogue does not have (a format or quality
  // name it no longer knows): left out, each with its reason.
  std::vector<TSetAsideRow> SetAside;
  int Version = 0;  // of the text read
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

// How a saved row comes back, from the row and the disk as it is now.
struct TRestoredRow {
  TRowStatus Status = TRowStatus::Queued;
  std::string Reason;
  // The file a run left that the row shows and plays as it is (a converted
  // output, the part of a stopped file); empty for none.
  std::string KeptOutput;
  // A line for the log when the row comes back otherwise than it was saved.
  std::string Note;
};
// A converted row whose output is gone waits to be converted again; a
// stopped row keeps its part while it is there.
TRestoredRow PlanRestore(const TQueuedRow& Row, const std::function<bool(const std::string&)>& Exists);

}  // namespace trevalo::model
