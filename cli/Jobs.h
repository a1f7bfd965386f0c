// The jobs of one run: the inputs of the command line or of a manifest file,
// and the share of them that this run converts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace trevalo::cli {

struct TJob {
  std::string Input;
  std::string Format;   // empty: the command line's
  std::string Quality;  // empty: the command line's
  std::string Origin;   // "FILE:LINE" for a manifest line, else empty
  std::string Error;    // why the job cannot run (a malformed line), else empty
};

// A manifest line: INPUT [FORMAT [QUALITY]], words separated by blanks; a
// word may be quoted with '...' or "..." and a backslash escapes the next
// character outside single quotes. Blank lines and lines starting with "#"
// hold no job (nullopt). A malformed line gives a job with its Error set.
std::optional<TJob> ParseManifestLine(const std::string& Line, const std::string& Origin);

// Every job of a manifest file, a UTF-8 byte-order mark skipped; relative
// input names are taken from the manifest's folder. Throws TUsageError when
// the file cannot be read.
std::vector<TJob> ReadManifest(const std::string& FileName);

// The jobs of share Shard.Index of Shard.Count: the jobs are ranked by input
// name (bytewise; manifest lines by their input, then line), and share I
// takes ranks I, I + N, I + 2N, ... Returned in their given order.
std::vector<TJob> SelectShard(const std::vector<TJob>& Jobs, const TShard& Shard);

}  // namespace trevalo::cli
