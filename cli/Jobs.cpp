// Manifest lines and shares of a batch.
#include "cli/Jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <tuple>

namespace trevalo::cli {
namespace {

constexpr std::string_view kUtf8Bom = "\xef\xbb\xbf";
// How the lines of a manifest read from standard input are named ("standard input:3").
constexpr char kStandardInputName[] = "standard input";

// A name that stands for an open descriptor of the process (bash's <(...)
// gives /dev/fd/63), not for a file of its own folder.
bool IsDescriptorName(const std::string& FileName) {
  const std::string name = std::filesystem::path(FileName).lexically_normal().string();
  return name == "/dev/stdin" || name.rfind("/dev/fd/", 0) == 0 || name.rfind("/proc/self/fd/", 0) == 0 ||
         name.rfind("/proc/thread-self/fd/", 0) == 0;
}

// A relative name of a manifest names a file next to the manifest, wherever
// the program runs; absolute names and network addresses stay as they are.
std::string ResolveAgainst(const std::string& Folder, const std::string& Input) {
  if (Folder.empty() || Input.front() == '/' || Input.find("://") != std::string::npos) return Input;
  return Folder + "/" + Input;
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

// Splits a line into shell-like words; nullopt with Error set when a quote is
// left open or the line ends in a lone backslash.
std::optional<std::vector<std::string>> SplitWords(const std::string& Line, std::string& Error) {
  const auto fail = [&](const char* Reason) {
    Error = Reason;
    return std::nullopt;
  };
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < Line.size() && IsBlank(Line[i])) ++i;
    if (i >= Line.size()) return words;
    std::string word;
    while (i < Line.size() && !IsBlank(Line[i])) {
      const char c = Line[i++];
      if (c == '\'') {
        const size_t close = Line.find('\'', i);
        if (close == std::string::npos) return fail("a single quote is not closed");
        word += Line.substr(i, close - i);
        i = close + 1;
      } else if (c == '"') {
        for (;;) {
          if (i >= Line.size()) return fail("a double quote is not closed");
          const char d = Line[i++];
          if (d == '"') break;
          if (d == '\\' && i < Line.size()) word += Line[i++];
          else word += d;
        }
      } else if (c == '\\') {
        if (i >= Line.size()) return fail("the line ends in a backslash");
        word += Line[i++];
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
}

}  // namespace

std::optional<TJob> ParseManifestLine(const std::string& Line, const std::string& Origin) {
  const size_t first = Line.find_first_not_of(" \t\r\v\f");
  if (first == std::string::npos || Line[first] == '#') return std::nullopt;
  TJob job;
  job.Origin = Origin;
  std::string error;
  const auto words = SplitWords(Line, error);
  if (!words) {
    job.Input = Line;
    job.Error = error;
    return job;
  }
  if (words->size() > 3 || words->front().empty()) {
    job.Input = Line;
    job.Error = words->size() > 3 ? "more than INPUT, FORMAT and QUALITY on one line" : "the input name is empty";
    return job;
  }
  job.Input = (*words)[0];
  if (words->size() > 1) job.Format = (*words)[1];
  if (words->size() > 2) job.Quality = (*words)[2];
  return job;
}

std::vector<TJob> ParseManifest(std::istream& In, const std::string& Name, const std::string& Folder) {
  std::vector<TJob> jobs;
  std::string line;
  for (int number = 1; std::getline(In, line); ++number) {
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    if (number == 1 && line.rfind(kUtf8Bom, 0) == 0) line.erase(0, kUtf8Bom.size());
    auto job = ParseManifestLine(line, Name + ":" + std::to_string(number));
    if (!job) continue;
    if (job->Error.empty()) job->Input = ResolveAgainst(Folder, job->Input);
    jobs.push_back(std::move(*job));
  }
  if (In.bad()) throw TUsageError("--manifest " + Name + ": reading failed");
  return jobs;
}

std::string ManifestFolder(const std::string& FileName) {
  if (FileName == "-") return "";
  struct stat info {};
  if (::stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  if (!IsDescriptorName(FileName)) return std::filesystem::path(FileName).parent_path().string();
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(FileName, error);
  return error ? "" : file.parent_path().string();
}

std::vector<TJob> ReadManifest(const std::string& FileName) {
  if (FileName == "-") return ParseManifest(std::cin, kStandardInputName, "");
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw TUsageError("--manifest " + FileName + ": cannot be read: " + std::strerror(errno));
  return ParseManifest(in, FileName, ManifestFolder(FileName));
}

std::vector<TJob> SelectShard(const std::vector<TJob>& Jobs, const TShard& Shard) {
  // Ranked by name so that every machine, whatever order its shell or file
  // system lists the inputs in, computes the same shares.
  std::vector<size_t> ranks(Jobs.size());
  std::iota(ranks.begin(), ranks.end(), size_t{0});
  std::stable_sort(ranks.begin(), ranks.end(), [&](size_t A, size_t B) {
    return std::tie(Jobs[A].Input, Jobs[A].Format, Jobs[A].Quality) <
           std::tie(Jobs[B].Input, Jobs[B].Format, Jobs[B].Quality);
  });
  std::vector<bool> selected(Jobs.size(), false);
  for (size_t rank = static_cast<size_t>(Shard.Index); rank < ranks.size(); rank += static_cast<size_t>(Shard.Count))
    selected[ranks[rank]] = true;
  std::vector<TJob> share;
  for (size_t i = 0; i < Jobs.size(); ++i)
    if (selected[i]) share.push_back(Jobs[i]);
  return share;
}

}  // namespace trevalo::cli
