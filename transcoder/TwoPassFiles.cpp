// Two-pass statistics files: their names, opening them for either pass, and
// the statistics each encoded picture adds in the first pass.
#include "transcoder/TwoPassFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Exceptions.h"
#include "base/FileContents.h"
#include "transcoder/Transcoder.h"

namespace trevalo {
namespace {

constexpr size_t kMaxLogFileNameLength = 1023;

// The bits a second pass of the library's own rate control cannot do without:
// the motion and side information of every picture in a first-pass log. -1
// when the text is not such a log.
double ConstantBits(const std::vector<uint8_t>& Log, int& Pictures) {
  double bits = 0;
  Pictures = 0;
  const std::string text(Log.begin(), Log.end());
  for (size_t at = text.find("in:"); at != std::string::npos; at = text.find("in:", at + 1)) {
    int mv = 0, misc = 0;
    const size_t end = text.find(';', at);
    const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t mvAt = entry.find(" mv:"), miscAt = entry.find(" misc:");
    if (mvAt == std::string::npos || miscAt == std::string::npos ||
        std::sscanf(entry.c_str() + mvAt, " mv:%d", &mv) != 1 || std::sscanf(entry.c_str() + miscAt, " misc:%d", &misc) != 1)
      return -1;
    bits += static_cast<double>(mv) + misc;
    ++Pictures;
  }
  return Pictures > 0 ? bits : -1;
}

}  // namespace

std::string TwoPassLogFileName(const std::string& Prefix, int Position, const std::string& Folder) {
  std::string name = (Prefix.empty() ? std::string(kDefaultPassLogPrefix) : Prefix) + "-" +
                     std::to_string(Position) + ".log";
  if (name.find('/') == std::string::npos && !Folder.empty())
    name = (std::filesystem::path(Folder) / name).string();
  if (name.size() > kMaxLogFileNameLength) name.resize(kMaxLogFileNameLength);
  return name;
}

std::string TwoPassLogFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "trevalo-passlogs";
  if (error) return {};
  std::filesystem::create_directories(folder, error);
  return error ? std::string() : folder.string();
}

void TTranscoder::OpenTwoPassFiles() {
  std::string folder;
  for (size_t n = 0; n < FOutputStreams.size(); ++n) {
    TOutputStreamState& out = *FOutputStreams[n];
    if (!out.EncodingNeeded || FSession.OutputFiles()[out.FileIndex].JoinedTo >= 0) continue;
    if (!(out.Encoder->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) continue;
    if (folder.empty()) folder = TwoPassLogFolder();
    OpenTwoPassFile(out, TwoPassLogFileName(FOptions.PassLogFilePrefix, static_cast<int>(n), folder));
  }
}

void TTranscoder::OpenTwoPassFile(TOutputStreamState& Out, const std::string& FileName) {
  Out.PassLogFileName = FileName;
  // Encoders that keep their statistics themselves (x264) are told the file
  // instead of handing the text over; both passes then meet at the same name.
  void* priv = Out.Encoder->priv_data;
  const bool ownStatsFile = priv && ff::av_opt_find(priv, "stats", nullptr, 0, 0);
  if (ownStatsFile) ff::av_opt_set(priv, "stats", FileName.c_str(), 0);

  if (Out.Encoder->flags & AV_CODEC_FLAG_PASS1) {
    if (ownStatsFile) return;
    Out.LogFile.reset(std::fopen(FileName.c_str(), "wb"));
    if (!Out.LogFile) throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", FileName.c_str()));
    return;
  }
  std::vector<uint8_t> contents;
  const int result = ReadFileToMemory(FileName, contents);
  if (result == -12)
    throw FFmpegException(
        Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", FileName.c_str()));
  if (result != 0)
    throw FFmpegException(
        Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", FileName.c_str()));
  if (!ownStatsFile) CheckPassTwoBitRate(Out, contents, FileName);
  // The library reads the text from a block of its own allocator; the buffer's last byte is its NUL.
  Out.StatsIn.Reset(Out.Encoder, static_cast<char*>(ff::av_malloc(contents.size())));
  if (!Out.Encoder->stats_in)
    throw FFmpegException(
        Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", FileName.c_str()));
  std::copy(contents.begin(), contents.end(), Out.Encoder->stats_in);
}

// A bit rate below what the logged pictures need makes the library's rate
// control refuse the encoder, and this library version then frees its state
// twice and brings the program down: the run is refused before that.
void TTranscoder::CheckPassTwoBitRate(const TOutputStreamState& Out, const std::vector<uint8_t>& Log,
                                      const std::string& FileName) const {
  int pictures = 0;
  const double needed = ConstantBits(Log, pictures);
  const AVRational base = Out.Encoder->time_base;
  if (needed < 0 || Out.Encoder->bit_rate <= 0 || base.num <= 0 || base.den <= 0) return;
  const double available = static_cast<double>(Out.Encoder->bit_rate) * pictures * av_q2d(base);
  if (available < needed)
    throw FFmpegException(Format("The video bit rate of %lld bit/s is too low for the pictures logged in \"%s\": "
                                 "pass-2 encoding needs at least %.0f bit/s",
                                 static_cast<long long>(Out.Encoder->bit_rate), FileName.c_str(),
                                 needed / (pictures * av_q2d(base))));
}

void TTranscoder::WriteTwoPassStatistics(const TOutputStreamState& Out) {
  // Write errors are not checked: the second pass finds out.
  if (Out.LogFile && Out.Encoder->stats_out && *Out.Encoder->stats_out)
    std::fputs(Out.Encoder->stats_out, Out.LogFile.get());
}

}  // namespace trevalo
