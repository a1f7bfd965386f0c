// End-to-end tests of the console program: it runs as a user runs it, and
// ffprobe checks what it wrote.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "JsonReader.h"
#include "common/FlvDamage.h"
#include "common/TempFolder.h"
#include "common/TestSupport.h"

namespace trevalo::test {
namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string Quoted(const std::string& Text) {
  std::string quoted = "'";
  for (const char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int ExitStatus(int SystemResult) { return WIFEXITED(SystemResult) ? WEXITSTATUS(SystemResult) : -1; }

// Runs the program with Arguments; standard output and error go to files.
TRun RunCli(const TTempFolder& Scratch, const std::vector<std::string>& Arguments) {
  std::string command = Quoted(TREVALO_CLI);
  for (const std::string& argument : Arguments) command += " " + Quoted(argument);
  const std::string out = Scratch.File("stdout.txt");
  const std::string err = Scratch.File("stderr.txt");
  TRun run;
  run.Status = ExitStatus(std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null").c_str()));
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::stringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<TJson> JsonEvents(const TRun& Run) {
  std::vector<TJson> events;
  for (const std::string& line : Lines(Run.Out)) events.push_back(TJsonReader::Parse(line));
  return events;
}

// The end event of every file, by file number; fails when a file ends twice
// or has an event after its end.
std::map<int, TJson> EndEvents(const std::vector<TJson>& Events) {
  std::map<int, TJson> ends;
  for (const TJson& event : Events) {
    const int file = static_cast<int>(event["file"].Value);
    EXPECT_EQ(ends.count(file), 0u) << "file " << file << " has an event after its end";
    if (event["event"].Text == "end") ends[file] = event;
  }
  return ends;
}

TJson FfProbe(const std::string& FileName) {
  const std::string json = FileName + ".probe.json";
  const std::string command = "ffprobe -v error -print_format json -show_format -show_streams " + Quoted(FileName) +
                              " >" + Quoted(json);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffprobe cannot read " + FileName);
  const TJson result = TJsonReader::Parse(ReadFile(json));
  std::filesystem::remove(json);
  return result;
}

const TJson* StreamOf(const TJson& Probe, const std::string& Type) {
  for (const TJson& stream : Probe["streams"].Items)
    if (stream["codec_type"].Text == Type) return &stream;
  return nullptr;
}

double RateOf(const std::string& Fraction) {
  const size_t slash = Fraction.find('/');
  const double den = std::stod(Fraction.substr(slash + 1));
  return den == 0 ? 0 : std::stod(Fraction.substr(0, slash)) / den;
}

// What each profile promises for the 320x240, 25 fps, 44.1 kHz fixture: the
// container (a name ffprobe lists), codecs ("" for none), size and rate.
struct TFormatCase {
  const char* Name;
  const char* Container;
  const char* VideoCodec;
  int Width, Height;
  double Rate;
  const char* AudioCodec;
  int SampleRate;
};

// "Auto" frame rates keep the fixture's 25 fps.
const TFormatCase kFormatCases[] = {
    {"avi", "avi", "mpeg4", 320, 240, 25, "mp3", 44100},
    {"avi-divx", "avi", "mpeg4", 320, 240, 25, "mp3", 44100},
    {"avi-xvid", "avi", "mpeg4", 320, 240, 25, "mp3", 44100},
    {"mpeg1", "mpeg", "mpeg1video", 320, 240, 25, "mp2", 44100},
    {"mpeg2", "mpeg", "mpeg2video", 320, 240, 25, "mp2", 44100},
    {"m1v", "mpegvideo", "mpeg1video", 320, 240, 25, "", 0},
    {"m2v", "mpegvideo", "mpeg2video", 320, 240, 25, "", 0},
    {"vcd", "mpeg", "mpeg1video", 352, 288, 25, "mp2", 44100},
    {"svcd", "mpeg", "mpeg2video", 480, 576, 25, "mp2", 44100},
    {"dvd", "mpeg", "mpeg2video", 720, 576, 25, "ac3", 48000},
    {"wmv", "asf", "wmv2", 320, 240, 25, "wmav2", 44100},
    {"mov", "mov", "h264", 320, 240, 25, "aac", 44100},
    {"ipod", "mp4", "mpeg4", 320, 200, 23.976, "aac", 44100},
    {"ipod-640", "mp4", "mpeg4", 640, 480, 23.976, "aac", 44100},
    {"ipod-h264", "mp4", "h264", 320, 240, 23.976, "aac", 44100},
    {"ipod-nano", "mp4", "mpeg4", 320, 240, 23.976, "aac", 44100},
    {"ipod-touch", "mp4", "mpeg4", 320, 240, 23.976, "aac", 44100},
    {"mp4", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},  // the MPEG-4 entry promises MPEG-4 video
    {"iphone", "mp4", "mpeg4", 320, 240, 23.976, "aac", 44100},
    {"psp", "mp4", "mpeg4", 320, 176, 14.985, "aac", 24000},
    {"psp-h264", "mp4", "h264", 320, 176, 14.985, "aac", 48000},
    {"ps3", "mp4", "mpeg4", 640, 480, 23.976, "aac", 44100},
    {"ps3-h264", "mp4", "h264", 640, 480, 29.97, "aac", 48000},
    {"3gp", "3gp", "h263", 128, 96, 14.985, "aac", 8000},  // H.263 level 10's fastest
    {"3g2", "3g2", "mpeg4", 128, 96, 25, "aac", 22050},
    {"mp3", "mp3", "", 0, 0, 0, "mp3", 44100},
};

TEST(Cli, EveryFormatConvertsIntoWhatItsProfilePromises) {
  TTempFolder scratch;
  // One run of the whole table: a manifest line per format.
  const std::string manifest = scratch.File("formats.txt");
  {
    std::ofstream lines(manifest);
    for (const TFormatCase& c : kFormatCases) lines << Quoted(Fixture("sorenson_mp3.flv")) << " " << c.Name << "\n";
  }
  const std::string out = scratch.File("out");
  const TRun run = RunCli(scratch, {"--manifest", manifest, "-o", out, "-j", "2", "--json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
  ASSERT_EQ(ends.size(), std::size(kFormatCases));
  std::set<std::string> outputs;
  int number = 0;
  for (const TFormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.Name);
    const TJson& end = ends.at(++number);
    // A format that names an encoder the library lacks (libfaac) ends with
    // the warning that says which one coded the sound instead.
    ASSERT_EQ(end["status"].Text.rfind("done", 0), 0u) << end["status"].Text << ": " << end["message"].Text;
    const std::string output = end["output"].Text;
    EXPECT_TRUE(outputs.insert(output).second) << "two files went to " << output;
    const TJson probe = FfProbe(output);
    const std::string containers = probe["format"]["format_name"].Text;
    EXPECT_NE(("," + containers + ",").find("," + std::string(c.Container) + ","), std::string::npos) << containers;
    const TJson* video = StreamOf(probe, "video");
    if (*c.VideoCodec) {
      ASSERT_NE(video, nullptr);
      EXPECT_EQ((*video)["codec_name"].Text, c.VideoCodec);
      EXPECT_EQ((*video)["width"].Value, c.Width);
      EXPECT_EQ((*video)["height"].Value, c.Height);
      EXPECT_NEAR(RateOf((*video)["r_frame_rate"].Text), c.Rate, 0.01);
    } else {
      EXPECT_EQ(video, nullptr);
    }
    const TJson* audio = StreamOf(probe, "audio");
    if (*c.AudioCodec) {
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ((*audio)["codec_name"].Text, c.AudioCodec);
      EXPECT_EQ(std::stoi((*audio)["sample_rate"].Text), c.SampleRate);
    } else {
      EXPECT_EQ(audio, nullptr);
    }
  }
  // The DivX choice marks its stream as such.
  EXPECT_EQ((*StreamOf(FfProbe(ends.at(2)["output"].Text), "video"))["codec_tag_string"].Text, "DIVX");
}

TEST(Cli, QualitySizeAndRateChoicesReachTheOutput) {
  TTempFolder scratch;
  const std::string low = scratch.File("low");
  const std::string high = scratch.File("high");
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "-q", "1", "--size", "176x144", "--rate", "20", "-o", low,
                             Fixture("sorenson_mp3.flv")}).Status, 0);
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "--quality=9", "--size", "640x480", "-o", high,
                             Fixture("sorenson_mp3.flv")}).Status, 0);
  const TJson lowProbe = FfProbe(low + "/sorenson_mp3.avi");
  const TJson highProbe = FfProbe(high + "/sorenson_mp3.avi");
  const TJson& lowVideo = *StreamOf(lowProbe, "video");
  EXPECT_EQ(lowVideo["width"].Value, 176);
  EXPECT_EQ(lowVideo["height"].Value, 144);
  EXPECT_NEAR(RateOf(lowVideo["r_frame_rate"].Text), 20, 0.01);
  EXPECT_EQ((*StreamOf(highProbe, "video"))["width"].Value, 640);
  // 384 against 2500 kbit/s of video.
  EXPECT_GT(std::stod(highProbe["format"]["size"].Text), 2.5 * std::stod(lowProbe["format"]["size"].Text));
  EXPECT_EQ(std::stoi((*StreamOf(lowProbe, "audio"))["bit_rate"].Text), 64000);
}

// Damaged files among good ones, two at a time: each damaged file ends on its
// own, the good ones convert, and the batch goes to its end.
TEST(Cli, DamagedFilesInAParallelBatchEndAloneAndTheOthersConvert) {
  TTempFolder scratch;
  const std::string source = test::ReadAll(Fixture("sorenson_mp3.flv"));
  const std::string headersOnly = scratch.File("headers-only.flv");
  const std::string scrambled = scratch.File("scrambled.flv");
  std::ofstream(headersOnly, std::ios::binary) << source.substr(0, 13);
  std::ofstream(scrambled, std::ios::binary) << test::ScrambleFlvPictures(source, 1);
  const TRun run = RunCli(scratch, {"--json", "-j", "2", "-f", "avi", "-o", scratch.File("out"),
                                    Fixture("sorenson_mp3.flv"), headersOnly, scrambled, Fixture("h264_aac.flv")});
  const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
  ASSERT_EQ(ends.size(), 4u) << run.Err;
  for (const int good : {1, 4}) {
    EXPECT_EQ(ends.at(good)["status"].Text, "done") << ends.at(good)["message"].Text;
    EXPECT_TRUE(std::filesystem::exists(ends.at(good)["output"].Text));
  }
  EXPECT_EQ(ends.at(2)["status"].Text, "failed");
  // Every picture scrambled: what is left converts with warnings, or the file fails; it says why either way.
  EXPECT_NE(ends.at(3)["status"].Text, "done");
  EXPECT_FALSE(ends.at(3)["message"].Text.empty());
  EXPECT_EQ(run.Status, 1);  // a file failed
}

TEST(Cli, JsonEventsParseAndEachFileEndsOnce) {
  TTempFolder scratch;
  const TRun run = RunCli(scratch, {"--json", "-j", "2", "-f", "mp3", "-o", scratch.File("out"),
                                    Fixture("sorenson_mp3.flv"), scratch.File("missing.flv"), Fixture("h264_aac.flv")});
  EXPECT_EQ(run.Status, 1);
  const std::vector<TJson> events = JsonEvents(run);
  const std::map<int, TJson> ends = EndEvents(events);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends.at(1)["status"].Text, "done");
  EXPECT_EQ(ends.at(2)["status"].Text, "failed");
  EXPECT_NE(ends.at(2)["message"].Text.find("missing.flv"), std::string::npos);
  EXPECT_EQ(ends.at(3)["status"].Text, "done");
  EXPECT_TRUE(std::filesystem::exists(ends.at(3)["output"].Text));
  // A started file says where its output goes before it ends.
  size_t starts = 0;
  for (const TJson& event : events)
    if (event["event"].Text == "start") {
      ++starts;
      EXPECT_FALSE(event["output"].Text.empty());
    }
  EXPECT_EQ(starts, 2u);
  // The failed file is named with its reason on standard error.
  EXPECT_NE(run.Err.find("missing.flv"), std::string::npos);
}

TEST(Cli, ACutInputEndsDoneWithWarningsAndStillCounts) {
  TTempFolder scratch;
  const TRun run = RunCli(scratch, {"--json", "-f", "avi", "-o", scratch.File("out"), Fixture("truncated.flv")});
  EXPECT_EQ(run.Status, 0);  // converted, with warnings
  const std::vector<TJson> events = JsonEvents(run);
  const std::map<int, TJson> ends = EndEvents(events);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends.at(1)["status"].Text, "done with warnings");
  EXPECT_NE(ends.at(1)["message"].Text.find("input ended at"), std::string::npos);
  size_t warnings = 0;
  for (const TJson& event : events) warnings += event["event"].Text == "warning";
  EXPECT_EQ(warnings, 1u);
}

// Inputs of each share, from the end events of a run of that share.
std::vector<std::string> ShareInputs(const TTempFolder& Scratch, const std::string& Manifest, const std::string& Shard) {
  const TRun run = RunCli(Scratch, {"--json", "--manifest", Manifest, "--shard", Shard, "-o", Scratch.File("out")});
  std::vector<std::string> inputs;
  for (const auto& [file, end] : EndEvents(JsonEvents(run))) inputs.push_back(end["input"].Text);
  return inputs;
}

TEST(Cli, SharesPartitionTheInputsWhateverTheirOrder) {
  TTempFolder scratch;
  // Inputs that do not exist end at once, which is all a share test needs.
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) names.push_back(scratch.File("in" + std::to_string(i * 7 % 11) + ".flv"));
  const std::string forward = scratch.File("forward.txt");
  const std::string backward = scratch.File("backward.txt");
  {
    std::ofstream a(forward), b(backward);
    for (size_t i = 0; i < names.size(); ++i) {
      a << names[i] << "\n";
      b << names[names.size() - 1 - i] << "\n";
    }
  }
  for (const int count : {1, 3, 4}) {
    std::multiset<std::string> seen;
    for (int index = 0; index < count; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(count);
      std::vector<std::string> share = ShareInputs(scratch, forward, shard);
      std::vector<std::string> other = ShareInputs(scratch, backward, shard);
      EXPECT_LE(share.size(), names.size() / count + 1);
      EXPECT_GE(share.size(), names.size() / count);
      std::sort(share.begin(), share.end());
      std::sort(other.begin(), other.end());
      EXPECT_EQ(share, other) << "share " << shard << " depends on the order of the list";
      seen.insert(share.begin(), share.end());
    }
    EXPECT_EQ(seen, std::multiset<std::string>(names.begin(), names.end())) << count << " shares";
  }
  EXPECT_EQ(RunCli(scratch, {"--shard", "4/4", names[0]}).Status, 2);
  EXPECT_EQ(RunCli(scratch, {"--shard", "1", names[0]}).Status, 2);
}

TEST(Cli, SkipExistingSkipsAValidOutputAndRedoesADamagedOne) {
  TTempFolder scratch;
  const std::string out = scratch.File("out");
  const std::vector<std::string> args = {"--json", "--skip-existing", "-f", "avi", "-o", out,
                                         Fixture("sorenson_mp3.flv"), Fixture("h264_aac.flv")};
  ASSERT_EQ(RunCli(scratch, args).Status, 0);
  const std::string intact = out + "/sorenson_mp3.avi";
  const std::string damaged = out + "/h264_aac.avi";
  const auto intactTime = std::filesystem::last_write_time(intact);
  std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 5);

  const TRun run = RunCli(scratch, args);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
  EXPECT_EQ(ends.at(1)["status"].Text, "skipped");
  EXPECT_EQ(ends.at(2)["status"].Text, "done");
  EXPECT_EQ(ends.at(2)["output"].Text, damaged);
  EXPECT_EQ(std::filesystem::last_write_time(intact), intactTime);
  EXPECT_NEAR(std::stod(FfProbe(damaged)["format"]["duration"].Text), 2.0, 0.2);
  EXPECT_FALSE(std::filesystem::exists(out + "/h264_aac_(1).avi"));
  // Without the option an existing name gets the next free "_(n)".
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "-o", out, Fixture("sorenson_mp3.flv")}).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(out + "/sorenson_mp3_(1).avi"));
}

TEST(Cli, BadInputGivesOneLineNamingItAndTheRightStatus) {
  TTempFolder scratch;
  const std::string good = Fixture("ntsc.flv");
  const std::string blocker = scratch.File("a-file");
  std::ofstream(blocker) << "x";
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Named;  // what the message names
  };
  const std::vector<TCase> cases = {
      {{"-f", "flash", good}, 2, "--format flash"},
      {{"-f", "avi", "-q", "42", good}, 2, "--quality 42"},
      {{"-f", "vcd", "-q", "auto", good}, 2, "--quality auto"},
      {{"-f", "psp", "--size", "640x480", good}, 2, "--size 640x480"},
      {{"-f", "mp3", "--rate", "25", good}, 2, "--rate 25"},
      {{"-f", "psp", "--sample-rate", "44100", good}, 2, "--sample-rate 44100"},
      {{"-f", "avi", "--volume", "513", good}, 2, "--volume 513"},
      {{"-f", "avi", "--video-codec", "libvpx", good}, 2, "--video-codec libvpx"},
      {{"--frobnicate", good}, 2, "--frobnicate"},
      {{"-j", "0", good}, 2, "--jobs"},
      {{"-o", blocker + "/sub", good}, 2, "--output-dir"},
      {{"--manifest", scratch.File("none.txt")}, 2, "--manifest"},
      {{}, 2, "no input files"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = c.Args;
    if (args.empty()) args = {"-f", "avi"};
    const TRun run = RunCli(scratch, args);
    SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(Lines(run.Err).at(0).find(c.Named), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Out.empty()) << run.Out;
  }
}

TEST(Cli, FailedFilesDoNotStopTheBatch) {
  TTempFolder scratch;
  const std::string manifest = scratch.File("jobs.txt");
  std::ofstream(manifest) << "# comment and blank lines hold no job\n\n"
                          << Quoted(Fixture("ntsc.flv")) << " m1v\n"
                          << "\"unclosed.flv\n"
                          << Quoted(Fixture("ntsc.flv")) << " nosuchformat\n"
                          << Quoted(Fixture("random.flv")) << "\n"
                          << Quoted(Fixture("ntsc.flv")) << " mpeg2 3\n";
  const TRun run = RunCli(scratch, {"--json", "--manifest", manifest, "-o", scratch.File("out")});
  EXPECT_EQ(run.Status, 1);
  const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
  ASSERT_EQ(ends.size(), 5u);
  EXPECT_EQ(ends.at(1)["status"].Text, "done");
  EXPECT_EQ(ends.at(2)["status"].Text, "failed");
  EXPECT_NE(ends.at(2)["message"].Text.find("jobs.txt:4"), std::string::npos);
  EXPECT_NE(ends.at(3)["message"].Text.find("jobs.txt:5: --format nosuchformat"), std::string::npos);
  EXPECT_EQ(ends.at(4)["status"].Text, "failed");
  EXPECT_EQ(ends.at(5)["status"].Text, "done");
  EXPECT_EQ((*StreamOf(FfProbe(ends.at(5)["output"].Text), "video"))["codec_name"].Text, "mpeg2video");
  // Each problem is one line on standard error naming the file or the line.
  for (const std::string& line : Lines(run.Err)) EXPECT_EQ(line.rfind("trevalo-cli: ", 0), 0u) << line;
  EXPECT_EQ(RunCli(scratch, {"-f", "m1v", "-o", scratch.File("out"), Fixture("ntsc.flv")}).Status, 0);
}

TEST(Cli, ProbeListAndHelp) {
  TTempFolder scratch;
  const TRun probe = RunCli(scratch, {"--json", "--probe", Fixture("sorenson_mp3.flv")});
  ASSERT_EQ(probe.Status, 0) << probe.Err;
  const TJson facts = TJsonReader::Parse(probe.Out);
  EXPECT_NEAR(facts["duration"].Value, 2.0, 0.1);
  EXPECT_EQ(facts["size"].Value, static_cast<double>(std::filesystem::file_size(Fixture("sorenson_mp3.flv"))));
  ASSERT_EQ(facts["streams"].Items.size(), 2u);
  EXPECT_EQ(RunCli(scratch, {"--probe", Fixture("random.flv")}).Status, 1);

  const TRun list = RunCli(scratch, {"--list-formats"});
  EXPECT_EQ(list.Status, 0);
  EXPECT_EQ(Lines(list.Out).size(), std::size(kFormatCases) + 1);
  EXPECT_NE(list.Out.find("DVD compatible MPEG2 Format (*.mpg)"), std::string::npos);
  const TRun help = RunCli(scratch, {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("--engine-options"), std::string::npos);
}

TEST(Cli, EngineOptionsReachTheSession) {
  TTempFolder scratch;
  const std::string out = scratch.File("out");
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "--engine-options", "an=", "-o", out, Fixture("sorenson_mp3.flv")}).Status, 0);
  EXPECT_EQ(StreamOf(FfProbe(out + "/sorenson_mp3.avi"), "audio"), nullptr);
}

TEST(Cli, InterruptStopsTheRunningFilesAndRemovesTheirPartialOutputs) {
  TTempFolder scratch;
  // Long enough to be still converting when the signal comes.
  const std::string longInput = scratch.File("long.flv");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=90 "
                         "-c:v flv1 " + Quoted(longInput)).c_str()), 0);
  const std::string out = scratch.File("out");
  const std::string events = scratch.File("events.jsonl");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {TREVALO_CLI, "--json", "-f", "dvd", "-o", out, longInput, longInput};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TREVALO_CLI, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Interrupted once the first file reports progress.
  for (int i = 0; i < 600 && ReadFile(events).find("\"progress\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ExitStatus(status), 1);
  TRun run;
  run.Out = ReadFile(events);
  const std::vector<TJson> all = JsonEvents(run);
  // One file at a time: the second never started.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const TJson& E) { return E["event"].Text == "start"; }), 1);
  const std::map<int, TJson> ends = EndEvents(all);
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& [file, end] : ends) {
    EXPECT_EQ(end["status"].Text, "stopped");
    EXPECT_FALSE(std::filesystem::exists(end["output"].Text)) << end["output"].Text;
  }
}

TEST(Cli, TerminalDisplayRedrawsInPlaceAndEndsWithASummary) {
  TTempFolder scratch;
  const std::string typescript = scratch.File("typescript");
  std::string command = Quoted(TREVALO_CLI) + " -j 2 -f mpeg2 -o " + Quoted(scratch.File("out")) + " " +
                        Quoted(Fixture("sorenson_mp3.flv")) + " " + Quoted(Fixture("h264_aac.flv"));
  // script gives the program a pseudo-terminal and records what it wrote there.
  const std::string run = "script -qefc " + Quoted(command) + " " + Quoted(typescript) + " >/dev/null </dev/null";
  ASSERT_EQ(ExitStatus(std::system(run.c_str())), 0);
  const std::string screen = ReadFile(typescript);
  EXPECT_NE(screen.find("\x1b[1A\x1b[2K"), std::string::npos) << "no line was redrawn in place";
  EXPECT_NE(screen.find("total "), std::string::npos);
  EXPECT_NE(screen.find(" left "), std::string::npos);
  // The typescript's own header and trailer lines start with "Script ".
  std::vector<std::string> lines;
  for (const std::string& line : Lines(screen))
    if (line.rfind("Script ", 0) != 0 && line.find_first_not_of("\r") != std::string::npos) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("2 files: 2 converted, 0 failed, 0 stopped, 0 skipped in "), std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace trevalo::test
