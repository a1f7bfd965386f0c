// Turns the options dialog's state, the probed source file and the output
// folder into the engine's input and output option records, and names the
// output file. The dialog's controls become a profile choice, which the
// profiles translate for every front end alike.
#pragma once

#include <string>

#include "base/OptionRecords.h"
#include "profiles/ProfileTranslation.h"
#include "ui/model/OptionsDialogState.h"

namespace trevalo::model {

using profiles::FileNameOnly;
using profiles::FolderOf;
using profiles::kPathDelimiter;
using profiles::MakeOutputFileName;
using profiles::TProbedSource;

// The profile choice the dialog's controls show. Edit texts that are not
// numbers fall back to the dialog's defaults here.
profiles::TProfileChoice ChoiceOfDialog(const TOptionsDialogState& Dialog);

TInputOptions TranslateInputOptions(const TOptionsDialogState& Dialog, const TProbedSource& Source);

// OutputFolder is the main window's folder text (ending in a delimiter) or
// empty, in which case the output goes beside the source. The "_(n)" test
// looks at the file system as it is now.
// CopyStreams: the program's setting, copy the streams that already fit.
TOutputOptions TranslateOutputOptions(const TOptionsDialogState& Dialog,
                                      const TProbedSource& Source,
                                      const std::string& OutputFolder, bool CopyStreams = true);

}  // namespace trevalo::model
