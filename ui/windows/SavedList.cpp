// Reading, offering and writing the saved list of files.
#include "ui/windows/SavedList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <set>

#include "engine/EngineFacts.h"
#include "ui/model/DisplayText.h"

namespace trevalo::windows {

// Picks the singular only for exactly one file: 1 gives "1 file", 3 gives "3 files".
QString RestoreQuestion(int Waiting) {
  return QString("The last session left %1 not converted. Put the list back?")
      .arg(Waiting == 1 ? QString("1 file") : QString("%1 files").arg(Waiting));
}

void TSavedList::Offer() {
  // Stays false while rows are added back (AddRow changes the list), so each Save asked for during
  // the restore writes nothing until the end of this method.
  FReady = false;
  if (!FPath.isEmpty() && QFile::exists(FPath)) {
    const model::TQueueReading reading = Read();
    // Counted before the problem check; on a damaged file it is not used, since nothing is
    // offered.
    const int waiting = model::RowsToRestore(reading.Rows);
    if (!reading.Problem.empty()) {
      SetAside(reading.Problem);
    } else {
      // Declined or with nothing to offer, the file stays as it is until the
      // list first changes: saving an empty list now would lose it.
      FSaved = model::SerialiseQueue({});
      // Short-circuit order: the question is asked only when rows wait, and PrepareToAdd runs only
      // after a yes.
      if (waiting > 0 && FHooks.Confirm(RestoreQuestion(waiting), TDefaultAnswer::Yes) && FHooks.PrepareToAdd())
        Restore(reading);
      // Temporary files of a killed run are never a finished output, whatever the answer.
      RemoveLeftovers(reading);
    }
  }
  FReady = true;
}

model::TQueueReading TSavedList::Read() const {
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) {
    model::TQueueReading reading;
    // A reading with a Problem and no rows, so Offer sets the file aside as it would a damaged
    // one.
    reading.Problem = "it cannot be read (" + file.errorString().toStdString() + ")";
    return reading;
  }
  return model::ParseQueue(file.readAll().toStdString());
}

QString TSavedList::AsideName(const char* Kind) const {
  // The path plus the kind and the local time to the second. Two set-asides of one kind within the
  // same second get the same name, and the rename or copy onto it then fails.
  return FPath + "." + Kind + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
}

void TSavedList::SetAside(const std::string& Problem) {
  const QString aside = AsideName("unreadable");
  std::string text = "The saved list of files from the last session cannot be used: " + Problem + ". ";
  // When the rename fails, the file stays where the next Save replaces it.
  if (QFile::rename(FPath, aside))
    text += "It was set aside as " + aside.toStdString() + ". No output file was changed.";
  else
    text += "It could not be set aside and will be replaced. No output file was changed.";
  FHooks.Log({model::kLogWarning, "", text});
  FHooks.ShowMessage({text, std::string(model::kApplicationTitle), model::TMessageIcon::Warning});
}

void TSavedList::Restore(const model::TQueueReading& Reading) {
  std::vector<std::pair<std::string, std::string>> leftOut;
  for (const model::TSetAsideRow& row : Reading.SetAside) leftOut.push_back({row.Source, row.Why});
  for (const model::TQueuedRow& row : Reading.Rows) {
    // Checked against the disk, so a row whose files have changed comes back planned for what
    // exists now.
    const model::TRestoredRow restored = model::PlanRestore(row, profiles::FileExists);
    // A returned reason means the row was not added and goes into the report. Otherwise any note
    // of the restore is logged as a warning.
    if (auto reason = FHooks.AddRow(row, restored))
      leftOut.push_back({row.Source, *reason});
    else if (!restored.Note.empty())
      FHooks.Log({model::kLogWarning, model::FileNameOnly(row.Source), restored.Note});
  }
  ReportLeftOut(leftOut);
}

void TSavedList::RemoveLeftovers(const model::TQueueReading& Reading) {
  std::set<std::string> planned;
  // A set, so an output planned by several rows, or by kept and set-aside rows alike, is cleaned
  // once.
  for (const model::TQueuedRow& row : Reading.Rows) planned.insert(row.Planned);
  for (const model::TSetAsideRow& row : Reading.SetAside) planned.insert(row.Planned);
  for (const std::string& name : planned) {
    // Rows with no planned output have nothing to clean.
    if (name.empty()) continue;
    const int removed = RemoveAbandonedOutputs(name);
    if (removed > 0)
      FHooks.Log({model::kLogInfo, model::FileNameOnly(name),
                  (removed == 1 ? std::string("1 temporary file") : std::to_string(removed) + " temporary files") +
                      " that an interrupted conversion left for " + name + (removed == 1 ? " was" : " were") +
                      " removed."});
  }
}

void TSavedList::ReportLeftOut(const std::vector<std::pair<std::string, std::string>>& LeftOut) {
  if (LeftOut.empty()) return;
  std::string text = "These files of the last session's list were not put back:";
  for (const auto& [file, reason] : LeftOut) text += "\n" + file + ": " + model::AddFinalPeriod(reason);
  const QString copy = AsideName("left-out");
  // A copy, not a rename: the file stays for the next Save, which then drops these rows from it.
  if (QFile::copy(FPath, copy))
    text += "\nThe list as it was saved is kept as " + copy.toStdString() + ".";
  text += "\nNo output file was changed.";
  FHooks.Log({model::kLogWarning, "", text});
  FHooks.ShowMessage({text, std::string(model::kApplicationTitle), model::TMessageIcon::Warning});
}

void TSavedList::Save(const model::TFileListModel& List) {
  // Nothing is written before Offer has finished or when no path was set.
  if (!FReady || FPath.isEmpty()) return;
  const std::string text = model::SerialiseQueue(model::QueueOfList(List));
  // An unchanged list does not touch the disk.
  if (text == FSaved) return;
  FSaved = text;
  // Written beside and renamed over the old one, so that a crash leaves one whole list.
  QDir().mkpath(QFileInfo(FPath).absolutePath());
  QSaveFile file(FPath);
  // Short-circuit: the write runs only after a successful open, and commit only after a successful
  // write. errorString reports the step that failed.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit())
    FHooks.Log({model::kLogWarning, "", "The list of files cannot be saved: " + file.errorString().toStdString()});
}

}  // namespace trevalo::windows
