// The console front end: converts files into the program's output formats,
// lists the formats, probes files. See HelpText for the arguments.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/BatchRunner.h"
#include "cli/CommandLine.h"
#include "cli/Jobs.h"
#include "cli/MediaFacts.h"
#include "cli/ProfileArguments.h"
#include "cli/RunReport.h"
#include "ffmpeg/FFmpegApi.h"
#include "engine/FFmpegEngine.h"
#include "base/Logger.h"
#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"
#include "ui/model/SettingsModel.h"

using namespace trevalo;
using namespace trevalo::cli;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

// The output folder, made when missing and checked for writing, ending in a delimiter.
std::string PrepareOutputFolder(const std::string& Requested) {
  std::string folder = Requested.empty() ? model::DefaultOutputFolder(HomeFolder()) : Requested;
  if (folder.back() != profiles::kPathDelimiter) folder += profiles::kPathDelimiter;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw TUsageError("--output-dir " + Requested + ": cannot be made: " + error.message());
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw TUsageError("--output-dir " + folder + ": cannot be written: " + std::strerror(errno));
  return folder;
}

int ListFormats() {
  std::printf("%-11s %-40s %-26s %-22s %s\n", "NAME", "DESCRIPTION", "VIDEO CODECS", "AUDIO CODECS", "QUALITIES");
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) {
    const auto names = [](const std::vector<profiles::TCodecChoice>& Codecs) {
      std::string text;
      for (const auto& codec : Codecs) text += (text.empty() ? "" : ",") + codec.Name;
      return text;
    };
    const bool hasAuto = profile->Qualities.front().Label == profiles::kAutoText;
    const size_t numbered = profile->Qualities.size() - (hasAuto ? 1 : 0);
    const std::string qualities = (hasAuto ? "auto,1-" : "1-") + std::to_string(numbered);
    std::printf("%-11s %-40s %-26s %-22s %s\n", profile->Name.c_str(), profile->Description.c_str(),
                names(profile->VideoCodecs).c_str(), names(profile->AudioCodecs).c_str(), qualities.c_str());
  }
  return kExitDone;
}

int ShowVersion() {
  TFFmpegEngine engine;
  std::printf("trevalo-cli (Trevalo engine %s)\n", TFFmpegEngine::Version);
  if (!engine.LoadLibraries("")) {
    std::fprintf(stderr, "trevalo-cli: %s\n", engine.LastErrorMessage().c_str());
    return kExitFailed;
  }
  const auto version = [](unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
  };
  std::printf("libavcodec %s, libavformat %s, libavfilter %s, libswscale %s, libswresample %s\n",
              version(ff::avcodec_version()).c_str(), version(ff::avformat_version()).c_str(),
              version(ff::avfilter_version()).c_str(), version(ff::swscale_version()).c_str(),
              version(ff::swresample_version()).c_str());
  return kExitDone;
}

int Probe(const TCliSettings& Settings) {
  TFFmpegEngine engine;  // loads the libraries the probe reads with
  if (!engine.LoadLibraries("")) {
    std::fprintf(stderr, "trevalo-cli: %s\n", engine.LastErrorMessage().c_str());
    return kExitFailed;
  }
  std::string text;
  if (!DescribeMedia(Settings.ProbeFile, Settings.Json, text)) {
    std::fprintf(stderr, "trevalo-cli: %s: cannot be opened: %s\n", Settings.ProbeFile.c_str(), text.c_str());
    return kExitFailed;
  }
  std::fputs(text.c_str(), stdout);
  return kExitDone;
}

TLogLevel LogLevelOf(const TCliSettings& Settings) {
  // By default only what ends the program: a failed file's reason is told with
  // its name anyway.
  if (Settings.LogLevel.empty()) return Settings.Quiet ? llQuiet : Settings.Verbose ? llInfo : llFatal;
  static const char* const kNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
  for (int level = 0; level < 8; ++level)
    if (Settings.LogLevel == kNames[level]) return static_cast<TLogLevel>(level);
  throw TUsageError("--log-level " + Settings.LogLevel + ": not one of quiet, panic, fatal, error, warning, info, verbose, debug");
}

TReportStyle ReportStyleOf(const TCliSettings& Settings) {
  if (Settings.Json) return TReportStyle::Json;
  if (Settings.Quiet) return TReportStyle::Quiet;
  return isatty(fileno(stdout)) ? TReportStyle::Terminal : TReportStyle::Plain;
}

std::vector<TJob> CollectJobs(const TCliSettings& Settings) {
  std::vector<TJob> jobs;
  if (!Settings.Manifest.empty()) jobs = ReadManifest(Settings.Manifest);
  for (const std::string& input : Settings.Inputs) jobs.push_back({input, "", "", "", ""});
  if (jobs.empty()) throw TUsageError("no input files (give FILE... or --manifest FILE)");
  if (Settings.Shard) jobs = SelectShard(jobs, *Settings.Shard);
  return jobs;
}

int Convert(const TCliSettings& Settings, const sigset_t& StopSignals) {
  // Checked once for the whole run: a wrong format or value is a usage error.
  MakeChoice(Settings.Choice);
  const TLogLevel logLevel = LogLevelOf(Settings);
  TBatchSettings batch;
  batch.Choice = Settings.Choice;
  batch.OutputFolder = PrepareOutputFolder(Settings.OutputDir);
  batch.Overwrite = Settings.Overwrite;
  batch.SkipExisting = Settings.SkipExisting;
  batch.StopSignals = StopSignals;
  const std::vector<TJob> jobs = CollectJobs(Settings);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  batch.Jobs = std::min(Settings.Jobs > 0 ? Settings.Jobs : cores, std::max(1, static_cast<int>(jobs.size())));

  const std::unique_ptr<TRunReport> report = MakeRunReport(ReportStyleOf(Settings), static_cast<int>(jobs.size()), stdout, stderr);
  TFFLogger logger;
  logger.SetLogLevel(logLevel);
  // Worker lines reach the main thread, which writes every line of the program.
  logger.SetOnLog([&](const void*, uint32_t, TLogLevel Level, const std::string& Text) {
    // The engine's status lines come at the verbose level whatever the
    // level; here they show only when that level is asked for.
    if (logLevel == llQuiet || Level > logLevel || Text.empty()) return;
    static const char* const kNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    report->Note(std::string(kNames[std::clamp(static_cast<int>(Level), 0, 7)]) + ": " + Text);
  });
  const bool allGood = RunBatch(batch, jobs, *report);
  report->Finish();
  logger.SetOnLog(nullptr);
  return allGood ? kExitDone : kExitFailed;
}

// Stop signals are blocked before any thread exists, so every worker inherits
// the mask and the main thread takes them between its waits.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "trevalo-cli";
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    const TCliSettings settings = ParseCommandLine(arguments);
    switch (settings.Action) {
      case TAction::Help: std::fputs(HelpText(program).c_str(), stdout); return kExitDone;
      case TAction::Version: return ShowVersion();
      case TAction::ListFormats: return ListFormats();
      case TAction::Probe: return Probe(settings);
      case TAction::Convert: break;
    }
    if (arguments.empty()) {
      std::fputs(HelpText(program).c_str(), stdout);
      return kExitDone;
    }
    const sigset_t stopSignals = BlockStopSignals();
    return Convert(settings, stopSignals);
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.what(), program.c_str());
    return kExitUsage;
  } catch (const TChoiceError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --list-formats'.\n", program.c_str(), error.what(), program.c_str());
    return kExitUsage;
  }
}
