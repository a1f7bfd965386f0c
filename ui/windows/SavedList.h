// The main window's saved list of files on disk: offered back at start,
// written whenever the list changes, set aside when it cannot be used, and
// left as it is after the user declines to restore it until the list first
// changes. The window adds the rows (it owns the engine's probe); everything
// about the file, the question and the messages is here.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/FileListModel.h"
#include "ui/model/QueueFile.h"
#include "ui/windows/DesktopHooks.h"

namespace trevalo::windows {

class TSavedList {
 public:
  struct THooks {
    std::function<bool(const QString& Question, TDefaultAnswer Default)> Confirm;
    std::function<void(const model::TMessageBox& Box)> ShowMessage;
    model::TLogSink Log;
    // Whether rows can be added at all (the libraries load); says why itself when not.
    std::function<bool()> PrepareToAdd;
    // Adds the row for a saved one as it comes back; the reason in plain
    // words when it cannot be added (its source is gone, say).
    std::function<std::optional<std::string>(const model::TQueuedRow& Row, const model::TRestoredRow& Restored)>
        AddRow;
  };
  explicit TSavedList(THooks Hooks) : FHooks(std::move(Hooks)) {}

  void SetPath(const QString& Path) { FPath = Path; }
  const QString& Path() const { return FPath; }

  // At start: offers the rows the last session left, converted ones included,
  // with the question defaulting to yes; sets a damaged file aside; removes
  // what killed runs left of the rows' outputs. Saving starts after it.
  void Offer();
  // Writes the list as it is now, atomically, unless the file already holds it.
  void Save(const model::TFileListModel& List);

 private:
  model::TQueueReading Read() const;
  void SetAside(const std::string& Problem);
  void Restore(const model::TQueueReading& Reading);
  // The temporary files of each planned output that no writer holds any more.
  void RemoveLeftovers(const model::TQueueReading& Reading);
  // One message for every row that did not come back, with a copy of the
  // file kept, since the next save no longer holds them.
  void ReportLeftOut(const std::vector<std::pair<std::string, std::string>>& LeftOut);
  QString AsideName(const char* Kind) const;

  THooks FHooks;
  QString FPath;
  bool FReady = false;  // saving starts once the last session's list has been offered
  std::string FSaved;   // what the file holds, as far as this session knows
};

// "The last session left 2 files not converted. Put the list back?"
QString RestoreQuestion(int Waiting);

}  // namespace trevalo::windows
