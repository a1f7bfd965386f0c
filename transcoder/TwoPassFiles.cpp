// Two-pass statistics files: their names, opening them for either pass, and
// the statistics each encoded picture adds in the first pass.
#include "transcoder/TwoPassFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>

#include "base/Exceptions.h"
#include "ffmpeg/FFmpegLoader.h"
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

// The write end of the pipe that a trial opening's child sends the encoder's
// error messages through; set in the child only, after the fork.
int gTrialLogPipe = -1;

void TrialLogToPipe(void*, int Level, const char* Fmt, va_list Args) {
  if (Level > AV_LOG_ERROR || gTrialLogPipe < 0) return;
  char line[512];
  const int length = std::vsnprintf(line, sizeof line, Fmt, Args);
  if (length > 0) (void)!write(gTrialLogPipe, line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
}

// What a child process that tried to open an encoder came to.
enum class TTrialOutcome { Opened, Refused, Crashed };

// Opens Encoder in a child process, a copy of this one, and reports how that
// went; Says receives what the encoder logged as errors there. The copy's
// memory is its own: whatever the library does to it there stays there.
TTrialOutcome TryOpenInChild(AVCodecContext& Context, const AVCodec& Encoder, std::string& Says) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return TTrialOutcome::Crashed;
  pid_t child = -1;
  {
    // No other thread of ours is inside a codec's opening while the copy is made.
    TCodecLockGuard lock;
    child = fork();
  }
  if (child == 0) {
    ::close(pipe[0]);
    gTrialLogPipe = pipe[1];
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    ff::av_log_set_callback(TrialLogToPipe);
    // The copy has only this thread: the trial makes no more of them.
    Context.thread_count = 1;
    _exit(ff::avcodec_open2(&Context, &Encoder, nullptr) >= 0 ? 0 : 1);
  }
  ::close(pipe[1]);
  if (child < 0) {
    ::close(pipe[0]);
    return TTrialOutcome::Crashed;
  }
  // An opening takes milliseconds; a child that hangs counts as a failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{pipe[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t got = read(pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    Says.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  while (!Says.empty() && (Says.back() == '\n' || Says.back() == ' ')) Says.pop_back();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return TTrialOutcome::Opened;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return TTrialOutcome::Refused;
  return TTrialOutcome::Crashed;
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

std::string DefaultPassLogPrefix(const std::vector<std::string>& InputFiles) {
  // 64-bit FNV-1a over the absolute names, each ended by a NUL.
  uint64_t digest = 0xcbf29ce484222325ull;
  for (const std::string& file : InputFiles) {
    std::error_code error;
    std::string name = std::filesystem::absolute(file, error).lexically_normal().string();
    if (error) name = file;
    for (const char c : name + '\0') digest = (digest ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return std::string(kDefaultPassLogPrefix) + "-" + hex;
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
  std::string prefix = FOptions.PassLogFilePrefix;
  if (prefix.empty()) {
    std::vector<std::string> inputs;
    for (const TInputFile& file : FSession.InputFiles()) inputs.push_back(file.FileName);
    prefix = DefaultPassLogPrefix(inputs);
  }
  for (size_t n = 0; n < FOutputStreams.size(); ++n) {
    TOutputStreamState& out = *FOutputStreams[n];
    if (!out.EncodingNeeded || FSession.OutputFiles()[out.FileIndex].JoinedTo >= 0) continue;
    if (!(out.Encoder->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) continue;
    if (folder.empty()) folder = TwoPassLogFolder();
    OpenTwoPassFile(out, TwoPassLogFileName(prefix, static_cast<int>(n), folder));
  }
}

void TTranscoder::OpenTwoPassFile(TOutputStreamState& Out, const std::string& FileName) {
  Out.TwoPass.PassLogFileName = FileName;
  // Encoders that keep their statistics themselves (x264) are told the file
  // instead of handing the text over; both passes then meet at the same name.
  void* priv = Out.Encoder->priv_data;
  const bool ownStatsFile = priv && ff::av_opt_find(priv, "stats", nullptr, 0, 0);
  if (ownStatsFile) ff::av_opt_set(priv, "stats", FileName.c_str(), 0);

  if (Out.Encoder->flags & AV_CODEC_FLAG_PASS1) {
    if (ownStatsFile) return;
    Out.TwoPass.LogFile.reset(std::fopen(FileName.c_str(), "wb"));
    if (!Out.TwoPass.LogFile)
      throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", FileName.c_str()));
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
  Out.TwoPass.StatsIn.Reset(Out.Encoder, static_cast<char*>(ff::av_malloc(contents.size())));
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

// The library's own rate control can free its state twice when it refuses a
// second pass's statistics (a bit rate too low for the logged pictures, among
// other causes no check of ours can foresee), and that brings the program
// down with every run in it. The encoder opens in a child process first; it
// opens here only when it opened there.
void TTranscoder::TryPassTwoEncoder(TOutputStreamState& Out, const AVCodec& Encoder) {
  if (!(Out.Encoder->flags & AV_CODEC_FLAG_PASS2) || !Out.Encoder->stats_in) return;
  std::string says;
  const TTrialOutcome outcome = TryOpenInChild(*Out.Encoder, Encoder, says);
  if (outcome == TTrialOutcome::Opened) return;
  if (says.empty()) says = "nothing";
  // A log the encoder cannot parse is a damaged or foreign file; a rate the
  // statistics cannot fit is the settings' fault, and said so.
  if (outcome == TTrialOutcome::Refused && says.find("bitrate") == std::string::npos)
    FailWithDump(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding. The encoder says: %s",
                        Out.TwoPass.PassLogFileName.c_str(), says.c_str()));
  FailWithDump(Format("The second pass cannot use the statistics in \"%s\" at a video bit rate of %lld bit/s: "
                      "the encoder refuses them. Choose a higher bit rate, or run the first pass again with these "
                      "settings. The encoder says: %s",
                      Out.TwoPass.PassLogFileName.c_str(), static_cast<long long>(Out.Encoder->bit_rate),
                      says.c_str()));
}

void TTranscoder::WriteTwoPassStatistics(const TTwoPass& TwoPass, const AVCodecContext& Encoder) {
  // Write errors are not checked: the second pass finds out.
  if (TwoPass.LogFile && Encoder.stats_out && *Encoder.stats_out) std::fputs(Encoder.stats_out, TwoPass.LogFile.get());
}

}  // namespace trevalo
