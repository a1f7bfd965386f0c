// Turns the options dialog's state, the probed source file and the output
// folder into the engine's input and output option records, and names the
// output file.
#pragma once

#include <cstdint>
#include <string>

#include "base/OptionRecords.h"
#include "ui/model/OptionsDialogState.h"

namespace trevalo::model {

// What the probe reports about the file being translated.
struct TProbedSource {
  std::string FileName;       // full name of the source
  std::string FormatName;     // format the probe was opened with (empty: detected)
  int VideoBitRate = -1;      // bit/s of the first video stream, -1 without one
  int AudioBitRate = -1;      // bit/s of the first audio stream, -1 without one
  int64_t Duration = -1;      // microseconds, -1 when unknown
  int64_t FileSize = -1;      // bytes
};

TInputOptions TranslateInputOptions(const TOptionsDialogState& Dialog, const TProbedSource& Source);

// OutputFolder is the main window's folder text (ending in a delimiter) or
// empty, in which case the output goes beside the source. The "_(n)" test
// looks at the file system as it is now.
TOutputOptions TranslateOutputOptions(const TOptionsDialogState& Dialog,
                                      const TProbedSource& Source,
                                      const std::string& OutputFolder);

// The output name: folder (or the source's own folder) + source name without
// its last extension + FinalExt; when that file exists and Overwrite is off,
// the first free "_(n)" variant.
std::string MakeOutputFileName(const std::string& SourceFileName, const std::string& OutputFolder,
                               const std::string& FinalExt, bool Overwrite);

#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// The part after the last delimiter, and the part up to and including it.
std::string FileNameOnly(const std::string& Path);
std::string FolderOf(const std::string& Path);

}  // namespace trevalo::model
