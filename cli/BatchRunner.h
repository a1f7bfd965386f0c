// Converts the jobs of one run with the engine: checks each job's choice,
// probes its input, names its output, and runs the tasks N at once, telling
// the report of every file event. Runs in the main thread, which delivers the
// engine's notices while it waits.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Jobs.h"
#include "cli/RunReport.h"
#include "base/Logger.h"

namespace trevalo::cli {

struct TBatchSettings {
  TChoiceTexts Choice;
  std::string OutputFolder;  // ends in a delimiter
  std::string OutputFile;    // the one output's name, given with -o; empty: named in the folder
  bool DryRun = false;       // name the outputs, convert nothing
  TLogLevel LogLevel = llFatal;  // engine lines shown on standard error
  bool Overwrite = false;
  bool SkipExisting = false;
  int Jobs = 1;  // files converted at once
  // Signals that stop the run (blocked in every thread, taken by the main one).
  sigset_t StopSignals;
};

struct TBatchResult {
  bool AllGood = true;  // every job converted or was skipped (or, in a dry run, could be)
  int StopSignal = 0;   // the signal that stopped the run, 0 for none
};

// Needs the process's logger: engine lines reach the report with their file's name.
TBatchResult RunBatch(const TBatchSettings& Settings, const std::vector<TJob>& Jobs, TRunReport& Report);

}  // namespace trevalo::cli
