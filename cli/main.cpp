// The console front end: converts files into the program's output formats,
// lists the formats, probes files. See HelpText for the arguments.
#include <langinfo.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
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
#include "cli/FormatListing.h"
#include "cli/Jobs.h"
#include "cli/MediaFacts.h"
#include "cli/ProfileArguments.h"
#include "cli/RunReport.h"
#include "engine/EngineFacts.h"
#include "engine/FFmpegEngine.h"
#include "base/Logger.h"
#include "base/Text.h"
#include "base/UserFolders.h"
#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"

using namespace trevalo;
using namespace trevalo::cli;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBySignal = 128;  // + the signal's number, as shells report it

bool EndsWith(const std::string& Text, const std::string& End) {
  if (End.empty() || Text.size() < End.size()) return false;
  return EqualsIgnoringCase(std::string_view(Text).substr(Text.size() - End.size()), End);
}

// Where the outputs go: one named file, or names made in a folder.
struct TOutputTarget {
  std::string Folder;  // ends in a delimiter
  std::string File;    // empty: named in the folder
};

// The extension the chosen format gives its outputs (".avi", "_psp.mp4").
std::string ExtensionOf(const TChoiceTexts& Texts) {
  profiles::TProbedSource none;
  none.FileName = "x";
  return profiles::TranslateOutputOptions(MakeChoice(Texts), none, "/").FileExt;
}

// The extension of Path when it is one that some output format writes
// (".mp4"), else empty.
std::string MediaExtensionOf(const std::string& Path) {
  const std::string leaf = std::filesystem::path(Path).filename().string();
  const size_t dot = leaf.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string ext = LowerCase(leaf.substr(dot));
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) {
    const std::string written = profiles::FinalExtension(*profile);
    if (LowerCase(written.substr(written.find_last_of('.'))) == ext) return ext;
  }
  return "";
}

// -o names the output file when one FILE is given and the name ends in the
// format's extension (as with the ffmpeg tool); otherwise it is a folder.
// Checked before anything is made.
TOutputTarget OutputTargetOf(const TCliSettings& Settings) {
  if (!Settings.Output) return {DefaultOutputFolder(UserVideosFolder()), ""};
  std::string path = *Settings.Output;
  const std::string ext = ExtensionOf(Settings.Choice);
  const std::string bareExt = ext.substr(ext.find_last_of('.'));
  const bool namesFile = (EndsWith(path, ext) || EndsWith(path, bareExt)) && !std::filesystem::is_directory(path);
  if (!namesFile) {
    // A name in another format's extension is a file name given with the
    // wrong format (or none), not a folder to make.
    if (const std::string other = MediaExtensionOf(path); !other.empty() && !std::filesystem::is_directory(path))
      throw TUsageError("--output " + path + ": names a " + other + " file, but the format " + Settings.Choice.Format +
                        " writes " + bareExt + " (give a name ending in " + bareExt +
                        ", the format of " + other + " with -f, or a folder)");
    if (path.back() != profiles::kPathDelimiter) path += profiles::kPathDelimiter;
    return {path, ""};
  }
  if (Settings.Inputs.size() != 1 || !Settings.Manifest.empty())
    throw TUsageError("--output " + path + ": names one output file, but more than one FILE is given (give a folder)");
  if (profiles::FileExists(path) && !Settings.Overwrite && !Settings.SkipExisting)
    throw TUsageError("--output " + path + ": the file exists (--overwrite replaces it)");
  std::string folder = std::filesystem::path(path).parent_path().string();
  return {(folder.empty() ? "." : folder) + profiles::kPathDelimiter, path};
}

// The output folder made when missing and checked for writing: the first
// thing a run writes.
void PrepareOutputFolder(const std::string& Folder) {
  std::error_code error;
  std::filesystem::create_directories(Folder, error);
  if (error) throw TUsageError("--output " + Folder + ": cannot be made: " + error.message());
  if (access(Folder.c_str(), W_OK | X_OK) != 0)
    throw TUsageError("--output " + Folder + ": cannot be written: " + std::strerror(errno));
}

bool LoadLibraries(TFFmpegEngine& Engine) {
  if (Engine.LoadLibraries("")) return true;
  std::fprintf(stderr, "trevalo-cli: %s\n", Engine.LastErrorMessage().c_str());
  return false;
}

int ShowVersion() {
  TFFmpegEngine engine;
  std::printf("trevalo-cli (Trevalo engine %s)\n", TFFmpegEngine::Version);
  if (!LoadLibraries(engine)) return kExitFailed;
  std::printf("%s\n", LibraryVersions().c_str());
  return kExitDone;
}

// The formats with the encoders that the loaded libraries really give.
int ListFormats(const TCliSettings& Settings) {
  TFFmpegEngine engine;
  if (!LoadLibraries(engine)) return kExitFailed;
  std::fputs(FormatListing(Settings.Json).c_str(), stdout);
  return kExitDone;
}

// One record per file; a file that cannot be opened gets an error record
// (with --json) or a line on standard error, and the status 1.
int Probe(const TCliSettings& Settings) {
  TFFmpegEngine engine;  // loads the libraries the probe reads with
  if (!LoadLibraries(engine)) return kExitFailed;
  int status = kExitDone;
  for (size_t i = 0; i < Settings.Inputs.size(); ++i) {
    const std::string& file = Settings.Inputs[i];
    std::string text;
    const bool opened = DescribeMedia(file, Settings.Json, text);
    if (!opened) {
      status = kExitFailed;
      std::fprintf(stderr, "trevalo-cli: %s: cannot be opened: %s\n", LineSafe(file).c_str(), text.c_str());
      if (!Settings.Json) continue;
      text = "{\"file\":" + JsonString(file) + ",\"error\":" + JsonString("cannot be opened: " + text) + "}\n";
    }
    if (i > 0 && !Settings.Json) std::fputs("\n", stdout);
    std::fputs(text.c_str(), stdout);
  }
  return status;
}

TLogLevel LogLevelOf(const TCliSettings& Settings) {
  // By default only what ends the program: a failed file's reason is told with
  // its name anyway.
  if (Settings.LogLevel.empty()) return Settings.Quiet ? llQuiet : Settings.Verbose ? llInfo : llFatal;
  std::string names;
  for (size_t level = 0; level < kLogLevelNames.size(); ++level) {
    if (Settings.LogLevel == kLogLevelNames[level]) return static_cast<TLogLevel>(level);
    names += (level ? ", " : "") + std::string(kLogLevelNames[level]);
  }
  throw TUsageError("--log-level " + Settings.LogLevel + ": not one of " + names);
}

TReportSetup ReportSetupOf(const TCliSettings& Settings, int FileCount) {
  TReportSetup setup;
  setup.FileCount = FileCount;
  setup.ErrorsOnly = Settings.Quiet;
  setup.DryRun = Settings.DryRun;
  // A terminal that knows no cursor movement says so by its name; without a
  // name nothing is known of it.
  const char* terminal = std::getenv("TERM");
  setup.CursorMoves = terminal && *terminal && std::strcmp(terminal, "dumb") != 0;
  const bool outIsTerminal = isatty(fileno(stdout));
  const bool errIsTerminal = isatty(fileno(stderr));
  if (Settings.Json) setup.Events = TEventStyle::Json;
  else if (Settings.Quiet && !Settings.DryRun) setup.Events = TEventStyle::None;
  else if (outIsTerminal && errIsTerminal) setup.Events = TEventStyle::Finished;
  else setup.Events = TEventStyle::Plain;
  if (!Settings.Quiet && !Settings.DryRun)
    setup.Progress = errIsTerminal ? TProgressStyle::Bars : Settings.Progress ? TProgressStyle::Lines : TProgressStyle::None;
  return setup;
}

std::vector<TJob> CollectJobs(const TCliSettings& Settings) {
  std::vector<TJob> jobs;
  if (!Settings.Manifest.empty()) jobs = ReadManifest(Settings.Manifest);
  for (const std::string& input : Settings.Inputs) {
    if (input == "-") throw TUsageError("-: reading standard input is not supported (give a file name)");
    jobs.push_back({input, "", "", "", ""});
  }
  if (jobs.empty()) throw TUsageError("no input files (give FILE... or --manifest FILE)");
  if (Settings.Shard) jobs = SelectShard(jobs, *Settings.Shard);
  return jobs;
}

// The cores this process may use: its affinity mask (taskset), capped by the
// CPU quota of its control group (a container's CPU limit), at least one.
int UsableCores() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = std::max(1, CPU_COUNT(&allowed));
  // cgroup v2 writes "max 100000" or "QUOTA PERIOD"; v1 keeps them in two files.
  long long quota = -1, period = 0;
  std::string limit;
  if (std::ifstream v2("/sys/fs/cgroup/cpu.max"); v2 >> limit >> period) {
    if (limit != "max") quota = std::atoll(limit.c_str());
  } else if (std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"), p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
             !(q >> quota && p >> period)) {
    quota = -1;
  }
  if (quota > 0 && period > 0) cores = std::min(cores, static_cast<int>(std::max(1LL, (quota + period - 1) / period)));
  return cores;
}

// A value that an engine option cannot take is one usage error before any
// file starts, not a failure of every file. Names that no option knows stay
// warnings of each file, as the engine reports them.
void CheckEngineOptions(const std::vector<std::string>& Texts) {
  if (Texts.empty()) return;
  TFFmpegEngine engine;  // loads the libraries whose options are checked
  if (!engine.LoadLibraries("")) return;  // the run tells it for every file
  for (const std::string& text : Texts)
    if (const std::string refusal = RefusedEngineOption(text); !refusal.empty())
      throw TUsageError("--engine-options " + LineSafe(refusal) + " (see --engine-options help)");
}

int Convert(const TCliSettings& Settings, const sigset_t& StopSignals, int& StopSignal) {
  // Everything that can be a usage error is checked before anything is made.
  MakeChoice(Settings.Choice);
  TBatchSettings batch;
  batch.LogLevel = LogLevelOf(Settings);
  // The process's logger, before anything of the engine logs.
  TFFLogger logger;
  logger.SetLogLevel(batch.LogLevel);
  const std::vector<TJob> jobs = CollectJobs(Settings);
  const TOutputTarget target = OutputTargetOf(Settings);
  CheckEngineOptions(Settings.Choice.EngineOptions);
  // A share that holds no file makes nothing: it only sums up.
  if (!Settings.DryRun && !jobs.empty()) PrepareOutputFolder(target.Folder);
  batch.Choice = Settings.Choice;
  batch.OutputFolder = target.Folder;
  batch.OutputFile = target.File;
  batch.DryRun = Settings.DryRun;
  batch.Overwrite = Settings.Overwrite;
  batch.SkipExisting = Settings.SkipExisting;
  batch.StopSignals = StopSignals;
  const int cores = UsableCores();
  batch.Jobs = std::min(Settings.Jobs > 0 ? Settings.Jobs : cores, std::max(1, static_cast<int>(jobs.size())));

  const std::unique_ptr<TRunReport> report = MakeRunReport(ReportSetupOf(Settings, static_cast<int>(jobs.size())));
  const TBatchResult result = RunBatch(batch, jobs, *report);
  report->Finish();
  StopSignal = result.StopSignal;
  if (result.StopSignal) return kExitBySignal + result.StopSignal;
  return result.AllGood ? kExitDone : kExitFailed;
}

// Stop signals are blocked before any thread exists, so every worker inherits
// the mask and the main thread takes them between its waits. A closed pipe on
// standard output stops the run like a hang-up or a termination.
// A signal that the parent set to be ignored stays ignored: nohup's SIGHUP,
// the SIGINT of a job that a non-interactive shell started with "&".
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Ends the process by Signal with its default action, after the run has
// cleaned up: a shell stops a loop only when its child died by the signal.
[[noreturn]] void DieBy(int Signal) {
  std::signal(Signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, Signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(Signal);
  std::_Exit(kExitBySignal + Signal);  // not reached: the default action ends the process
}

// Terminal columns of names are counted in UTF-8 whatever the locale says.
void UseUtf8Characters() {
  if (!std::setlocale(LC_CTYPE, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

int Run(const std::vector<std::string>& Arguments, int& StopSignal) {
  const std::string program = "trevalo-cli";
  try {
    if (Arguments.empty()) {
      std::fputs(ShortUsage(program).c_str(), stderr);
      return kExitUsage;
    }
    const TCliSettings settings = ParseCommandLine(Arguments);
    switch (settings.Action) {
      case TAction::Help: std::fputs(HelpText(program).c_str(), stdout); return kExitDone;
      case TAction::Version: return ShowVersion();
      case TAction::ListFormats: return ListFormats(settings);
      case TAction::ListEngineOptions: std::fputs(EngineOptionListing().c_str(), stdout); return kExitDone;
      case TAction::Probe: return Probe(settings);
      case TAction::Convert: break;
    }
    const sigset_t stopSignals = BlockStopSignals();
    return Convert(settings, stopSignals, StopSignal);
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.what(), program.c_str());
    return kExitUsage;
  } catch (const TChoiceError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --list-formats'.\n", program.c_str(), error.what(), program.c_str());
    return kExitUsage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Characters();
  int stopSignal = 0;
  int status = Run(std::vector<std::string>(argv + 1, argv + argc), stopSignal);
  if (stopSignal) {
    std::fflush(stdout);
    DieBy(stopSignal);
  }
  // What could not be written is a failure, even when the rest went well.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "trevalo-cli: standard output: %s\n", std::strerror(errno ? errno : EIO));
    if (status == kExitDone) status = kExitFailed;
  }
  return status;
}
