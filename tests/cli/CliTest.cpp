// End-to-end tests of the console program: it runs as a user runs it, and
// ffprobe checks what it wrote.
#include <gtest/gtest.h>

#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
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

// The environment every run gets: a home folder of the scratch folder, so the
// default output folder lies inside it.
std::string Home(const TTempFolder& Scratch) { return Scratch.File("home"); }
std::string WithHome(const TTempFolder& Scratch, const std::string& Command) {
  return "env HOME=" + Quoted(Home(Scratch)) + " XDG_CONFIG_HOME=" + Quoted(Scratch.File("config")) + " " + Command;
}

// Runs the program with Arguments; standard output and error go to files.
TRun RunCli(const TTempFolder& Scratch, const std::vector<std::string>& Arguments) {
  std::string command = WithHome(Scratch, Quoted(TREVALO_CLI));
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

// Terminal columns of a UTF-8 text.
int Columns(const std::string& Text) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::wstring wide(Text.size() + 1, L'\0');
  const size_t length = std::mbstowcs(wide.data(), Text.c_str(), wide.size());
  if (length == static_cast<size_t>(-1)) return -1;
  return wcswidth(wide.c_str(), length);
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
    if (event["event"].Text == "summary") continue;  // the run's, after every file's end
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
    {"ipod", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},
    {"ipod-640", "mp4", "mpeg4", 640, 480, 25, "aac", 44100},
    {"ipod-h264", "mp4", "h264", 320, 240, 25, "aac", 44100},
    {"ipod-nano", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},
    {"ipod-touch", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},
    {"mp4", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},  // the MPEG-4 entry promises MPEG-4 video
    {"iphone", "mp4", "mpeg4", 320, 240, 25, "aac", 44100},
    {"psp", "mp4", "mpeg4", 320, 240, 29.97, "aac", 24000},
    {"psp-h264", "mp4", "h264", 320, 240, 29.97, "aac", 48000},
    {"ps3", "mp4", "mpeg4", 640, 480, 25, "aac", 44100},
    {"ps3-h264", "mp4", "h264", 640, 480, 25, "aac", 48000},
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
    // A clean file ends plainly done in every format, also where the format
    // names an encoder the library lacks (libfaac): that substitution is the
    // same for every file, so it is no warning of this one.
    ASSERT_EQ(end["status"].Text, "done") << end["message"].Text;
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

// Two files at once, each with damage that the libraries' decoder reports:
// every line of the libraries names the file it is about.
TEST(Cli, LibraryLinesOfFilesConvertedAtOnceNameTheirFile) {
  TTempFolder scratch;
  const std::string source = test::ReadAll(Fixture("sorenson_mp3.flv"));
  const std::vector<std::string> inputs = {scratch.File("first.flv"), scratch.File("second.flv")};
  for (size_t i = 0; i < inputs.size(); ++i)
    std::ofstream(inputs[i], std::ios::binary) << test::ScrambleFlvPictures(source, 3, 11 + static_cast<uint32_t>(i));
  const TRun run = RunCli(scratch, {"-j", "2", "--log-level", "error", "-f", "avi", "-o", scratch.File("out"),
                                    inputs[0], inputs[1]});
  std::map<std::string, int> libraryLines;  // by the file a line names
  for (const std::string& line : Lines(run.Err)) {
    if (line.find(" @ 0x") == std::string::npos) continue;  // not a line of the libraries
    const auto named = std::find_if(inputs.begin(), inputs.end(),
                                    [&](const std::string& input) { return line.rfind("trevalo-cli: " + input + ": ", 0) == 0; });
    EXPECT_NE(named, inputs.end()) << "names no file: " << line;
    if (named != inputs.end()) ++libraryLines[*named];
  }
  for (const std::string& input : inputs) EXPECT_GT(libraryLines[input], 0) << input << "\n" << run.Err;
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
  // The event names the file; its message gives the reason alone.
  EXPECT_NE(ends.at(2)["input"].Text.find("missing.flv"), std::string::npos);
  EXPECT_EQ(ends.at(2)["message"].Text, "cannot be opened: No such file or directory");
  EXPECT_EQ(ends.at(3)["status"].Text, "done");
  EXPECT_TRUE(std::filesystem::exists(ends.at(3)["output"].Text));
  // An end tells the output's size in bytes, how long it plays (as ffprobe
  // reads it) and the seconds the file took; a file that made nothing has
  // no output, size or duration.
  for (const int file : {1, 3}) {
    const TJson& end = ends.at(file);
    SCOPED_TRACE(end["output"].Text);
    EXPECT_EQ(end["size"].Value, static_cast<double>(std::filesystem::file_size(end["output"].Text)));
    EXPECT_NEAR(end["duration"].Value, std::stod(FfProbe(end["output"].Text)["format"]["duration"].Text), 0.05);
    EXPECT_GT(end["elapsed"].Value, 0.0);
    EXPECT_LT(end["elapsed"].Value, events.back()["elapsed"].Value + 0.001);
  }
  EXPECT_EQ(ends.at(2)["output"].Kind, TJson::Null);
  EXPECT_EQ(ends.at(2)["size"].Kind, TJson::Null);
  EXPECT_EQ(ends.at(2)["duration"].Kind, TJson::Null);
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

// H.264 with AAC fits a MOV file as it is: both streams are copied, and the
// end event says so; --no-copy encodes them.
TEST(Cli, StreamsThatFitAreCopiedUnlessNoCopyIsGiven) {
  TTempFolder scratch;
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "default" : "--no-copy");
    std::vector<std::string> args = {"--json", "-f", "mov", "-o", scratch.File(copy ? "copied" : "encoded")};
    if (!copy) args.push_back("--no-copy");
    args.push_back(Fixture("h264_aac.flv"));
    const TRun run = RunCli(scratch, args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
    ASSERT_EQ(ends.size(), 1u);
    std::vector<std::string> copied;
    for (const TJson& kind : ends.at(1)["copied"].Items) copied.push_back(kind.Text);
    const std::vector<std::string> expected = copy ? std::vector<std::string>{"video", "audio"}
                                                   : std::vector<std::string>{};
    EXPECT_EQ(copied, expected);
    const TJson probe = FfProbe(ends.at(1)["output"].Text);
    ASSERT_EQ(probe["streams"].Items.size(), 2u);
  }
}

TEST(Cli, JsonEventsCarryQuotesAndBackslashesOfFileNames) {
  TTempFolder scratch;
  const std::string input = scratch.File("say \"hi\" \\ now.flv");
  std::filesystem::copy_file(Fixture("ntsc.flv"), input);
  const std::string missing = scratch.File("gone \"too\".flv");
  const TRun run = RunCli(scratch, {"--json", "-f", "avi", "-o", scratch.File("out"), input, missing});
  EXPECT_EQ(run.Status, 1);
  const std::vector<TJson> events = JsonEvents(run);  // throws on a line that is not JSON
  const std::map<int, TJson> ends = EndEvents(events);
  ASSERT_EQ(ends.size(), 2u) << run.Out;
  EXPECT_EQ(ends.at(1)["status"].Text, "done") << ends.at(1)["message"].Text;
  EXPECT_EQ(ends.at(1)["input"].Text, input);
  const std::string output = scratch.File("out/say \"hi\" \\ now.avi");
  EXPECT_EQ(ends.at(1)["output"].Text, output);
  EXPECT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(ends.at(2)["input"].Text, missing);
  // The name is in its own field; the message gives the reason.
  EXPECT_EQ(ends.at(2)["message"].Text, "cannot be opened: No such file or directory");
}

// -j auto counts the cores the process may use, not all of the machine's:
// under "taskset -c 0" two files convert one after the other.
TEST(Cli, AutoJobsFollowTheAffinityMask) {
  TTempFolder scratch;
  const std::string command = WithHome(scratch, "taskset -c 0 " + Quoted(TREVALO_CLI)) + " --json -j auto -f avi -o " +
                              Quoted(scratch.File("out")) + " " + Quoted(Fixture("sorenson_mp3.flv")) + " " +
                              Quoted(Fixture("h264_aac.flv")) + " >" + Quoted(scratch.File("events.jsonl"));
  ASSERT_EQ(ExitStatus(std::system(command.c_str())), 0);
  std::vector<std::string> order;  // "start 1", "end 1", ...
  TRun run;
  run.Out = ReadFile(scratch.File("events.jsonl"));
  for (const TJson& event : JsonEvents(run))
    if (event["event"].Text == "start" || event["event"].Text == "end")
      order.push_back(event["event"].Text + " " + std::to_string(static_cast<int>(event["file"].Value)));
  EXPECT_EQ(order, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
}

// --quiet is "errors only": a file that ends with warnings says nothing on
// standard error, one that fails still says why.
TEST(Cli, QuietShowsErrorsOnly) {
  TTempFolder scratch;
  const TRun warned = RunCli(scratch, {"--quiet", "-f", "avi", "-o", scratch.File("out"), Fixture("truncated.flv")});
  EXPECT_EQ(warned.Status, 0);
  EXPECT_EQ(warned.Err, "");
  EXPECT_EQ(warned.Out, "");
  const TRun failed = RunCli(scratch, {"--quiet", "-f", "avi", "-o", scratch.File("out"), scratch.File("gone.flv")});
  EXPECT_EQ(failed.Status, 1);
  EXPECT_NE(failed.Err.find("gone.flv"), std::string::npos) << failed.Err;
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
  // The members of each share: the names ranked bytewise (in10 before in2),
  // share I taking ranks I, I + N, I + 2N, ...
  using TShares = std::vector<std::vector<std::string>>;
  const std::map<int, TShares> expected = {
      {1, {{"in0", "in1", "in10", "in2", "in3", "in4", "in5", "in6", "in7", "in8", "in9"}}},
      {3, {{"in0", "in2", "in5", "in8"}, {"in1", "in3", "in6", "in9"}, {"in10", "in4", "in7"}}},
      {4, {{"in0", "in3", "in7"}, {"in1", "in4", "in8"}, {"in10", "in5", "in9"}, {"in2", "in6"}}},
  };
  for (const auto& [count, shares] : expected) {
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
      std::vector<std::string> members;
      for (const std::string& name : shares[index]) members.push_back(scratch.File(name + ".flv"));
      std::sort(members.begin(), members.end());
      EXPECT_EQ(share, members) << "share " << shard;
      seen.insert(share.begin(), share.end());
    }
    EXPECT_EQ(seen, std::multiset<std::string>(names.begin(), names.end())) << count << " shares";
  }
  EXPECT_EQ(RunCli(scratch, {"--shard", "4/4", names[0]}).Status, 2);
  EXPECT_EQ(RunCli(scratch, {"--shard", "1", names[0]}).Status, 2);
}

// A share that holds no file converts nothing and makes nothing, not even
// the output folder, and still sums up (with no start events), so that a
// script that collects every share's summary finds one.
TEST(Cli, AnEmptyShareSumsUpAndMakesNothing) {
  TTempFolder scratch;
  const std::string manifest = scratch.File("one.txt");
  std::ofstream(manifest) << Fixture("sorenson_mp3.flv") << "\n";
  for (const bool json : {true, false}) {
    std::vector<std::string> args = {"--manifest", manifest, "--shard", "1/2", "-f", "mp3", "-o", scratch.File("out")};
    if (json) args.insert(args.begin(), "--json");
    const TRun run = RunCli(scratch, args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(scratch.File("out")));
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    if (json) {
      const TJson summary = TJsonReader::Parse(lines.front());
      EXPECT_EQ(summary["event"].Text, "summary");
      EXPECT_EQ(summary["files"].Value, 0);
      EXPECT_EQ(summary["converted"].Value, 0);
    } else {
      EXPECT_EQ(lines.front().rfind("0 files: 0 converted, 0 failed, 0 stopped, 0 skipped in ", 0), 0u) << run.Out;
    }
  }
  // The other share converts the file.
  EXPECT_EQ(RunCli(scratch, {"--manifest", manifest, "--shard", "0/2", "-f", "mp3", "-o", scratch.File("out")}).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(scratch.File("out/sorenson_mp3.mp3")));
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
      {{"-o", blocker + "/sub", good}, 2, "--output"},
      {{"--manifest", scratch.File("none.txt")}, 2, "--manifest"},
      {{"-f", "avi"}, 2, "no input files"},
      {{"-q", "0", good}, 2, "--quality 0"},
      {{"--list-formats", good}, 2, "--list-formats takes no FILE"},
      {{"--version", good}, 2, "--version takes no FILE"},
      {{"--manifest", blocker, "--manifest", blocker}, 2, "--manifest"},
      {{"--probe"}, 2, "--probe needs a FILE"},
      {{"--probe", good, "--list-formats"}, 2, "cannot be combined"},
      {{"-o", "", good}, 2, "--output: the value is empty (give PATH)"},
      {{"--output=", good}, 2, "--output: the value is empty (give PATH)"},
      {{"-o", "-", good}, 2, "--output -: writing to standard output is not supported"},
      {{"-"}, 2, "-: reading standard input is not supported"},
      {{"--ver"}, 2, "'--ver' is ambiguous; possibilities: --verbose --version"},
      {{"-x", good}, 2, "'-x'"},
      {{"-j"}, 2, "--jobs needs a value"},
      {{"--avi-container=yes", good}, 2, "--avi-container takes no value"},
      {{"-f", "mp3", "-o", scratch.File("one.mp3"), good, good}, 2, "names one output file"},
      {{"-f", "mp3", "-o", blocker + ".mp3", "--overwrite", "--log-level", "loud", good}, 2, "--log-level loud"},
      // Numbers in plain decimal digits only.
      {{"--rate", "0x19", good}, 2, "--rate 0x19: not auto or a number in plain digits"},
      {{"--rate", "2.5e1", good}, 2, "--rate 2.5e1: not "},
      {{"--rate", " 25", good}, 2, "--rate  25: not "},
      {{"--volume=-0", good}, 2, "--volume -0: not "},
      {{"--shard", "-0/1", good}, 2, "--shard -0/1: not I/N"},
      {{"-j", "0x2", good}, 2, "--jobs 0x2: not "},
      // Options that the action would not use.
      {{"--probe", good, "-f", "mp4", "-o", scratch.File("dir")}, 2, "--probe does not use --format, --output"},
      {{"--list-formats", "-f", "mp4"}, 2, "--list-formats does not use --format"},
      {{"--probe", good, "-j", "4"}, 2, "--probe does not use --jobs"},
      {{"--probe", good, "--log-level", "bogus"}, 2, "--probe does not use --log-level"},
      // A value that an engine option cannot take, once for the run.
      {{"--engine-options", "g=abc", good, good}, 2, "--engine-options g=abc: "},
      {{"--engine-options", "threads=99999", good}, 2, "--engine-options threads=99999: "},
      {{"--engine-options", "vsync=often", good}, 2, "--engine-options vsync=often: "},
  };
  for (const TCase& c : cases) {
    const TRun run = RunCli(scratch, c.Args);
    SCOPED_TRACE(c.Args.front() + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    EXPECT_EQ(run.Status, c.Status);
    ASSERT_FALSE(Lines(run.Err).empty()) << "nothing said";
    EXPECT_NE(Lines(run.Err).at(0).find(c.Named), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    // A usage error writes nothing: not even the default output folder.
    EXPECT_FALSE(std::filesystem::exists(Home(scratch))) << "made " << Home(scratch);
  }
  // Without arguments: a short usage on standard error.
  const TRun bare = RunCli(scratch, {});
  EXPECT_EQ(bare.Status, 2);
  EXPECT_TRUE(bare.Out.empty());
  EXPECT_EQ(Lines(bare.Err).size(), 2u) << bare.Err;
  EXPECT_EQ(bare.Err.rfind("Usage: trevalo-cli ", 0), 0u) << bare.Err;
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

// --probe speaks ffprobe's words: the codec names, the frame rate as a
// fraction, one record per file, and an error record for a file it cannot open.
TEST(Cli, ProbeNamesWhatFfprobeNames) {
  TTempFolder scratch;
  const std::vector<std::string> files = {Fixture("sorenson_mp3.flv"), Fixture("h264_aac.flv"), Fixture("ntsc.flv")};
  std::vector<std::string> args = {"--json", "--probe"};
  args.insert(args.end(), files.begin(), files.end());
  args.push_back(Fixture("random.flv"));
  const TRun probe = RunCli(scratch, args);
  EXPECT_EQ(probe.Status, 1);  // the last file cannot be opened
  const std::vector<std::string> records = Lines(probe.Out);
  ASSERT_EQ(records.size(), files.size() + 1) << probe.Out;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const TJson ours = TJsonReader::Parse(records[i]);
    const TJson theirs = FfProbe(files[i]);
    EXPECT_EQ(ours["format_name"].Text, theirs["format"]["format_name"].Text);
    EXPECT_EQ(ours["size"].Value, std::stod(theirs["format"]["size"].Text));
    EXPECT_NEAR(ours["duration"].Value, std::stod(theirs["format"]["duration"].Text), 0.05);
    ASSERT_EQ(ours["streams"].Items.size(), theirs["streams"].Items.size());
    for (const TJson& stream : ours["streams"].Items) {
      const TJson& their = theirs["streams"].Items.at(static_cast<size_t>(stream["index"].Value));
      EXPECT_EQ(stream["codec_name"].Text, their["codec_name"].Text);
      EXPECT_EQ(stream["codec_long_name"].Text, their["codec_long_name"].Text);
      EXPECT_EQ(stream["codec_type"].Text, their["codec_type"].Text);
      if (stream["codec_type"].Text == "video") {
        EXPECT_EQ(stream["r_frame_rate"].Text, their["r_frame_rate"].Text);
      }
    }
  }
  const TJson failed = TJsonReader::Parse(records.back());
  EXPECT_EQ(failed["file"].Text, Fixture("random.flv"));
  EXPECT_NE(failed["error"].Text.find("cannot be opened"), std::string::npos);
  // The file is named once in the message.
  const std::string errorLine = Lines(probe.Err).at(0);
  EXPECT_EQ(errorLine.find("random.flv"), errorLine.rfind("random.flv")) << errorLine;

  // As text: two decimals for an NTSC rate, sizes in 1024-based units that say so.
  const TRun text = RunCli(scratch, {"--probe", Fixture("ntsc.flv")});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_NE(text.Out.find("flv1"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find(" 29.97 fps"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find(" KiB ("), std::string::npos) << text.Out;
}

TEST(Cli, ListFormatsShowsEveryChoiceAlignedAndAsJson) {
  TTempFolder scratch;
  const TRun json = RunCli(scratch, {"--list-formats", "--json"});
  ASSERT_EQ(json.Status, 0) << json.Err;
  const TJson formats = TJsonReader::Parse(json.Out);
  ASSERT_EQ(formats.Items.size(), std::size(kFormatCases));
  std::map<std::string, TJson> byName;
  for (const TJson& format : formats.Items) byName[format["name"].Text] = format;
  const auto has = [](const TJson& List, const std::string& Item) {
    return std::any_of(List.Items.begin(), List.Items.end(), [&](const TJson& E) { return E.Text == Item; });
  };
  EXPECT_TRUE(has(byName["avi"]["frame_sizes"], "640x480"));
  EXPECT_TRUE(has(byName["avi"]["frame_rates"], "29.97"));
  EXPECT_TRUE(has(byName["avi"]["sample_rates"], "44100"));
  EXPECT_FALSE(has(byName["psp"]["frame_sizes"], "640x480"));  // what --size refuses for psp
  EXPECT_TRUE(byName["mp3"]["frame_sizes"].Items.empty());
  EXPECT_TRUE(has(byName["dvd"]["tv_types"], "ntsc"));
  EXPECT_EQ(byName["dvd"]["description"].Text, "DVD compatible MPEG2 Format (*.mpg)");
  // Every value listed is one the options take.
  const TJson& psp = byName["psp"];
  for (const TJson& size : psp["frame_sizes"].Items)
    EXPECT_EQ(RunCli(scratch, {"-f", "psp", "--size", size.Text, "--dry-run", Fixture("sorenson_mp3.flv")}).Status, 0)
        << size.Text;

  const TRun text = RunCli(scratch, {"--list-formats"});
  ASSERT_EQ(text.Status, 0);
  const std::vector<std::string> lines = Lines(text.Out);
  size_t detailLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind(' ', 0) != 0) continue;
    ++detailLines;
    // A label column and a value column, the same for every format.
    EXPECT_EQ(line.find_first_not_of(' '), 12u) << line;
    EXPECT_NE(line.substr(26, 1), " ") << line;
    EXPECT_EQ(line.substr(24, 2), "  ") << line;
  }
  EXPECT_GE(detailLines, 6 * std::size(kFormatCases));
  EXPECT_NE(text.Out.find("frame rates   auto, 14.985"), std::string::npos);
}

// The encoders listed are those of the libraries the program loads, told
// apart from the codec names of the formats by the ffmpeg tool's own list of
// the same libraries' encoders: a codec this build lacks shows its successor.
TEST(Cli, ListFormatsNamesTheEncoderReallyUsed) {
  std::set<std::string> encoders;
  {
    FILE* pipe = popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::istringstream words(line);
      std::string flags, name;
      if (words >> flags >> name && flags.size() == 6 && name != "=") encoders.insert(name);
    }
    pclose(pipe);
  }
  ASSERT_TRUE(encoders.count("aac"));
  const std::map<std::string, std::string> successors = {{"libfaac", "aac"}, {"libopencore_amrnb", "aac"}};

  TTempFolder scratch;
  const TRun json = RunCli(scratch, {"--list-formats", "--json"});
  ASSERT_EQ(json.Status, 0) << json.Err;
  int replaced = 0;
  for (const TJson& format : TJsonReader::Parse(json.Out).Items) {
    for (const char* kind : {"video", "audio"}) {
      const TJson& codecs = format[std::string(kind) + "_codecs"];
      const TJson& used = format[std::string(kind) + "_encoders"];
      ASSERT_EQ(used.Items.size(), codecs.Items.size()) << format["name"].Text;
      for (size_t i = 0; i < codecs.Items.size(); ++i) {
        const std::string& codec = codecs.Items[i].Text;
        const std::string where = format["name"].Text + " " + codec;
        if (encoders.count(codec)) {
          EXPECT_EQ(used.Items[i].Text, codec) << where;
        } else if (successors.count(codec)) {
          EXPECT_EQ(used.Items[i].Text, successors.at(codec)) << where;
          ++replaced;
        } else {
          EXPECT_EQ(used.Items[i].Kind, TJson::Null) << where;
        }
      }
    }
  }
  // No library build of today has libfaac, which several device formats name.
  EXPECT_GT(replaced, 0);
  const TRun text = RunCli(scratch, {"--list-formats"});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_NE(text.Out.find("libfaac (encoded by aac)"), std::string::npos) << text.Out;
}

TEST(Cli, HelpAndManualSayTheSame) {
  TTempFolder scratch;
  const TRun help = RunCli(scratch, {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("--engine-options"), std::string::npos);
  EXPECT_NE(help.Out.find("~/Videos/Trevalo"), std::string::npos);
  EXPECT_NE(help.Out.find("143"), std::string::npos);
  // Every line fits a terminal of 80 columns.
  for (const std::string& line : Lines(help.Out)) EXPECT_LE(Columns(line), 80) << line;
  const std::string manual = ReadFile(TREVALO_CLI_MAN);
  for (const char* option : {"engine\\-options", "dry\\-run", "list\\-formats", "progress"})
    EXPECT_NE(manual.find(option), std::string::npos) << option;
  for (const char* section : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH JSON EVENTS", ".SH SEE ALSO"})
    EXPECT_NE(manual.find(section), std::string::npos) << section;
  for (const char* word : {"XDG_VIDEOS_DIR", "XDG_CONFIG_HOME", "HOME", "TERM", "\\fBffmpeg\\fR(1)", "\"with_warnings\"",
                           "\"elapsed\"", "128 + N"})
    EXPECT_NE(manual.find(word), std::string::npos) << word;
  // man itself reads the page without a complaint.
  const std::string check = "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quoted(TREVALO_CLI_MAN) + " 2>&1 >/dev/null";
  if (std::system("command -v man >/dev/null") == 0) {
    FILE* pipe = popen(check.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string warnings;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) warnings += buffer;
    pclose(pipe);
    EXPECT_EQ(warnings, "");
  }
}

// What bash completes, with the program's completion loaded: file names with
// blanks whole, --format=mpe as well as -f mpe, and the qualities, sizes and
// rates of the chosen format (avi when none is chosen).
TEST(Cli, BashCompletesNamesAndTheFormatsValues) {
  TTempFolder scratch;
  const std::string folder = scratch.MakeFolder("here");
  std::ofstream(folder + "/clip one.flv") << "x";
  std::ofstream(folder + "/clip two.flv") << "x";
  std::string completion = TREVALO_CLI_MAN;
  completion.replace(completion.size() - 2, 2, ".bash");
  // Words of the command line, the last one being completed; the replies one per line, sorted.
  const auto complete = [&](const std::vector<std::string>& Words) {
    std::string words;
    for (const std::string& word : Words) words += " " + Quoted(word);
    const std::string script = "source " + Quoted(completion) + "; COMP_WORDS=(trevalo-cli" + words +
                               "); COMP_CWORD=" + std::to_string(Words.size()) +
                               "; _trevalo_cli; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
    const std::string out = scratch.File("completion.txt");
    EXPECT_EQ(std::system(("cd " + Quoted(folder) + " && bash -c " + Quoted(script) + " >" + Quoted(out)).c_str()), 0);
    return Lines(ReadFile(out));
  };
  using TWords = std::vector<std::string>;
  EXPECT_EQ(complete({"cl"}), (TWords{"clip one.flv", "clip two.flv"}));
  EXPECT_EQ(complete({"-o", "clip o"}), (TWords{"clip one.flv"}));
  EXPECT_EQ(complete({"--format", "=", "mpe"}), (TWords{"mpeg1", "mpeg2"}));  // bash splits --format=mpe at the =
  EXPECT_EQ(complete({"--format=mpe"}), (TWords{"--format=mpeg1", "--format=mpeg2"}));  // one that does not
  EXPECT_EQ(complete({"-f", "mpe"}), (TWords{"mpeg1", "mpeg2"}));
  EXPECT_EQ(complete({"--dry"}), (TWords{"--dry-run"}));
  // The lists of the chosen format, as --list-formats --json gives them.
  const TJson formats = TJsonReader::Parse(RunCli(scratch, {"--list-formats", "--json"}).Out);
  const auto listed = [&](const std::string& Format, const std::string& List) {
    TWords words;
    for (const TJson& format : formats.Items)
      if (format["name"].Text == Format)
        for (const TJson& item : format[List].Items) words.push_back(item.Text);
    std::sort(words.begin(), words.end());
    return words;
  };
  EXPECT_EQ(complete({"-f", "psp", "--size", ""}), listed("psp", "frame_sizes"));
  EXPECT_EQ(complete({"--format=mp4", "--rate", ""}), listed("mp4", "frame_rates"));
  EXPECT_EQ(complete({"-q", ""}), listed("avi", "qualities"));
  EXPECT_EQ(complete({"-fwmv", "-q", ""}), listed("wmv", "qualities"));
  EXPECT_GT(listed("psp", "frame_sizes").size(), 2u);
  EXPECT_TRUE(complete({"-f", "dvd", "--size", ""}).empty());  // by --tv-type
}

// Outputs of the default folder, the folder of -o and the file of -o.
TEST(Cli, OutputIsAFileOrAFolder) {
  TTempFolder scratch;
  const std::string input = Fixture("sorenson_mp3.flv");
  // By default a "Trevalo" folder in the desktop's videos folder.
  std::filesystem::create_directories(scratch.File("config"));
  std::ofstream(scratch.File("config/user-dirs.dirs")) << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  ASSERT_EQ(RunCli(scratch, {"-f", "mp3", input}).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(Home(scratch) + "/Filme/Trevalo/sorenson_mp3.mp3"));

  struct TCase {
    std::vector<std::string> Args;
    std::string Expected;  // relative to the scratch folder
  };
  const std::vector<TCase> cases = {
      {{"-f", "mp3", "-o", scratch.File("song.mp3"), input}, "song.mp3"},
      {{"-f", "mp3", "-o", scratch.File("new/SONG.MP3"), input}, "new/SONG.MP3"},
      {{"-f", "mp3", "-o", scratch.File("folder"), input}, "folder/sorenson_mp3.mp3"},
      {{"-f", "psp", "-o", scratch.File("clip.mp4"), input}, "clip.mp4"},
      {{"-f", "mp3", "-o" + scratch.File("joined"), input}, "joined/sorenson_mp3.mp3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    const TRun run = RunCli(scratch, c.Args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.File(c.Expected))) << run.Out;
  }
  // A name in another format's extension is a mistake, not a folder to make.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "mp3", "-o", scratch.File("music.avi"), input},
        std::vector<std::string>{"-o", scratch.File("clip.MP4"), input}}) {
    const TRun wrong = RunCli(scratch, args);
    EXPECT_EQ(wrong.Status, 2) << args[args.size() - 2];
    EXPECT_NE(wrong.Err.find("--output " + args[args.size() - 2] + ": names a "), std::string::npos) << wrong.Err;
    EXPECT_FALSE(std::filesystem::exists(args[args.size() - 2]));
  }
  // A folder of such a name that exists is a folder.
  std::filesystem::create_directories(scratch.File("music.avi"));
  ASSERT_EQ(RunCli(scratch, {"-f", "mp3", "-o", scratch.File("music.avi"), input}).Status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.File("music.avi/sorenson_mp3.mp3")));
  // A named file is not replaced without --overwrite.
  const TRun again = RunCli(scratch, {"-f", "mp3", "-o", scratch.File("song.mp3"), input});
  EXPECT_EQ(again.Status, 2);
  EXPECT_NE(again.Err.find("--overwrite"), std::string::npos);
  EXPECT_EQ(RunCli(scratch, {"-f", "mp3", "--overwrite", "-o", scratch.File("song.mp3"), input}).Status, 0);
}

// An empty value is a usage error for every option that takes one, never
// "not given": -q "$Q" with Q unset must not go unnoticed. The options are
// read off the help, so that a new one is covered the day it lands.
TEST(Cli, AnEmptyValueIsAUsageErrorForEveryOption) {
  TTempFolder scratch;
  const std::string good = Fixture("ntsc.flv");
  std::vector<std::pair<std::string, std::string>> options;  // (--name, VALUE)
  for (const std::string& line : Lines(RunCli(scratch, {"--help"}).Out)) {
    const size_t dashes = line.find("--");
    if (dashes == std::string::npos || dashes > 10) continue;
    std::istringstream words(line.substr(dashes));
    std::string name, value;
    words >> name >> value;
    // A value name is written in capitals ("N", "WxH", "I/N"); a help text starts in small letters.
    if (!value.empty() && std::isupper(static_cast<unsigned char>(value[0]))) options.emplace_back(name, value);
  }
  ASSERT_GE(options.size(), 15u);  // the help is read as expected
  for (const auto& [name, value] : options) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name, "", good}, std::vector<std::string>{name + "=", good}}) {
      SCOPED_TRACE(args.front());
      const TRun run = RunCli(scratch, args);
      EXPECT_EQ(run.Status, 2);
      EXPECT_NE(run.Err.find(name + ": the value is empty (give " + value + ")"), std::string::npos) << run.Err;
      EXPECT_TRUE(run.Out.empty()) << run.Out;
      EXPECT_FALSE(std::filesystem::exists(Home(scratch)));
    }
  }
}

// The forms GNU getopt_long accepts, checked by the output names a dry run
// lists (a dry run converts nothing and makes no folder).
TEST(Cli, OptionsParseAsGetoptLongDoes) {
  TTempFolder scratch;
  const std::string input = Fixture("sorenson_mp3.flv");
  const std::string dir = scratch.File("o");
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;
  };
  const std::vector<TCase> cases = {
      {{"-f", "mp3", "-o", dir, "-n", input}, dir + "/sorenson_mp3.mp3"},
      {{"-fmp3", "-o" + dir, "--dry-run", input}, dir + "/sorenson_mp3.mp3"},
      {{"--format=mp3", "--output=" + dir, "--dry", input}, dir + "/sorenson_mp3.mp3"},
      {{"--form", "wmv", "--out", dir, "--dry-r", input}, dir + "/sorenson_mp3.wmv"},
      {{input, "-j2", "-fm1v", "-no", dir}, dir + "/sorenson_mp3.m1v"},  // -n and -o grouped, operands first
      {{"-f", "mp3", "-o", dir, "-n", "--", input}, dir + "/sorenson_mp3.mp3"},
      {{"-f", "mp3", "-o", dir, "--jobs=auto", "-n", input}, dir + "/sorenson_mp3.mp3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    const TRun run = RunCli(scratch, c.Args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "would convert 1/1 " + input + " -> " + c.Output + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
  // After "--" a name that starts with a dash is a file.
  const TRun dashed = RunCli(scratch, {"-n", "--", "-odd.flv"});
  EXPECT_EQ(dashed.Status, 1);
  EXPECT_NE(dashed.Err.find("-odd.flv: cannot be opened"), std::string::npos) << dashed.Err;
}

TEST(Cli, DryRunListsOutputNamesAndConvertsNothing) {
  TTempFolder scratch;
  const std::string out = scratch.File("out");
  std::filesystem::create_directories(out);
  std::ofstream(out + "/ntsc.mpeg") << "taken";
  const TRun run = RunCli(scratch, {"--json", "--dry-run", "-f", "mpeg1", "-o", out, Fixture("ntsc.flv"),
                                    Fixture("sorenson_mp3.flv"), scratch.File("missing.flv")});
  EXPECT_EQ(run.Status, 1);  // one input cannot be opened
  std::vector<std::string> planned;
  for (const TJson& event : JsonEvents(run)) {
    if (event["event"].Text == "plan") planned.push_back(event["output"].Text);
    EXPECT_NE(event["event"].Text, "start");
  }
  EXPECT_EQ(planned, (std::vector<std::string>{out + "/ntsc_(1).mpeg", out + "/sorenson_mp3.mpeg"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

TEST(Cli, EngineOptionsReachTheSession) {
  TTempFolder scratch;
  const std::string out = scratch.File("out");
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "--engine-options", "an=", "-o", out, Fixture("sorenson_mp3.flv")}).Status, 0);
  EXPECT_EQ(StreamOf(FfProbe(out + "/sorenson_mp3.avi"), "audio"), nullptr);

  // "help" lists the engine's options, one line each, and converts nothing.
  const TRun help = RunCli(scratch, {"--engine-options", "help"});
  EXPECT_EQ(help.Status, 0) << help.Err;
  EXPECT_NE(help.Out.find("\n  vb "), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("(from 0 to 2147483647)"), std::string::npos);
  EXPECT_NE(help.Out.find("instead: vfilters=pad"), std::string::npos);
  EXPECT_EQ(RunCli(scratch, {"--engine-options", "help", Fixture("sorenson_mp3.flv")}).Status, 2);
}

// A program started with its standard output and error in files, or its
// standard output in a pipe (PipeOut >= 0 receives the read end).
pid_t SpawnCli(std::vector<std::string> Args, const std::string& Out, const std::string& Err, int* PipeOut = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (PipeOut) {
    EXPECT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Args.insert(Args.begin(), TREVALO_CLI);
  std::vector<char*> argv;
  for (std::string& arg : Args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, TREVALO_CLI, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (PipeOut) {
    close(pipeEnds[1]);
    *PipeOut = pipeEnds[0];
  }
  return pid;
}

// Waits (bounded only against a hang) until Condition holds.
template <class TCondition>
bool WaitFor(const TCondition& Condition) {
  for (int i = 0; i < 2400; ++i) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitForText(const std::string& File, const std::string& Text) {
  return WaitFor([&] { return ReadFile(File).find(Text) != std::string::npos; });
}

// True when Events (JSON lines) hold a progress event at or past Seconds of output.
bool ProgressReached(const std::string& Events, double Seconds) {
  for (const std::string& line : Lines(Events)) {
    if (line.find("\"event\":\"progress\"") == std::string::npos || line.back() != '}') continue;
    if (TJsonReader::Parse(line)["time"].Value >= Seconds) return true;
  }
  return false;
}

// Waits (bounded only against a hang) until the run whose events go to File
// has written Seconds of its running file: then a stop leaves a part to keep.
bool WaitForProgress(const std::string& File, double Seconds) {
  return WaitFor([&] { return ProgressReached(ReadFile(File), Seconds); });
}

std::vector<TJson> EventsIn(const std::string& File) {
  TRun run;
  run.Out = ReadFile(File);
  return JsonEvents(run);
}

long CountEvents(const std::vector<TJson>& Events, const std::string& Kind) {
  return std::count_if(Events.begin(), Events.end(), [&](const TJson& E) { return E["event"].Text == Kind; });
}

int WaitExit(pid_t Pid) {
  int status = 0;
  return waitpid(Pid, &status, 0) == Pid ? ExitStatus(status) : -1;
}

// The signal a run died by, or 0 when it exited.
int WaitSignal(pid_t Pid) {
  int status = 0;
  if (waitpid(Pid, &status, 0) != Pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A file that takes long enough to be still converting when a signal comes: a
// DVD conversion of it outlasts the first progress line (five seconds) with
// time to spare, also in a build whose scaling and encoding got faster.
std::string MakeLongInput(const std::string& Name) {
  // Quiet sound beside the pictures: the disc formats take only files with both.
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=300 "
                              "-f lavfi -i anullsrc=r=22050:cl=mono -shortest -c:v flv1 -c:a libmp3lame -b:a 32k " +
                              Quoted(Name);
  return std::system(command.c_str()) == 0 ? Name : "";
}

std::vector<std::string> PartFiles(const std::string& Dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(Dir, error))
    if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
  return names;
}

// A stop leaves every file that stood at an output name as it was; the part
// converted so far never takes the plain name: it is kept as NAME_partial.EXT,
// and the end event names it.
TEST(Cli, InterruptKeepsWhatStoodAtTheNameAndSaysWhereThePartIs) {
  TTempFolder scratch;
  const std::string longInput = MakeLongInput(scratch.File("long.flv"));
  ASSERT_FALSE(longInput.empty());
  struct TCase {
    bool Overwrite;  // an older output stands there from the start, and may be replaced
    bool Appears;    // another run finishes its output at the name during the run
  };
  const TCase cases[] = {{true, false}, {false, true}, {false, false}};
  for (const TCase& c : cases) {
    const std::string out = scratch.MakeFolder(std::string("out") + (c.Overwrite ? "1" : c.Appears ? "2" : "3"));
    const std::string name = out + "/long.avi";
    const std::string partial = out + "/long_partial.avi";
    const std::string theirs = "an output that must survive";
    if (c.Overwrite) std::ofstream(name, std::ios::binary) << theirs;
    const std::string events = scratch.File("events.jsonl");
    std::vector<std::string> args = {"--json", "-f", "avi", "-o", out, longInput, longInput};
    if (c.Overwrite) args.insert(args.begin(), "--overwrite");
    const pid_t pid = SpawnCli(args, events, "/dev/null");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForProgress(events, 2.0));
    // Two files, one at a time: only the running one has a temporary file.
    EXPECT_EQ(PartFiles(out).size(), 1u);
    if (c.Appears) std::ofstream(name, std::ios::binary) << theirs;
    kill(pid, SIGINT);
    EXPECT_EQ(WaitSignal(pid), SIGINT);
    const std::vector<TJson> all = EventsIn(events);
    EXPECT_EQ(CountEvents(all, "start"), 1);
    const std::map<int, TJson> ends = EndEvents(all);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends.at(1)["status"].Text, "stopped");
    EXPECT_EQ(ends.at(1)["output"].Text, partial);
    EXPECT_NE(ends.at(1)["message"].Text.find(partial), std::string::npos) << ends.at(1)["message"].Text;
    // The file that never started names no output: none was made.
    EXPECT_EQ(ends.at(2)["status"].Text, "stopped");
    EXPECT_EQ(ends.at(2)["output"].Kind, TJson::Null);
    EXPECT_EQ(ends.at(2)["size"].Kind, TJson::Null);
    EXPECT_EQ(ends.at(2)["elapsed"].Value, 0.0);
    // The part that was kept is told by its size and duration.
    EXPECT_EQ(ends.at(1)["size"].Value, static_cast<double>(std::filesystem::file_size(partial)));
    EXPECT_GE(ends.at(1)["duration"].Value, 1.0);
    EXPECT_GE(std::stod(FfProbe(partial)["format"]["duration"].Text), 1.0);
    if (c.Overwrite || c.Appears) {
      EXPECT_EQ(ReadFile(name), theirs);
    } else {
      EXPECT_FALSE(std::filesystem::exists(name));
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/long_(1).avi"));
    EXPECT_TRUE(PartFiles(out).empty());
  }
}

// Ten seconds of picture and sound, for runs that are stopped or raced in
// their middle: read at their own pace (engine option "re") they last ten
// seconds, and without it they convert quickly.
std::string MakeTenSeconds(const std::string& Name) {
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
                              "-f lavfi -i sine=duration=10 -c:v flv1 -c:a libmp3lame -ar 44100 " + Quoted(Name);
  return std::system(command.c_str()) == 0 ? Name : "";
}


// True when the plain progress lines on standard error show the first file
// at or past Seconds ("progress 1/2 NAME 3% 00:00:02 1.2x left ...").
bool ProgressLineReached(const std::string& Errors, double Seconds) {
  for (const std::string& line : Lines(ReadFile(Errors))) {
    const size_t percent = line.rfind("% ");
    int hours = 0, minutes = 0, seconds = 0;
    if (line.rfind("progress 1/", 0) == 0 && percent != std::string::npos &&
        std::sscanf(line.c_str() + percent + 2, "%d:%d:%d", &hours, &minutes, &seconds) == 3 &&
        hours * 3600 + minutes * 60 + seconds >= Seconds)
      return true;
  }
  return false;
}

// A signal stops the running files; the program then dies by that signal, as
// shells expect of a child (so a loop around it stops, and a script sees
// 128 + its number). A reader of standard output that goes away stops the run
// at once, even when nothing is being written, and without a word.
TEST(Cli, SignalsStopTheRunAndTheProgramDiesByThem) {
  TTempFolder scratch;
  const std::string longInput = MakeLongInput(scratch.File("long.flv"));
  ASSERT_FALSE(longInput.empty());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string out = scratch.File("out" + std::to_string(signal));
    const std::string events = scratch.File("events.jsonl");
    const std::string errors = scratch.File("errors.txt");
    int pipeOut = -1;
    pid_t pid = 0;
    // The signal comes when more than a second is converted, so that a part is kept.
    if (signal == SIGPIPE) {
      // Plain events: nothing is written to standard output while the first
      // file converts, so only watching for the reader notices it is gone.
      pid = SpawnCli({"--progress", "-f", "dvd", "-o", out, longInput, longInput}, "", errors, &pipeOut);
      EXPECT_TRUE(WaitFor([&] { return ProgressLineReached(errors, 2); }));
      const std::string before = ReadFile(errors);
      close(pipeOut);
      EXPECT_EQ(WaitSignal(pid), SIGPIPE);
      EXPECT_EQ(ReadFile(errors), before);  // not a word more
    } else {
      pid = SpawnCli({"--json", "--progress", "-f", "dvd", "-o", out, longInput, longInput}, events, errors);
      EXPECT_TRUE(WaitForProgress(events, 1.5));
      kill(pid, signal);
      EXPECT_EQ(WaitSignal(pid), signal) << ReadFile(errors);
    }
    // The running file's part is kept under a name that says so; no
    // temporary file is left.
    EXPECT_TRUE(PartFiles(out).empty());
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      if (entry.path().filename() != ".trevalo-outputs") {
        EXPECT_EQ(entry.path().filename().string(), "long_partial_dvd.mpg");
      }
    }
    EXPECT_TRUE(std::filesystem::exists(out + "/long_partial_dvd.mpg"));
    if (signal == SIGPIPE) continue;
    const std::vector<TJson> all = EventsIn(events);
    // One file at a time: the second never started.
    EXPECT_EQ(CountEvents(all, "start"), 1);
    const std::map<int, TJson> ends = EndEvents(all);
    ASSERT_EQ(ends.size(), 2u);
    for (const auto& [file, end] : ends) EXPECT_EQ(end["status"].Text, "stopped");
    EXPECT_EQ(all.back()["event"].Text, "summary");
    EXPECT_EQ(all.back()["stopped"].Value, 2);
  }
}

// A signal that the parent set to be ignored stays ignored: under nohup a
// hang-up does not stop the run, and a job started with "&" by a script
// keeps running through Ctrl-C; the signals that are not ignored still stop it.
TEST(Cli, SignalsTheParentIgnoresStayIgnored) {
  TTempFolder scratch;
  const std::string input = MakeTenSeconds(scratch.File("ten.flv"));
  ASSERT_FALSE(input.empty());
  for (const int ignored : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(ignored));
    const std::string out = scratch.MakeFolder("out" + std::to_string(ignored));
    const std::string events = scratch.File("events.jsonl");
    const std::string errors = scratch.File("errors.txt");
    // The child inherits the ignored disposition, as it does from nohup or a shell.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(ignored, &ignore, &previous), 0);
    const pid_t pid =
        SpawnCli({"--json", "-f", "mp4", "--engine-options", "re=", "-o", out, input}, events, errors);
    sigaction(ignored, &previous, nullptr);
    ASSERT_TRUE(WaitForProgress(events, 1.0));
    kill(pid, ignored);
    // Still converting: the next second comes after the signal.
    EXPECT_TRUE(WaitForProgress(events, 3.0));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitSignal(pid), SIGTERM) << ReadFile(errors);
    EXPECT_EQ(ReadFile(errors).find(strsignal(ignored)), std::string::npos) << ReadFile(errors);
    EXPECT_TRUE(std::filesystem::exists(out + "/ten_partial.mp4"));
  }
}


// A server on the loopback that sends the first eight tenths of a file over
// HTTP and then nothing more, holding the connection open until it is destroyed: a
// network source that stalls.
class TStallingServer {
 public:
  explicit TStallingServer(std::string Body) : FBody(std::move(Body)) {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 4) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on the loopback");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TStallingServer() {
    shutdown(FListener, SHUT_RDWR);
    close(FListener);
    FThread.join();
    for (const int client : FClients) close(client);
  }
  std::string Url(const std::string& Name) const { return "http://127.0.0.1:" + std::to_string(FPort) + "/" + Name; }

 private:
  void Serve() {
    for (int client; (client = accept(FListener, nullptr, nullptr)) >= 0;) {
      FClients.push_back(client);
      char request[4096];
      if (recv(client, request, sizeof request, 0) <= 0) continue;
      // No length: a stream, as live sources send.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n";
      const std::string most = head + FBody.substr(0, FBody.size() * 8 / 10);
      (void)send(client, most.data(), most.size(), MSG_NOSIGNAL);
    }
  }
  std::string FBody;
  int FListener = -1;
  int FPort = 0;
  std::vector<int> FClients;  // held open, silent, until the end
  std::thread FThread;
};

// A stop reaches a conversion whose network source stopped sending: the read
// that waits is given up, the part converted so far is kept, and the program
// ends by the signal instead of waiting on the network.
TEST(Cli, AStopReachesANetworkReadThatStalls) {
  TTempFolder scratch;
  const std::string input = MakeTenSeconds(scratch.File("ten.flv"));
  ASSERT_FALSE(input.empty());
  TStallingServer server(ReadFile(input));
  const std::string out = scratch.MakeFolder("out");
  const std::string events = scratch.File("events.jsonl");
  const pid_t pid = SpawnCli({"--json", "-f", "avi", "-o", out, server.Url("ten.flv")}, events, "/dev/null");
  // Eight seconds of the file arrive, and then nothing: they convert in a
  // moment, and the run waits on the network. The output under way holds more
  // than two seconds (about 47 KB each) when the stop comes, so a part is kept.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> parts = PartFiles(out);
    std::error_code error;
    return parts.size() == 1 && std::filesystem::file_size(out + "/" + parts[0], error) > 150000 && !error;
  }));
  kill(pid, SIGINT);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the stop did not reach the read";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_TRUE(std::filesystem::exists(out + "/ten_partial.avi"));
  EXPECT_TRUE(PartFiles(out).empty());
}

// Which output is "ours for this input" is told by the output folder's
// record, so that --skip-existing works alike on a file system that keeps no
// extended attributes and for a format without tags (a program stream).
// After a stop, converting again takes the plain name back and removes the
// part; once finished, the output is skipped.
TEST(Cli, ConvertingAgainAfterAStopTakesThePlainNameBackAndThenSkips) {
  TTempFolder scratch;
  const std::string input = MakeTenSeconds(scratch.File("ten.flv"));
  ASSERT_FALSE(input.empty());
  const std::string out = scratch.MakeFolder("out");
  // ramfs keeps no extended attributes at all, where the machine lets the test mount one.
  struct TMount {
    std::string Dir;
    bool Mounted = false;
    ~TMount() {
      if (Mounted) umount2(Dir.c_str(), MNT_DETACH);
    }
  } ramfs{out, geteuid() == 0 && mount("ramfs", out.c_str(), "ramfs", 0, nullptr) == 0};
  if (!ramfs.Mounted) std::printf("ramfs cannot be mounted here: the test runs on the temporary folder\n");
  const std::string name = out + "/ten_dvd.mpg";
  const std::string partial = out + "/ten_partial_dvd.mpg";
  const std::vector<std::string> again = {"--json", "--skip-existing", "-f", "dvd", "-o", out, input};

  const std::string events = scratch.File("events.jsonl");
  const pid_t pid = SpawnCli({"--json", "--skip-existing", "-f", "dvd", "--engine-options", "re=", "-o", out, input},
                             events, "/dev/null");
  ASSERT_TRUE(WaitForProgress(events, 2.0));
  kill(pid, SIGINT);
  ASSERT_EQ(WaitSignal(pid), SIGINT);
  ASSERT_TRUE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(name));

  const TRun converted = RunCli(scratch, again);
  ASSERT_EQ(converted.Status, 0) << converted.Err;
  const std::map<int, TJson> ends = EndEvents(JsonEvents(converted));
  EXPECT_EQ(ends.at(1)["status"].Text, "done");
  EXPECT_EQ(ends.at(1)["output"].Text, name);
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(out + "/ten_(1)_dvd.mpg"));
  EXPECT_NEAR(std::stod(FfProbe(name)["format"]["duration"].Text), 10.0, 0.5);

  const auto finishedTime = std::filesystem::last_write_time(name);
  const TRun skipped = RunCli(scratch, again);
  ASSERT_EQ(skipped.Status, 0) << skipped.Err;
  EXPECT_EQ(EndEvents(JsonEvents(skipped)).at(1)["status"].Text, "skipped");
  EXPECT_EQ(std::filesystem::last_write_time(name), finishedTime);
}

// A file that Trevalo did not make is never replaced at a name given with
// -o, with or without --skip-existing; only --overwrite replaces it.
TEST(Cli, ANamedOutputNeverReplacesAFileTrevaloDidNotMake) {
  TTempFolder scratch;
  const std::string mine = scratch.File("mine.mp4");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=3 -c:v mpeg4 " + Quoted(mine)).c_str()), 0);
  const std::string original = ReadFile(mine);
  struct TCase {
    const char* Option;  // "" for none
    int Status;
    bool Replaced;
  };
  for (const TCase& c : {TCase{"--skip-existing", 1, false}, TCase{"", 2, false}, TCase{"--overwrite", 0, true}}) {
    SCOPED_TRACE(c.Option);
    std::vector<std::string> args = {"-f", "mp4", "-o", mine, Fixture("sorenson_mp3.flv")};
    if (*c.Option) args.insert(args.begin(), c.Option);
    const TRun run = RunCli(scratch, args);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_EQ(ReadFile(mine) == original, !c.Replaced);
    if (!c.Replaced) {
      EXPECT_NE(run.Err.find("--overwrite"), std::string::npos) << run.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.File("mine_(1).mp4")));
  }
}

// Another program finishes a file at the name given with -o while the run
// goes on: both files are kept, and the run fails saying where its output is.
TEST(Cli, ANamedOutputTakenWhileItRunsIsKeptBesideItAndTheRunFails) {
  TTempFolder scratch;
  const std::string input = MakeTenSeconds(scratch.File("ten.flv"));
  ASSERT_FALSE(input.empty());
  const std::string out = scratch.File("clip.mp4");
  const std::string kept = scratch.File("clip_(1).mp4");
  const std::string events = scratch.File("events.jsonl");
  const pid_t pid = SpawnCli({"--json", "-f", "mp4", "--engine-options", "re=", "-o", out, input}, events, "/dev/null");
  ASSERT_TRUE(WaitForProgress(events, 1.0));
  const std::string theirs = "finished by another run";
  std::ofstream(out, std::ios::binary) << theirs;
  EXPECT_EQ(WaitExit(pid), 1);
  const std::map<int, TJson> ends = EndEvents(EventsIn(events));
  EXPECT_EQ(ends.at(1)["status"].Text, "failed");
  EXPECT_EQ(ends.at(1)["output"].Text, kept);
  EXPECT_NE(ends.at(1)["message"].Text.find("kept as " + kept), std::string::npos) << ends.at(1)["message"].Text;
  EXPECT_EQ(ReadFile(out), theirs);
  EXPECT_NEAR(std::stod(FfProbe(kept)["format"]["duration"].Text), 10.0, 0.5);
}

TEST(Cli, AProgramThatCannotWriteItsOutputFails) {
  for (const char* action : {"--version", "--list-formats", "--help"}) {
    const std::string command = Quoted(TREVALO_CLI) + " " + action + " >/dev/full 2>/dev/null";
    EXPECT_EQ(ExitStatus(std::system(command.c_str())), 1) << action;
  }
}

// Names that are not UTF-8 or hold a newline: JSON events stay valid (the
// name comes back byte for byte through Python's surrogate escapes) and a
// plain event stays on one line.
TEST(Cli, EventsStayValidForAnyFileName) {
  TTempFolder scratch;
  const std::string odd = scratch.File("caf\xe9\nclip \xff.flv");
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), odd);
  const TRun run = RunCli(scratch, {"--json", "-f", "mp3", "-o", scratch.File("out"), odd});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string events = scratch.File("events.jsonl");
  std::ofstream(events, std::ios::binary) << run.Out;
  const std::string check = "python3 -c 'import json, os, sys\n"
                            "events = [json.loads(line.decode(\"utf-8\")) for line in open(sys.argv[1], \"rb\")]\n"
                            "assert all(os.fsencode(e[\"input\"]) == os.fsencode(sys.argv[2]) for e in events[:-1]), events\n"
                            "assert [e[\"event\"] for e in events][-2:] == [\"end\", \"summary\"], events\n"
                            "progress = [e for e in events if e[\"event\"] == \"progress\"]\n"
                            "assert progress and all(\"elapsed\" in e and \"speed\" in e for e in progress), progress\n"
                            "assert all(e.get(\"fps\", 1) > 0 for e in progress), progress' " +
                            Quoted(events) + " " + Quoted(odd);
  EXPECT_EQ(ExitStatus(std::system(check.c_str())), 0) << run.Out;

  const TRun plain = RunCli(scratch, {"-f", "mp3", "-o", scratch.File("plain"), odd});
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  const std::vector<std::string> lines = Lines(plain.Out);
  ASSERT_EQ(lines.size(), 3u) << plain.Out;
  EXPECT_NE(lines[1].find("caf\xe9\\nclip \xff.flv"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("1 file: 1 converted", 0), 0u) << lines[2];
}

// A manifest written elsewhere: a byte-order mark, names relative to its own
// folder, and a missing input reported with the manifest's line.
TEST(Cli, ManifestNamesAreTakenFromItsFolder) {
  TTempFolder scratch;
  const std::string folder = scratch.File("jobs");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), folder + "/clip one.flv");
  const std::string manifest = folder + "/jobs.txt";
  std::ofstream(manifest, std::ios::binary) << "\xef\xbb\xbf\"clip one.flv\" mp3\r\n"
                                            << "missing.flv mp3\n"
                                            << "clip\\ one.flv m1v\n";
  const TRun run = RunCli(scratch, {"--json", "--manifest", manifest, "-o", scratch.File("out")});
  EXPECT_EQ(run.Status, 1);
  const std::map<int, TJson> ends = EndEvents(JsonEvents(run));
  ASSERT_EQ(ends.size(), 3u) << run.Out;
  EXPECT_EQ(ends.at(1)["status"].Text, "done") << ends.at(1)["message"].Text;
  EXPECT_EQ(ends.at(3)["status"].Text, "done") << ends.at(3)["message"].Text;
  EXPECT_EQ(ends.at(2)["status"].Text, "failed");
  EXPECT_NE(ends.at(2)["message"].Text.find("jobs.txt:2: cannot be opened"), std::string::npos) << ends.at(2)["message"].Text;
  EXPECT_TRUE(std::filesystem::exists(scratch.File("out/clip one.mp3")));
}

// A manifest from a pipe (standard input as "-" or /dev/stdin, bash's
// <(...)) names files of the working folder; /dev/stdin standing for a
// regular manifest names files of that manifest's folder, as the manifest
// itself would.
TEST(Cli, AManifestFromAPipeNamesFilesOfTheWorkingFolder) {
  TTempFolder scratch;
  const std::string work = scratch.MakeFolder("work");
  const std::string jobs = scratch.MakeFolder("jobs");
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), work + "/clip one.flv");
  std::filesystem::copy_file(Fixture("h264_aac.flv"), jobs + "/clip one.flv");
  std::ofstream(jobs + "/jobs.txt") << "'clip one.flv' mp3\n";
  const std::string cli = WithHome(scratch, Quoted(TREVALO_CLI)) + " --json -o " + Quoted(scratch.File("out"));
  const std::string lines = "printf '%s\\n' \"'clip one.flv' mp3\"";
  struct TCase {
    std::string Command;  // run in the working folder
    std::string Source;   // the folder of the file converted
  };
  const std::vector<TCase> cases = {
      {lines + " | " + cli + " --manifest /dev/stdin", work},
      {lines + " | " + cli + " --manifest -", work},
      {"bash -c " + Quoted(cli + " --manifest <(" + lines + ")"), work},
      {cli + " --manifest /dev/stdin < " + Quoted(jobs + "/jobs.txt"), jobs},
      {cli + " --manifest ../jobs/jobs.txt </dev/null", jobs},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    std::filesystem::remove_all(scratch.File("out"));
    const std::string events = scratch.File("events.jsonl");
    const int status = std::system(("cd " + Quoted(work) + " && " + c.Command + " >" + Quoted(events) + " 2>&1").c_str());
    ASSERT_EQ(ExitStatus(status), 0) << ReadFile(events);
    const std::map<int, TJson> ends = EndEvents(EventsIn(events));
    ASSERT_EQ(ends.size(), 1u) << ReadFile(events);
    EXPECT_EQ(ends.at(1)["status"].Text, "done") << ends.at(1)["message"].Text;
    // Which of the two files it was.
    std::filesystem::path input = ends.at(1)["input"].Text;
    if (input.is_relative()) input = work / input;
    EXPECT_TRUE(std::filesystem::equivalent(input, c.Source + "/clip one.flv")) << input;
    EXPECT_TRUE(std::filesystem::exists(scratch.File("out/clip one.mp3")));
  }
}

// Messages in plain words, each naming its file once.
TEST(Cli, ProblemsAreToldInPlainWords) {
  TTempFolder scratch;
  const TRun run = RunCli(scratch, {"-f", "mp3", "-o", scratch.File("out"), Fixture("ntsc.flv"), scratch.File("gone.flv")});
  EXPECT_EQ(run.Status, 1);
  const std::vector<std::string> errors = Lines(run.Err);
  ASSERT_EQ(errors.size(), 2u) << run.Err;
  for (const std::string& line : errors) {
    const std::string name = line.find("ntsc.flv") != std::string::npos ? "ntsc.flv" : "gone.flv";
    EXPECT_EQ(line.find(name), line.rfind(name)) << line;
    EXPECT_EQ(line.find("quiet:"), std::string::npos) << line;
  }
  EXPECT_NE(run.Err.find("ntsc.flv: the file has no sound; MP3 needs sound"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("gone.flv: cannot be opened: No such file or directory"), std::string::npos) << run.Err;
  EXPECT_NE(run.Out.find("2 files: 0 converted, 2 failed"), std::string::npos) << run.Out;
}

// A format that needs a stream the file lacks is refused before any work, in words.
TEST(Cli, AFormatThatNeedsAStreamTheFileLacksIsRefusedBeforeWork) {
  TTempFolder scratch;
  const TRun run = RunCli(scratch, {"-f", "dvd", "-o", scratch.File("out"), Fixture("audio_only.flv")});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("audio_only.flv: the file has no picture; DVD needs both picture and sound"), std::string::npos)
      << run.Err;
  EXPECT_TRUE(!std::filesystem::exists(scratch.File("out")) || std::filesystem::is_empty(scratch.File("out")));
}

// The file's warnings and the engine's lines (-v, --log-level debug) name
// the file once, as the user gave it: no internal "unicode:utf8:" mark of a
// name, and a control byte of a name or of a library's text escaped.
TEST(Cli, WarningsAndEngineLinesNameTheFileOnceAndPlainly) {
  TTempFolder scratch;
  const std::string input = scratch.MakeFolder("odd") + "/e\x1bx.flv";  // an escape byte in the name
  std::filesystem::copy_file(Fixture("truncated.flv"), input);
  const std::string shown = scratch.File("odd") + "/e\\x1bx.flv";
  for (const char* level : {"-v", "--log-level=debug"}) {
    SCOPED_TRACE(level);
    const TRun run = RunCli(scratch, {level, "-f", "avi", "-o", scratch.File("out"), "--overwrite", input});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err.find("unicode:utf8:"), std::string::npos);
    EXPECT_EQ(run.Err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.Err.find("trevalo-cli: " + shown + ": warning: input ended at "), std::string::npos) << run.Err;
    EXPECT_NE(run.Out.find("warning 1/1 " + shown + ": input ended at "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("-> " + scratch.File("out") + "/e\\x1bx.avi (copied: audio): input ended at "),
              std::string::npos) << run.Out;
  }
}


// The bars go to standard error, so a terminal shows them while the events go
// to a file; names of wide characters keep the bars in one column.
TEST(Cli, TerminalShowsProgressOnStandardErrorWhileEventsGoToAFile) {
  TTempFolder scratch;
  const std::string wide = scratch.File("\u65e5\u672c\u8a9e\u306e\u52d5\u753b.flv");  // six wide characters
  const std::string combining = scratch.File("cafe\u0301.flv");  // "e" and a combining accent
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), wide);
  std::filesystem::copy_file(Fixture("h264_aac.flv"), combining);
  const std::string typescript = scratch.File("typescript");
  const std::string events = scratch.File("events.log");
  const std::string command = WithHome(scratch, Quoted(TREVALO_CLI)) + " -j 2 -f mpeg2 -o " + Quoted(scratch.File("out")) +
                              " " + Quoted(wide) + " " + Quoted(combining) + " >" + Quoted(events);
  // script gives the program a pseudo-terminal and records what it wrote there.
  const std::string run = "script -qefc " + Quoted(command) + " " + Quoted(typescript) + " >/dev/null </dev/null";
  ASSERT_EQ(ExitStatus(std::system(run.c_str())), 0);
  const std::string screen = ReadFile(typescript);
  EXPECT_NE(screen.find("\x1b[1A\x1b[2K"), std::string::npos) << "no line was redrawn in place";
  EXPECT_NE(screen.find("total "), std::string::npos);
  EXPECT_NE(screen.find(" left "), std::string::npos);
  // Every file bar starts in the same column, whatever its name.
  std::set<int> barColumns;
  std::string cleaned;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen.compare(i, 8, "\x1b[1A\x1b[2K") == 0) {
      cleaned += '\n';
      i += 7;
    } else if (screen[i] != '\r') {
      cleaned += screen[i];
    }
  }
  for (const std::string& line : Lines(cleaned)) {
    const size_t bar = line.find(" [");
    if (bar == std::string::npos || line.rfind("total ", 0) == 0 || line.find('%') == std::string::npos) continue;
    barColumns.insert(Columns(line.substr(0, bar)));
  }
  EXPECT_EQ(barColumns.size(), 1u) << cleaned;
  // The events went to the file, not to the terminal.
  const std::vector<std::string> lines = Lines(ReadFile(events));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("start ", 0), 0u) << lines.front();
  EXPECT_NE(lines.back().find("2 files: 2 converted, 0 failed, 0 stopped, 0 skipped in "), std::string::npos)
      << lines.back();
  EXPECT_EQ(screen.find("start 1/2"), std::string::npos);
}

// The environment of a child: this process's, with the given variables set.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& Set) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string entry = *variable;
    const bool replaced = std::any_of(Set.begin(), Set.end(), [&](const auto& S) { return entry.rfind(S.first + "=", 0) == 0; });
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : Set) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& Texts) {
  std::vector<char*> pointers;
  for (std::string& text : Texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs the program on a pseudo-terminal of Columns columns (standard input
// and error on it, standard output into the file Events) with TERM set to
// Term; returns every byte written to the terminal and sets Status.
std::string RunOnTerminal(const TTempFolder& Scratch, std::vector<std::string> Args, int Columns, const std::string& Term,
                          const std::string& Events, int& Status) {
  Args.insert(Args.begin(), TREVALO_CLI);
  std::vector<std::string> environment =
      ChildEnvironment({{"HOME", Home(Scratch)}, {"XDG_CONFIG_HOME", Scratch.File("config")}, {"TERM", Term}});
  std::vector<char*> argv = Pointers(Args);
  std::vector<char*> envp = Pointers(environment);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(Columns);
  size.ws_row = 24;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    const int out = open(Events.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    execve(TREVALO_CLI, argv.data(), envp.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string screen;
  char buffer[4096];
  // The terminal reads end (EIO) when the program and its children have closed it.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(got));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  Status = ExitStatus(status);
  return screen;
}

// The lines a terminal shows of Screen, split where the program moves to
// another line or back to the start of one: a newline, a carriage return,
// or a cursor movement.
std::vector<std::string> ScreenPieces(const std::string& Screen) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < Screen.size(); ++i) {
    if (Screen[i] == '\x1b') {
      // A control sequence: ESC [ parameters final-byte.
      size_t end = i + 1;
      if (end < Screen.size() && Screen[end] == '[')
        while (++end < Screen.size() && !(Screen[end] >= 0x40 && Screen[end] <= 0x7e)) {
        }
      i = end;
      pieces.emplace_back();
    } else if (Screen[i] == '\n' || Screen[i] == '\r') {
      pieces.emplace_back();
    } else {
      pieces.back() += Screen[i];
    }
  }
  return pieces;
}

// On a narrow terminal every line of the bars fits its width (the names cut
// with "..."), so that no line wraps and none is left behind when the bars
// are redrawn; a terminal that knows no cursor movement (TERM=dumb) gets no
// control sequence at all, only carriage returns.
TEST(Cli, ProgressFitsNarrowAndDumbTerminals) {
  TTempFolder scratch;
  const std::string longName = std::string(50, 'n') + "-the-end.flv";
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), scratch.File(longName));
  std::filesystem::copy_file(Fixture("h264_aac.flv"), scratch.File("\u65e5\u672c\u8a9e" + longName));
  struct TCase {
    int Columns;
    const char* Term;
  };
  for (const TCase& c : {TCase{40, "xterm"}, TCase{20, "xterm"}, TCase{8, "xterm"}, TCase{56, "dumb"}, TCase{12, "dumb"}}) {
    SCOPED_TRACE(std::to_string(c.Columns) + " columns, TERM=" + c.Term);
    int status = -1;
    const std::string screen =
        RunOnTerminal(scratch, {"-j", "2", "-f", "mpeg1", "--overwrite", "-o", scratch.File("out"), scratch.File(longName),
                                scratch.File("\u65e5\u672c\u8a9e" + longName)},
                      c.Columns, c.Term, scratch.File("events.log"), status);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find("total "), std::string::npos) << screen;
    bool cut = false;
    for (const std::string& piece : ScreenPieces(screen)) {
      EXPECT_LT(Columns(piece), c.Columns) << piece;
      cut = cut || piece.find("...") != std::string::npos;
    }
    if (std::string(c.Term) == "dumb") {
      EXPECT_EQ(screen.find('\x1b'), std::string::npos) << "a control sequence on a dumb terminal";
    } else {
      EXPECT_NE(screen.find("\x1b[1A"), std::string::npos) << "the bars were not redrawn in place";
      if (c.Columns >= 20) {
        EXPECT_TRUE(cut) << "no name was cut: " << screen;
      }
    }
  }
}

// A file's input is opened only when the file starts, so a long batch with
// several files at once keeps few files open: under a low limit of open
// files (ulimit -n) every file converts.
TEST(Cli, ALongBatchKeepsFewFilesOpen) {
  TTempFolder scratch;
  const std::string in = scratch.MakeFolder("in");
  std::vector<std::string> args = {"-j", "8", "-f", "mp3", "-o", scratch.File("out")};
  constexpr int kFiles = 80;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = in + "/f" + std::to_string(i) + ".flv";
    std::filesystem::create_hard_link(Fixture("sorenson_mp3.flv"), name);
    args.push_back(name);
  }
  args.insert(args.begin(), TREVALO_CLI);
  std::vector<std::string> environment = ChildEnvironment({{"HOME", Home(scratch)}});
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  const std::string out = scratch.File("stdout.txt");
  const std::string err = scratch.File("stderr.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit few{48, 48};
    const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 || close(outFile) != 0 ||
        close(errFile) != 0 || setrlimit(RLIMIT_NOFILE, &few) != 0)
      _exit(126);
    execve(TREVALO_CLI, argv.data(), envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(ExitStatus(status), 0) << ReadFile(err);
  EXPECT_EQ(ReadFile(err).find("Too many open files"), std::string::npos) << ReadFile(err);
  EXPECT_NE(ReadFile(out).find(std::to_string(kFiles) + " files: " + std::to_string(kFiles) + " converted, 0 failed"),
            std::string::npos) << ReadFile(out);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.File("out")), {}), kFiles + 1);  // and the record
}

// With --overwrite a finished output replaces an older one and keeps its
// permissions; a conversion that fails leaves the older one byte for byte.
TEST(Cli, AFailedConversionOverAnExistingOutputLeavesIt) {
  TTempFolder scratch;
  const std::string out = scratch.MakeFolder("out");
  const std::string name = out + "/sorenson_mp3.avi";
  const std::string older = "an older good output";
  std::ofstream(name, std::ios::binary) << older;
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  // H.263 takes only a few picture sizes: the encoder refuses this source's when the run starts.
  const TRun failed = RunCli(scratch, {"--overwrite", "-f", "avi", "--engine-options", "vcodec=h263", "-o", out,
                                       Fixture("sorenson_mp3.flv")});
  EXPECT_EQ(failed.Status, 1) << failed.Out << failed.Err;
  EXPECT_EQ(ReadFile(name), older);
  EXPECT_TRUE(PartFiles(out).empty());

  const TRun done = RunCli(scratch, {"--overwrite", "-f", "avi", "-o", out, Fixture("sorenson_mp3.flv")});
  ASSERT_EQ(done.Status, 0) << done.Err;
  EXPECT_EQ(ReadFile(name).substr(0, 4), "RIFF");
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A full disk fails the file and leaves the older output that --overwrite
// would have replaced.
TEST(Cli, AFullDiskLeavesTheOlderOutput) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TTempFolder scratch;
  const std::string small = scratch.MakeFolder("small");
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string name = small + "/h264_aac.avi";
  const std::string older(4000, 'o');
  std::ofstream(name, std::ios::binary) << older;
  // Far more than 64 KiB in two seconds.
  const TRun run = RunCli(scratch, {"--json", "--overwrite", "-f", "avi", "--size", "640x480", "--engine-options",
                                    "b=8000k", "-o", small, Fixture("h264_aac.flv")});
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("No space left on device"), std::string::npos) << run.Out;
  EXPECT_EQ(ReadFile(name), older);
  EXPECT_TRUE(PartFiles(small).empty());
  umount(small.c_str());
}

// Without --overwrite any entry takes a name, a link that points nowhere too,
// and two programs converting into one folder at once each keep their own file.
TEST(Cli, NoExistingEntryIsReplacedAndTwoRunsGetTwoNames) {
  TTempFolder scratch;
  const std::string out = scratch.MakeFolder("out");
  const std::string link = out + "/sorenson_mp3.avi";
  ASSERT_EQ(symlink("nowhere.avi", link.c_str()), 0);
  const TRun run = RunCli(scratch, {"-f", "avi", "-o", out, Fixture("sorenson_mp3.flv")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "nowhere.avi");
  EXPECT_EQ(ReadFile(out + "/sorenson_mp3_(1).avi").substr(0, 4), "RIFF");

  // Both pick the same free name at the start; the one that finishes second takes the next.
  const std::string shared = scratch.MakeFolder("shared");
  const std::vector<std::string> args = {"--json", "-f", "avi", "-o", shared, Fixture("h264_aac.flv")};
  const pid_t first = SpawnCli(args, scratch.File("first.jsonl"), "/dev/null");
  const pid_t second = SpawnCli(args, scratch.File("second.jsonl"), "/dev/null");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_EQ(WaitExit(second), 0);
  std::set<std::string> outputs;
  for (const char* events : {"first.jsonl", "second.jsonl"}) {
    TRun events_run;
    events_run.Out = ReadFile(scratch.File(events));
    const std::map<int, TJson> ends = EndEvents(JsonEvents(events_run));
    ASSERT_EQ(ends.size(), 1u) << events;
    EXPECT_EQ(ends.at(1)["status"].Text, "done");
    outputs.insert(ends.at(1)["output"].Text);
  }
  EXPECT_EQ(outputs, (std::set<std::string>{shared + "/h264_aac.avi", shared + "/h264_aac_(1).avi"}));
  for (const std::string& output : outputs) EXPECT_NEAR(std::stod(FfProbe(output)["format"]["duration"].Text), 2.0, 0.2);
}

// --skip-existing skips only the output that was made from this very input
// and is as long as it; another file of the same name keeps its output.
TEST(Cli, SkipExistingSkipsOnlyAnOutputOfThisInput) {
  TTempFolder scratch;
  const std::string a = scratch.MakeFolder("a") + "/clip.flv";
  const std::string b = scratch.MakeFolder("b") + "/clip.flv";
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), a);
  std::filesystem::copy_file(Fixture("keyframes5s.flv"), b);
  const std::string out = scratch.File("out");
  ASSERT_EQ(RunCli(scratch, {"--skip-existing", "-f", "avi", "-o", out, a, b}).Status, 0);
  const std::string ofA = ReadFile(out + "/clip.avi");
  const std::string ofB = ReadFile(out + "/clip_(1).avi");
  ASSERT_FALSE(ofA.empty());
  ASSERT_FALSE(ofB.empty());
  // What a killed run left behind goes, even when nothing is converted.
  std::ofstream(out + "/clip.avi.Zz9Yy8.part") << "abandoned";

  // The other order: each input finds its own output.
  const TRun again = RunCli(scratch, {"--json", "--skip-existing", "-f", "avi", "-o", out, b, a});
  ASSERT_EQ(again.Status, 0) << again.Err;
  const std::map<int, TJson> ends = EndEvents(JsonEvents(again));
  EXPECT_EQ(ends.at(1)["status"].Text, "skipped");
  EXPECT_EQ(ends.at(1)["output"].Text, out + "/clip_(1).avi");
  EXPECT_EQ(ends.at(2)["status"].Text, "skipped");
  EXPECT_EQ(ends.at(2)["output"].Text, out + "/clip.avi");
  EXPECT_EQ(ReadFile(out + "/clip.avi"), ofA);
  EXPECT_EQ(ReadFile(out + "/clip_(1).avi"), ofB);
  EXPECT_TRUE(PartFiles(out).empty());

  // An output of another length from another source is no reason to skip,
  // and is not replaced: the 5 s output of b stands where a's would go.
  const std::string other = scratch.MakeFolder("other");
  std::filesystem::copy_file(out + "/clip_(1).avi", other + "/clip.avi");
  const TRun foreign = RunCli(scratch, {"--json", "--skip-existing", "-f", "avi", "-o", other, a});
  ASSERT_EQ(foreign.Status, 0) << foreign.Err;
  EXPECT_EQ(EndEvents(JsonEvents(foreign)).at(1)["status"].Text, "done");
  EXPECT_EQ(ReadFile(other + "/clip.avi"), ofB);
  EXPECT_NEAR(std::stod(FfProbe(other + "/clip_(1).avi")["format"]["duration"].Text), 2.0, 0.2);
  // A source that changed since is a new source: its old output is not its own.
  std::filesystem::last_write_time(a, std::filesystem::last_write_time(a) + std::chrono::seconds(5));
  const TRun changed = RunCli(scratch, {"--json", "--skip-existing", "-f", "avi", "-o", out, a});
  EXPECT_EQ(EndEvents(JsonEvents(changed)).at(1)["status"].Text, "done");
  EXPECT_EQ(ReadFile(out + "/clip.avi"), ofA);
}

// A run that is killed leaves its temporary file; the next run that writes
// that output removes it. Names near the limit of one name convert too.
TEST(Cli, AKilledRunsTemporaryFileGoesWithTheNextRun) {
  TTempFolder scratch;
  const std::string killed = MakeLongInput(scratch.MakeFolder("k") + "/clip.flv");
  ASSERT_FALSE(killed.empty());
  const std::string out = scratch.MakeFolder("out");
  const std::string events = scratch.File("events.jsonl");
  const pid_t pid = SpawnCli({"--json", "-f", "avi", "-o", out, killed}, events, "/dev/null");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForText(events, "\"progress\""));
  kill(pid, SIGKILL);
  WaitExit(pid);
  ASSERT_EQ(PartFiles(out).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(out + "/clip.avi"));

  const std::string again = scratch.MakeFolder("s") + "/clip.flv";
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), again);
  ASSERT_EQ(RunCli(scratch, {"-f", "avi", "-o", out, again}).Status, 0);
  EXPECT_TRUE(PartFiles(out).empty());
  EXPECT_TRUE(std::filesystem::exists(out + "/clip.avi"));

  // 246 + ".avi": the temporary name must shorten the stem to fit.
  const std::string longName = scratch.File(std::string(246, 'n') + ".flv");
  std::filesystem::copy_file(Fixture("sorenson_mp3.flv"), longName);
  const TRun run = RunCli(scratch, {"-f", "avi", "-o", out, longName});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile(out + "/" + std::string(246, 'n') + ".avi").substr(0, 4), "RIFF");
  EXPECT_TRUE(PartFiles(out).empty());
}

// A finished output is on the disk before it gets its name, and its folder
// after: fsync of the temporary file precedes the rename, fsync of the folder follows.
TEST(Cli, AnOutputIsFlushedBeforeItIsRenamed) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  TTempFolder scratch;
  const std::string out = scratch.MakeFolder("out");
  const std::string trace = scratch.File("trace.txt");
  // The leak checker traces the process itself, which it cannot do under strace.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat -o " +
                              Quoted(trace) + " " + Quoted(TREVALO_CLI) + " -f avi -o " + Quoted(out) + " " +
                              Quoted(Fixture("sorenson_mp3.flv")) + " >/dev/null 2>&1";
  if (ExitStatus(std::system(command.c_str())) != 0) GTEST_SKIP() << "strace cannot trace here";
  const std::vector<std::string> lines = Lines(ReadFile(trace));
  const auto find = [&](size_t From, const std::string& A, const std::string& B) {
    for (size_t i = From; i < lines.size(); ++i)
      if (lines[i].find(A) != std::string::npos && lines[i].find(B) != std::string::npos) return i;
    return lines.size();
  };
  const size_t fileSync = find(0, "fsync(", ".part>");
  const size_t rename = find(0, "rename", "/sorenson_mp3.avi\"");
  const size_t folderSync = find(rename, "fsync(", "<" + out + ">");
  ASSERT_LT(fileSync, lines.size()) << ReadFile(trace);
  ASSERT_LT(rename, lines.size()) << ReadFile(trace);
  EXPECT_LT(fileSync, rename);
  EXPECT_LT(folderSync, lines.size()) << ReadFile(trace);
}

}  // namespace
}  // namespace trevalo::test
