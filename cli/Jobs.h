// The jobs of one run: the inputs of the command line or of a manifest file,
// and the share of them that this run converts.
#pragma once

#include <istream>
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

// Every job of the manifest lines read from In, a UTF-8 byte-order mark
// skipped, each job's Origin "Name:LINE"; a relative input name is taken
// from Folder (as it is when Folder is empty). Throws TUsageError when
// reading fails.
std::vector<TJob> ParseManifest(std::istream& In, const std::string& Name, const std::string& Folder);

// The folder whose files the relative names of a manifest name: a regular
// file's own folder, wherever the program runs (for /dev/stdin or /dev/fd/N
// standing for a regular file, the folder of that file); empty, the working
// folder, for standard input ("-"), a pipe (bash's <(...)) or a terminal.
std::string ManifestFolder(const std::string& FileName);

// Every job of a manifest file, or of standard input for "-", with relative
// names taken from ManifestFolder. Throws TUsageError when the file cannot be
// read.
std::vector<TJob> ReadManifest(const std::string& FileName);

// The jobs of share Shard.Index of Shard.Count: the jobs are ranked by input
// name (bytewise; manifest lines by their input, then line), and share I
// takes ranks I, I + N, I + 2N, ... Returned in their given order.
std::vector<TJob> SelectShard(const std::vector<TJob>& Jobs, const TShard& Shard);

}  // namespace trevalo::cli
