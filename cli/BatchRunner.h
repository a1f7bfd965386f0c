// Converts the jobs of one run with the engine: checks each job's choice,
// probes its input, names its output, and runs the tasks N at once, telling
// the report of every file event. Runs in the main thread, which serves the
// engine's main-thread calls while it waits.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Jobs.h"
#include "cli/RunReport.h"

namespace trevalo::cli {

struct TBatchSettings {
  TChoiceTexts Choice;
  std::string OutputFolder;  // ends in a delimiter
  bool Overwrite = false;
  bool SkipExisting = false;
  int Jobs = 1;  // files converted at once
  // Signals that stop the run (blocked in every thread, taken by the main one).
  sigset_t StopSignals;
};

// Returns whether every job converted or was skipped.
bool RunBatch(const TBatchSettings& Settings, const std::vector<TJob>& Jobs, TRunReport& Report);

}  // namespace trevalo::cli
