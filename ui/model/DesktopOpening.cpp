// The outcomes of handing things to the desktop, and their messages.
#include "ui/model/DesktopOpening.h"

#include <filesystem>

#include "base/Text.h"
#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

// ".avi files", by the file's extension; "files of this kind" without one.
std::string KindOfFile(const std::string& FileName) {
  // Only the last path part counts, so a dot in a folder name is never taken for an extension.
  const std::string name = std::filesystem::path(FileName).filename().string();
  const size_t dot = name.find_last_of('.');
  // A name whose last dot is its first character, like ".profile", or that ends in a dot has no
  // extension here; "Movie.AVI" gives ".avi files".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "files of this kind";
  return LowerCase(name.substr(dot)) + " files";
}

// "web addresses", "e-mail addresses": what the desktop would need a program for.
std::string KindOfAddress(const std::string& Address) {
  const std::string lower = LowerCase(Address);
  if (lower.starts_with("mailto:")) return "e-mail addresses";
  if (lower.starts_with("http://") || lower.starts_with("https://")) return "web addresses";
  return "addresses like it";
}

std::string Reason(TOpenTarget Target, const std::string& What, TOpenOutcome Outcome) {
  switch (Outcome) {
    case TOpenOutcome::NoProgram:
      switch (Target) {
        case TOpenTarget::File: return "no program is set to open " + KindOfFile(What);
        case TOpenTarget::Folder: return "no program is set to open folders";
        case TOpenTarget::Address: return "no program is set to open " + KindOfAddress(What);
      }
      // Reached only by a Target outside the enum, which then gets the generic reason below.
      break;
    case TOpenOutcome::Missing:
      if (Target == TOpenTarget::File) return "the file is no longer there";
      if (Target == TOpenTarget::Folder) return "it is no longer there";
      // A missing address has no text of its own and gets the generic reason.
      break;
    case TOpenOutcome::Failed:
    case TOpenOutcome::Opened: break;
  }
  return "no program could open it";
}

}  // namespace

TOpenOutcome OpenerExitOutcome(int ExitStatus) {
  switch (ExitStatus) {
    case 0: return TOpenOutcome::Opened;
    case 2: return TOpenOutcome::Missing;
    case 3: return TOpenOutcome::NoProgram;
    default: return TOpenOutcome::Failed;
  }
}

std::optional<TMessageBox> NotOpenedMessage(TOpenTarget Target, const std::string& What, TOpenOutcome Outcome) {
  if (Outcome == TOpenOutcome::Opened) return std::nullopt;
  std::string subject;
  switch (Target) {
    // What is the full path here, while the reason names only its extension.
    case TOpenTarget::File: subject = "\"" + What + "\" cannot be played"; break;
    case TOpenTarget::Folder: subject = "The folder \"" + What + "\" cannot be opened"; break;
    case TOpenTarget::Address: subject = What + " cannot be opened"; break;
  }
  // For a file "a.mkv" with NoProgram: "\"a.mkv\" cannot be played: no program is set to open .mkv
  // files."
  return TMessageBox{subject + ": " + Reason(Target, What, Outcome) + ".", std::string(kApplicationTitle),
                     TMessageIcon::Warning};
}

}  // namespace trevalo::model
