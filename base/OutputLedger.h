// Which outputs in a folder Trevalo made, from which source, and whether each
// is finished or only the part of a stopped run.
//
// The record is a small hidden file in the output folder (kLedgerName), so
// that it works the same on every file system (extended attributes are lost
// on vfat, exFAT, NFSv3, SMB and ramfs) and for every format (an MPEG program
// stream has no place for a tag). An entry holds the output's name, size and
// time of last change: a file replaced or changed by someone else no longer
// matches its entry and counts as not ours. Deleting the record does no harm:
// outputs then count as not ours and are never replaced.
#pragma once

#include <optional>
#include <string>

namespace trevalo {

inline constexpr char kLedgerName[] = ".trevalo-outputs";

// Which source an output was made from: its name (without the folder), size
// and time of last change, as one line. Empty when the name is no regular file
// (a network address, a missing file).
std::string SourceIdentity(const std::string& Input);

enum class TOutputState { Finished, Partial };

struct TLedgerEntry {
  std::string Identity;  // SourceIdentity of the source
  TOutputState State = TOutputState::Finished;
};

// Notes FileName, as it stands on the disk now, as made from Identity. False
// when the record cannot be written (a read-only folder): the output is then
// simply not known as ours later, which loses nothing. Safe against other
// programs writing the same folder's record at the same time.
bool RecordOutput(const std::string& FileName, const std::string& Identity, TOutputState State);
// What the record says of FileName; none when it is not there, or when the
// file no longer has the size and time that were recorded.
std::optional<TLedgerEntry> LookUpOutput(const std::string& FileName);
// True when FileName is recorded as made from Identity in State.
bool IsOurOutput(const std::string& FileName, const std::string& Identity, TOutputState State);
// Takes FileName out of the record (after the file itself was removed).
void ForgetOutput(const std::string& FileName);

}  // namespace trevalo
