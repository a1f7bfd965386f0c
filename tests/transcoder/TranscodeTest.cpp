// Real conversions of the generated fixtures through the engine component,
// checked with ffprobe as an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "transcoder/ConversionSupport.h"
#include "engine/FFmpegEngine.h"
#include "base/MainThread.h"
#include "engine/Threads.h"

namespace trevalo {
namespace {

using test::Fixture;
using test::TTempFolder;

using TFields = std::map<std::string, std::string>;

// What ffprobe says about a file: one field map per stream and one for the container.
struct TProbed {
  std::vector<TFields> Streams;
  TFields Format;

  const TFields* First(const std::string& Type) const {
    for (const auto& s : Streams)
      if (s.count("codec_type") && s.at("codec_type") == Type) return &s;
    return nullptr;
  }
  double Duration() const { return Format.count("duration") ? std::stod(Format.at("duration")) : -1; }
};

std::string RunCommand(const std::string& Command) { return test::CommandOutput(Command); }

// The flat objects of ffprobe's JSON ("streams" entries and "format").
TFields ParseObject(const std::string& Text) {
  TFields fields;
  static const std::regex pair(R"re("(\w+)":\s*("([^"]*)"|[-0-9.]+))re");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), pair); it != std::sregex_iterator(); ++it)
    fields[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
  return fields;
}

TProbed Probe(const std::string& File) {
  const std::string json = RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,codec_tag_string,width,height,avg_frame_rate,r_frame_rate,sample_rate,channels,"
      "nb_read_frames:format=duration,format_name -of json '" +
      File + "'");
  TProbed probed;
  const size_t streams = json.find("\"streams\"");
  const size_t format = json.find("\"format\"");
  if (streams != std::string::npos) {
    const size_t end = json.find("\n    ]", streams);  // tag strings may hold brackets
    size_t at = json.find('{', streams);
    while (at != std::string::npos && at < end) {
      const size_t close = json.find('}', at);
      probed.Streams.push_back(ParseObject(json.substr(at, close - at)));
      at = json.find('{', close);
    }
  }
  if (format != std::string::npos) probed.Format = ParseObject(json.substr(format, json.find('}', format) - format));
  return probed;
}

double Rate(const std::string& Fraction) {
  const size_t slash = Fraction.find('/');
  if (slash == std::string::npos) return std::stod(Fraction);
  const double den = std::stod(Fraction.substr(slash + 1));
  return den == 0 ? 0 : std::stod(Fraction.substr(0, slash)) / den;
}

// A file made by the ffmpeg tool in the temporary folder from its input and output arguments.
std::string MakeMedia(const TTempFolder& Dir, const std::string& Name, const std::string& Arguments) {
  const std::string file = Dir.File(Name);
  RunCommand("ffmpeg -nostdin -loglevel error -y " + Arguments + " '" + file + "'");
  return file;
}

// Files joined byte by byte: elementary streams that change their kind midway.
std::string Concatenate(const TTempFolder& Dir, const std::string& Name, const std::string& First,
                        const std::string& Second) {
  const std::string file = Dir.File(Name);
  RunCommand("cat '" + First + "' '" + Second + "' > '" + file + "'");
  return file;
}

class TranscodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibrariesOrFail();
    Engine.OnTerminate = [this](TFFmpegEngine&, const TTerminateInfo& Info) {
      std::lock_guard lock(Mutex);
      if (Info.TaskIndex >= 0) {
        Notices.push_back(Info);
        TaskDone.Set();
      }
      if (Info.TaskIndex == -1) Final.Set();
    };
  }

  // Converts one input into Output in the calling thread; the task's terminate notice.
  TTerminateInfo Convert(const std::string& Input, const std::string& Output, TOutputOptions Options) {
    return ConvertFile(Fixture(Input), Output, Options);
  }
  // A run that went to its end without an error.
  static void ExpectConverted(const TTerminateInfo& Info) {
    EXPECT_TRUE(Info.Completed);
    EXPECT_FALSE(Info.Failed) << Info.ErrorMessage;
  }

  TTerminateInfo ConvertFile(const std::string& Input, const std::string& Output, TOutputOptions Options) {
    Engine.ClearTasks();
    {
      std::lock_guard lock(Mutex);
      Notices.clear();
    }
    const int task = Engine.AddTask(Input, nullptr);
    EXPECT_GE(task, 0) << Engine.LastErrorMessage();
    EXPECT_TRUE(Engine.SetOutputFile(task, Output, &Options)) << Engine.LastErrorMessage();
    Engine.StartTask(0);
    std::lock_guard lock(Mutex);
    EXPECT_EQ(Notices.size(), 1u);
    return Notices.empty() ? TTerminateInfo{} : Notices.back();
  }

  // The engine goes first: its terminate deliveries write into the members above it.
  TTempFolder Dir;
  std::mutex Mutex;
  std::vector<TTerminateInfo> Notices;
  TEvent TaskDone{false};
  TEvent Final{false};
  TFFmpegEngine Engine;

  // One second at 320x240, then one at 160x120, in one Sorenson stream.
  std::string MakeSizeChangingInput() {
    const std::string first = Dir.File("big.flv"), second = Dir.File("small.flv"), list = Dir.File("list.txt");
    const std::string input = Dir.File("sizes.flv");
    RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v flv1 '" +
               first + "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
               "-c:v flv1 '" + second + "'");
    std::ofstream(list) << "file '" << first << "'\nfile '" << second << "'\n";
    RunCommand("ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i '" + list + "' -c copy -f flv '" + input + "'");
    return input;
  }

  std::string Make(const std::string& Name, const std::string& Arguments) { return MakeMedia(Dir, Name, Arguments); }
  // The ffprobe fields of the first stream of a type ("v" or "a").
  TFields StreamFields(const std::string& File, const std::string& Type, const std::string& Entries) {
    return ParseObject(RunCommand("ffprobe -v error -count_frames -select_streams " + Type +
                                  ":0 -show_entries stream=" + Entries + " -of json '" + File + "'"));
  }
  // Several inputs joined into one output in one task.
  TTerminateInfo Join(const std::vector<std::string>& Inputs, const std::string& Output, TOutputOptions Options) {
    Engine.ClearTasks();
    {
      std::lock_guard lock(Mutex);
      Notices.clear();
    }
    const int task = Engine.AddTask(Inputs.at(0), nullptr);
    EXPECT_GE(task, 0) << Engine.LastErrorMessage();
    for (size_t i = 1; i < Inputs.size(); ++i)
      EXPECT_NO_THROW(Engine.Task(task).OpenInputFile(Inputs[i]));
    Options.Join = true;
    EXPECT_TRUE(Engine.SetOutputFile(task, Output, &Options)) << Engine.LastErrorMessage();
    Engine.StartTask(0);
    std::lock_guard lock(Mutex);
    EXPECT_EQ(Notices.size(), 1u);
    return Notices.empty() ? TTerminateInfo{} : Notices.back();
  }
};

// One conversion and what the output must hold.
struct TCase {
  const char* Name;
  const char* Input;
  const char* Output;
  TOutputOptions Options;
  const char* VideoCodec;  // null: no video stream
  int Width, Height;
  double Fps;
  int Frames;              // decoded video frames; 0: not checked
  const char* AudioCodec;  // null: no audio stream
  int SampleRate, Channels;
  double Duration;
};

TOutputOptions With(void (*Change)(TOutputOptions&)) {
  TOutputOptions options;
  Change(options);
  return options;
}

const TCase kCases[] = {
    {"AviMpeg4Mp3", "sorenson_mp3.flv", "a.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.AudioCodec = "libmp3lame"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 44100, 1, 2.0},
    {"AviXvidDivx", "sorenson_mp3.flv", "x.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "libxvid"; o.VideoTag = "DIVX"; o.AudioCodec = "libmp3lame"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 44100, 1, 2.0},
    {"MpegMpeg1Mp2", "sorenson_mp3.flv", "m.mpg",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg1video"; o.AudioCodec = "mp2"; }),
     "mpeg1video", 320, 240, 25, 50, "mp2", 44100, 1, 2.0},
    {"PalVcdTarget", "sorenson_mp3.flv", "vcd.mpg",
     With([](TOutputOptions& o) { o.Target = TTarget::Vcd; o.TargetNorm = TTvNorm::Pal; }),
     "mpeg1video", 352, 288, 25, 50, "mp2", 44100, 2, 2.0},
    {"DvdTarget", "h264_aac.flv", "dvd.vob",
     With([](TOutputOptions& o) { o.Target = TTarget::Dvd; o.TargetNorm = TTvNorm::Pal; o.FileFormat = "dvd"; }),
     "mpeg2video", 720, 576, 25, 50, "ac3", 48000, 2, 2.0},
    {"AsfWmv2Wmav2", "sorenson_mp3.flv", "w.wmv",
     With([](TOutputOptions& o) { o.VideoCodec = "wmv2"; o.AudioCodec = "wmav2"; }),
     "wmv2", 320, 240, 25, 50, "wmav2", 44100, 1, 2.0},
    {"MovDefaults", "video.f4v", "q.mov", TOutputOptions{},
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"Mp4X264Aac", "sorenson_mp3.flv", "h.mp4",
     With([](TOutputOptions& o) { o.VideoCodec = "libx264"; o.AudioCodec = "aac"; }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"ThreeGpH263", "sorenson_mp3.flv", "p.3gp",
     With([](TOutputOptions& o) {
       o.VideoCodec = "h263"; o.FrameSize = "176x144"; o.AudioCodec = "aac";
       o.AudioSampleRate = 8000; o.AudioChannels = 1;
     }),
     "h263", 176, 144, 25, 50, "aac", 8000, 1, 2.0},
    {"Mp3AudioOnly", "sorenson_mp3.flv", "s.mp3", With([](TOutputOptions& o) { o.DisableVideo = true; }),
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"StreamCopy", "h264_aac.flv", "c.mp4",
     With([](TOutputOptions& o) { o.VideoCodec = "copy"; o.AudioCodec = "copy"; }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"StreamCopyThroughBitstreamFilters", "h264_aac.flv", "bsf.ts",
     With([](TOutputOptions& o) {
       o.VideoCodec = "copy"; o.AudioCodec = "copy"; o.ExtOptions = "vbsf=h264_mp4toannexb\nvbsf=null";
     }),
     "h264", 320, 240, 25, 50, "aac", 44100, 1, 2.0},
    {"ScaledToOtherSize", "video.f4v", "small.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.FrameSize = "160x120"; }),
     "mpeg4", 160, 120, 25, 50, "mp3", 44100, 1, 2.0},
    {"FrameRate25To15", "sorenson_mp3.flv", "r15.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.FrameRate = "15"; }),
     "mpeg4", 320, 240, 15, 30, "mp3", 44100, 1, 2.0},
    {"NtscRateKept", "ntsc.flv", "n.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 30000.0 / 1001, 30, nullptr, 0, 0, 1.0},
    {"SwfInput", "movie.swf", "swf.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 25, 50, "mp3", 22050, 1, 2.0},
    {"VideoOnlyInput", "video_only.flv", "vo.avi", With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; }),
     "mpeg4", 320, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"AudioOnlyInput", "audio_only.flv", "ao.mp3", TOutputOptions{},
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"F4aToMp3", "audio.f4a", "f4a.mp3", TOutputOptions{},
     nullptr, 0, 0, 0, 0, "mp3", 44100, 1, 2.0},
    {"CropBands", "video_only.flv", "crop.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.CropTop = 40; o.CropBottom = 40; }),
     "mpeg4", 320, 160, 25, 50, nullptr, 0, 0, 2.0},
    {"Deinterlaced", "video_only.flv", "deint.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.ExtOptions = "deinterlace"; }),
     "mpeg4", 320, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"FilterChainSetsTheSize", "video_only.flv", "vf.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.VideoFilters = "hflip,scale=200:100"; }),
     "mpeg4", 200, 100, 25, 50, nullptr, 0, 0, 2.0},
    {"FilterChainWithCropAndSize", "video_only.flv", "vfcrop.avi",
     With([](TOutputOptions& o) {
       o.VideoCodec = "mpeg4"; o.CropLeft = 20; o.CropRight = 20; o.VideoFilters = "hflip";
       o.ExtOptions = "deinterlace";
     }),
     "mpeg4", 280, 240, 25, 50, nullptr, 0, 0, 2.0},
    {"RecordingLimit", "sorenson_mp3.flv", "t.avi",
     With([](TOutputOptions& o) { o.VideoCodec = "mpeg4"; o.Duration = 1000000; }),
     "mpeg4", 320, 240, 25, 25, "mp3", 44100, 1, 1.0},
};

void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TranscodeCaseTest : public TranscodeTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(TranscodeCaseTest, OutputHasTheAskedStreams) {
  const TCase& c = GetParam();
  const std::string output = Dir.File(c.Output);
  const TTerminateInfo info = Convert(c.Input, output, c.Options);
  ExpectConverted(info);
  ASSERT_TRUE(std::filesystem::exists(output));

  const TProbed probed = Probe(output);
  size_t media = 0;  // a DVD also carries its navigation packets as a data stream
  for (const auto& stream : probed.Streams) media += stream.at("codec_type") == "video" || stream.at("codec_type") == "audio";
  EXPECT_EQ(media, size_t{c.VideoCodec != nullptr} + size_t{c.AudioCodec != nullptr});
  const TFields* video = probed.First("video");
  if (c.VideoCodec) {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->at("codec_name"), c.VideoCodec);
    EXPECT_EQ(std::stoi(video->at("width")), c.Width);
    EXPECT_EQ(std::stoi(video->at("height")), c.Height);
    EXPECT_NEAR(Rate(video->at("r_frame_rate")), c.Fps, 0.01);
    if (c.Frames) {
      EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), c.Frames, 2);
    }
  } else {
    EXPECT_EQ(video, nullptr);
  }
  const TFields* audio = probed.First("audio");
  if (c.AudioCodec) {
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->at("codec_name"), c.AudioCodec);
    EXPECT_EQ(std::stoi(audio->at("sample_rate")), c.SampleRate);
    EXPECT_EQ(std::stoi(audio->at("channels")), c.Channels);
  } else {
    EXPECT_EQ(audio, nullptr);
  }
  EXPECT_NEAR(probed.Duration(), c.Duration, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Formats, TranscodeCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, DivxTagReachesTheAviHeader) {
  TOutputOptions options;
  options.VideoCodec = "libxvid";
  options.VideoTag = "DIVX";
  const std::string output = Dir.File("tag.avi");
  EXPECT_TRUE(Convert("video_only.flv", output, options).Completed);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->at("codec_tag_string"), "DIVX");
}

TEST_F(TranscodeTest, ProgressIsReportedAndEndsWithTheFinalReport) {
  std::vector<TProgressInfo> reports;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "re";  // read at the input's own pace: reports come at least 100 ms apart
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("p.avi"), options).Completed);
  ASSERT_GE(reports.size(), 5u);
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].FileIndex, 0);
    EXPECT_GE(reports[i].FrameNumber, 1);
    EXPECT_LE(reports[i].FrameNumber, reports[i + 1].FrameNumber);
    EXPECT_LE(reports[i].CurrentSize, reports[i + 1].CurrentSize);
  }
  const TProgressInfo& last = reports.back();
  EXPECT_EQ(last.FileIndex, -1);
  EXPECT_EQ(last.FrameNumber, 50);
  EXPECT_GE(last.CurrentDuration, 10000);
  EXPECT_NEAR(static_cast<double>(last.CurrentDuration), 2000000.0, 150000.0);
  EXPECT_NEAR(static_cast<double>(last.TotalDuration), 2000000.0, 100000.0);
  EXPECT_EQ(last.CurrentSize, static_cast<int64_t>(std::filesystem::file_size(Dir.File("p.avi"))));
  EXPECT_GT(last.BitRate, 0.0f);
}

TEST_F(TranscodeTest, WithoutAProgressHookTheStatusGoesToTheLog) {
  test::TLogCapture log(llVerbose);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "psnr\nqphist";
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("logged.avi"), &options));
  Engine.Task(task).OnProgressHook = nullptr;
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  const auto lines = log.At(llVerbose);
  std::string last, summary;
  for (const auto& line : lines) {
    if (line.rfind("frame=   50 ", 0) == 0 && line.find(" L") != std::string::npos) last = line;
    if (line.rfind("video:", 0) == 0) summary = line;
  }
  EXPECT_NE(last.find("PSNR=Y:"), std::string::npos) << last;
  EXPECT_NE(last.find("size="), std::string::npos) << last;
  EXPECT_NE(last.find("bitrate="), std::string::npos) << last;
  EXPECT_NE(summary.find(" audio:"), std::string::npos) << summary;
  EXPECT_NE(summary.find("muxing overhead"), std::string::npos) << summary;
}

TEST_F(TranscodeTest, AudioOnlyProgressHasNoVideoFigures) {
  std::vector<TProgressInfo> reports;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("a.mp3"), TOutputOptions{}).Completed);
  ASSERT_FALSE(reports.empty());
  for (const auto& report : reports) {
    EXPECT_EQ(report.FrameNumber, -1);
    EXPECT_EQ(report.FPS, -1);
    EXPECT_EQ(report.Quality, -1.0f);
  }
  EXPECT_EQ(reports.back().FileIndex, -1);
}

TEST_F(TranscodeTest, StopDuringAThreadedRunKeepsAValidPartialFile) {
  TEvent firstReport(false);
  std::atomic<int> reports{0};
  Engine.TriggerEventInMainThread = false;
  Engine.SetProgressInterval(0);
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo*) {
    ++reports;
    firstReport.Set();
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "re";  // a two-second run, so that the stop arrives in its middle
  const std::string output = Dir.File("stopped.avi");
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options));
  Engine.StartTask(1);
  ASSERT_TRUE(firstReport.WaitFor(10000));
  Engine.Stop(true);
  // In thread mode the task's notice comes from a thread of its own, maybe after the final one.
  WaitServing(TaskDone);
  WaitServing(Final);
  std::lock_guard lock(Mutex);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;
  // The trailer was written: the partial file is a readable AVI, shorter than the source.
  ASSERT_TRUE(std::filesystem::exists(output));
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GT(std::stoi(video->at("nb_read_frames")), 0);
  EXPECT_LT(std::stoi(video->at("nb_read_frames")), 50);
}

// The decoded pictures and samples of a file, one checksum line each.
std::string DecodedChecksums(const std::string& File) {
  return RunCommand("ffmpeg -nostdin -loglevel error -i '" + File + "' -f framemd5 - | grep -v '^#'");
}

TEST_F(TranscodeTest, TasksSideBySideGiveWhatOneAtATimeGives) {
  const std::vector<std::string> inputs = {"sorenson_mp3.flv", "h264_aac.flv", "video.f4v"};
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = "threads=2";  // an explicit count: the same encoding whatever runs beside it
  // Runs every input into Folder, one at a time (0) or side by side; the notices in order of arrival.
  const auto runAll = [&](const std::string& Folder, int Threads) {
    Engine.ClearTasks();
    Final.Reset();
    {
      std::lock_guard lock(Mutex);
      Notices.clear();
    }
    std::filesystem::create_directory(Folder);
    for (const auto& input : inputs) {
      const int task = Engine.AddTask(Fixture(input), nullptr);
      EXPECT_GE(task, 0) << Engine.LastErrorMessage();
      TOutputOptions copy = options;
      EXPECT_TRUE(Engine.SetOutputFile(task, Folder + "/" + input + ".avi", &copy)) << Engine.LastErrorMessage();
    }
    Engine.StartTask(Threads);
    WaitServing(Final);
  };

  runAll(Dir.File("one"), 0);
  std::vector<int> arrival;  // every notice of the side-by-side run, the end of the run included
  const auto harness = Engine.OnTerminate;
  Engine.OnTerminate = [&](TFFmpegEngine& Sender, const TTerminateInfo& Info) {
    {
      std::lock_guard lock(Mutex);
      arrival.push_back(Info.TaskIndex);
    }
    harness(Sender, Info);
  };
  runAll(Dir.File("side"), 2);
  {
    std::lock_guard lock(Mutex);
    ASSERT_EQ(arrival.size(), inputs.size() + 1);
    EXPECT_EQ(arrival.back(), -1);
  }
  // Two at a time: each task's codecs left automatic would get half of the cores.
  const int share = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  for (int i = 0; i < Engine.TaskCount(); ++i) EXPECT_EQ(Engine.Task(i).CodecThreads(), share);
  {
    std::lock_guard lock(Mutex);
    ASSERT_EQ(Notices.size(), inputs.size());  // exactly one end notice per task, and the end of the run after them
    std::vector<int> indexes;
    for (const auto& notice : Notices) {
      ExpectConverted(notice);
      indexes.push_back(notice.TaskIndex);
    }
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  }
  for (const auto& input : inputs) {
    const std::string alone = DecodedChecksums(Dir.File("one/" + input + ".avi"));
    EXPECT_GT(alone.size(), 100u) << input;
    EXPECT_EQ(DecodedChecksums(Dir.File("side/" + input + ".avi")), alone) << input;
  }
}

// Two cores or more give the encoders threads of their own; one thread keeps
// them in line. Encoders without threads of their own give the same pictures,
// samples and packets either way: nothing is lost, repeated or reordered.
TEST_F(TranscodeTest, EncodersOnTheirOwnThreadsGiveWhatInLineEncodingGives) {
  TOutputOptions options;
  options.VideoCodec = "flv";
  options.AudioCodec = "libmp3lame";
  const std::string inLine = Dir.File("in-line.avi");
  const std::string ownThreads = Dir.File("own-threads.avi");
  options.ExtOptions = "threads=1";
  ExpectConverted(Convert("sorenson_mp3.flv", inLine, options));
  options.ExtOptions = "threads=2";
  ExpectConverted(Convert("sorenson_mp3.flv", ownThreads, options));
  const std::string expected = DecodedChecksums(inLine);
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(DecodedChecksums(ownThreads), expected);
  for (const char* stream : {"v", "a"})
    EXPECT_EQ(test::ProbeLines(ownThreads, stream, "packet=pts,size"), test::ProbeLines(inLine, stream, "packet=pts,size"))
        << stream;
}

// AVI keeps no picture times: a repeated picture is an empty chunk that the
// muxer writes, not a picture encoded again.
TEST_F(TranscodeTest, AviRepeatsPicturesWithoutEncodingThemAgain) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.FrameRate = "50";  // the fixture has 25 pictures a second: every other one is a repeat
  options.AudioCodec = "libmp3lame";
  const std::string output = Dir.File("doubled.avi");
  ExpectConverted(Convert("sorenson_mp3.flv", output, options));
  const TProbed sourceProbe = Probe(Fixture("sorenson_mp3.flv"));
  const TProbed outputProbe = Probe(output);
  const TFields* source = sourceProbe.First("video");
  const TFields* video = outputProbe.First("video");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->at("avg_frame_rate"), "50/1");
  // Every source picture is encoded once; the repeats take no packet of their own.
  const int sourcePictures = std::stoi(source->at("nb_read_frames"));
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), sourcePictures, 1);
  EXPECT_NEAR(outputProbe.Duration(), sourceProbe.Duration(), 0.2);
}

TEST_F(TranscodeTest, PauseHoldsTheRunBetweenPacketsUntilResumed) {
  TEvent firstReport(false);
  std::atomic<int> reports{0};
  Engine.TriggerEventInMainThread = false;
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo*) {
    ++reports;
    firstReport.Set();
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "re";
  const std::string output = Dir.File("paused.avi");
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options));
  Engine.StartTask(1);
  ASSERT_TRUE(firstReport.WaitFor(10000));
  Engine.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a report under way may still arrive
  const int held = reports;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(reports, held);
  EXPECT_FALSE(TaskDone.IsSet());
  Engine.Resume();
  WaitServing(TaskDone);
  WaitServing(Final);
  std::lock_guard lock(Mutex);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::stoi(video->at("nb_read_frames")), 50);
}

TEST_F(TranscodeTest, AnUnopenableEncoderFailsTheRunAndLeavesNoEmptyFile) {
  // H.263 accepts only a few picture sizes: opening it for 320x240 fails.
  TOutputOptions options;
  options.VideoCodec = "h263";
  options.FileFormat = "avi";
  const std::string output = Dir.File("bad.avi");
  const TTerminateInfo info = Convert("video_only.flv", output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_NE(info.ErrorMessage.find("Error while opening encoder for output stream #0.0 (Video)"), std::string::npos)
      << info.ErrorMessage;
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(TranscodeTest, AnEncoderRefusingDamagedInputParametersBlamesTheInput) {
  // A WAV header whose channel count is 0: the encoder takes the input's count and refuses it.
  std::string wav = test::ReadAll(Fixture("tone.wav"));
  ASSERT_GT(wav.size(), 44u);
  wav[22] = wav[23] = 0;
  const std::string input = Dir.File("no_channels.wav");
  std::ofstream(input, std::ios::binary) << wav;
  TOutputOptions options;
  options.AudioCodec = "libmp3lame";
  options.FileFormat = "mp3";
  const TTerminateInfo info = ConvertFile(input, Dir.File("out.mp3"), options);
  EXPECT_TRUE(info.Failed);
  EXPECT_NE(info.ErrorMessage.find("the input's stream #0.0 has missing or damaged parameters (0 channels"),
            std::string::npos)
      << info.ErrorMessage;
  EXPECT_EQ(info.ErrorMessage.find("maybe incorrect parameters"), std::string::npos) << info.ErrorMessage;
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.mp3")));
}

TEST_F(TranscodeTest, TruncatedInputGivesWhatItHas) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string output = Dir.File("truncated.avi");
  const TTerminateInfo info = Convert("truncated.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_GE(std::stoi(video->at("nb_read_frames")), 1);
}

TEST_F(TranscodeTest, InputSizeChangeIsFollowedByTheScalerAndTheBands) {
  const std::string input = MakeSizeChangingInput();
  ASSERT_TRUE(std::filesystem::exists(input));

  test::TLogCapture log(llQuiet);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CropTop = 16;
  options.CropBottom = 16;
  options.FrameSize = "320x240";  // the cropped pictures are scaled back to the full size
  const std::string output = Dir.File("sizes.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const auto quiet = log.At(llQuiet);
  EXPECT_NE(std::find(quiet.begin(), quiet.end(), "Input Stream #0.0 frame size changed to 160x120, yuv420p"),
            quiet.end());
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(std::stoi(video->at("width")), 320);
  EXPECT_EQ(std::stoi(video->at("height")), 240);
  EXPECT_EQ(std::stoi(video->at("nb_read_frames")), 50);
}

TEST_F(TranscodeTest, SizeChangeWithoutScalerEndsTheRun) {
  const std::string input = MakeSizeChangingInput();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const TTerminateInfo info = ConvertFile(input, Dir.File("plain.avi"), options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_NE(info.ErrorMessage.find("cannot follow a change of the picture size"), std::string::npos)
      << info.ErrorMessage;
}

// Filter chains on a stream whose picture size changes midway: each chain is
// rebuilt for the new size and the encoder keeps its own.
struct TSizeChainCase {
  const char* Name;
  const char* VideoFilters;
  const char* ExtOptions;
  int CropTop, CropBottom;
};

class TranscodeSizeChainTest : public TranscodeTest, public ::testing::WithParamInterface<TSizeChainCase> {};

void PrintTo(const TSizeChainCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeSizeChainTest, ChainsFollowTheNewSize) {
  const TSizeChainCase& c = GetParam();
  const std::string input = MakeSizeChangingInput();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.VideoFilters = c.VideoFilters;
  options.ExtOptions = c.ExtOptions;
  options.CropTop = c.CropTop;
  options.CropBottom = c.CropBottom;
  options.FrameSize = "320x240";
  const std::string output = Dir.File("chain.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "width,height,nb_read_frames");
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(video.at("width"), "320");
  EXPECT_EQ(video.at("height"), "240");
  EXPECT_NEAR(std::stoi(video.at("nb_read_frames")), 50, 1);
}

const TSizeChainCase kSizeChainCases[] = {
    {"Deinterlacer", "", "deinterlace", 16, 16},
    {"FilterChain", "hflip", "", 0, 0},
    {"DeinterlacerAndCroppingFilterChain", "hflip", "deinterlace", 16, 16},
};

INSTANTIATE_TEST_SUITE_P(
    SizeChange, TranscodeSizeChainTest, ::testing::ValuesIn(kSizeChainCases),
    [](const ::testing::TestParamInfo<TSizeChainCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, EachOutputOfOneInputHasItsOwnFilterChain) {
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("video_only.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  const std::pair<const char*, const char*> outputs[] = {{"small.avi", "160x120"}, {"large.avi", "640x480"}};
  for (const auto& [name, size] : outputs) {
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.VideoFilters = "hflip";
    options.FrameSize = size;
    ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File(name), &options)) << Engine.LastErrorMessage();
  }
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;
  for (const auto& [name, size] : outputs) {
    const TFields video = StreamFields(Dir.File(name), "v", "width,height,nb_read_frames");
    ASSERT_EQ(video.count("nb_read_frames"), 1u) << name;
    EXPECT_EQ(video.at("width") + "x" + video.at("height"), size);
    EXPECT_NEAR(std::stoi(video.at("nb_read_frames")), 50, 1) << name;
  }
}

// Audio whose layout, format or rate changes midway, and a resampler's last samples.
struct TAudioChangeCase {
  const char* Name;
  std::function<std::string(const TTempFolder&)> MakeInput;
  int Channels, SampleRate;  // asked of the encoder; 0: as the input
  int ExpectedRate;
  int Samples, Tolerance;
};

class TranscodeAudioChangeTest : public TranscodeTest, public ::testing::WithParamInterface<TAudioChangeCase> {};

void PrintTo(const TAudioChangeCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeAudioChangeTest, EverySampleArrivesAtTheOutputRate) {
  const TAudioChangeCase& c = GetParam();
  const std::string input = c.MakeInput(Dir);
  TOutputOptions options;
  options.AudioCodec = "pcm_s16le";
  options.FileFormat = "wav";
  options.AudioChannels = c.Channels;
  options.AudioSampleRate = c.SampleRate;
  const std::string output = Dir.File("changed.wav");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields audio = StreamFields(output, "a", "sample_rate,duration_ts");
  ASSERT_EQ(audio.count("duration_ts"), 1u);
  EXPECT_EQ(std::stoi(audio.at("sample_rate")), c.ExpectedRate);
  EXPECT_NEAR(std::stoi(audio.at("duration_ts")), c.Samples, c.Tolerance);
}

const TAudioChangeCase kAudioChangeCases[] = {
    // 64 AC-3 frames of 1536 samples: 5.1 first, then stereo, into a stereo encoder.
    {"LayoutChanges",
     [](const TTempFolder& Dir) {
       const std::string surround = MakeMedia(Dir, "a6.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1 -af "
                                                        "'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a ac3");
       const std::string stereo =
           MakeMedia(Dir, "a2.ac3", "-f lavfi -i sine=sample_rate=48000:duration=1 -ac 2 -c:a ac3");
       return Concatenate(Dir, "mix.ac3", surround, stereo);
     },
     2, 0, 48000, 2 * 32 * 1536, 0},
    // One second at 44.1 kHz, then one at 24 kHz: two seconds at the output rate, whatever that is.
    {"RateChanges",
     [](const TTempFolder& Dir) {
       const std::string high =
           MakeMedia(Dir, "m44.mp3", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a libmp3lame");
       const std::string low =
           MakeMedia(Dir, "m24.mp3", "-f lavfi -i sine=sample_rate=24000:duration=1 -c:a libmp3lame");
       return Concatenate(Dir, "mm.mp3", high, low);
     },
     0, 24000, 24000, 2 * 24000, 2500},
    {"ResamplerTailIsKept",
     [](const TTempFolder& Dir) {
       return MakeMedia(Dir, "s44.wav", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a pcm_s16le");
     },
     0, 8000, 8000, 8000, 2},
};

INSTANTIATE_TEST_SUITE_P(
    Audio, TranscodeAudioChangeTest, ::testing::ValuesIn(kAudioChangeCases),
    [](const ::testing::TestParamInfo<TAudioChangeCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, VolumeScalesTheDecodedSamples) {
  TOutputOptions loud, quiet;
  loud.AudioCodec = quiet.AudioCodec = "pcm_s16le";
  loud.FileFormat = quiet.FileFormat = "wav";
  quiet.AudioVolume = 64;
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("loud.wav"), loud).Completed);
  ASSERT_TRUE(Convert("audio_only.flv", Dir.File("quiet.wav"), quiet).Completed);
  auto peak = [&](const std::string& File) {
    const std::string text = RunCommand("ffprobe -v error -f lavfi -i 'amovie=" + File +
                                        ",astats=metadata=1:reset=0' -show_entries "
                                        "frame_tags=lavfi.astats.Overall.Peak_level -of csv=p=0 | tail -1");
    return std::stod(text);
  };
  // A quarter of the amplitude is 12 dB less.
  EXPECT_NEAR(peak(Dir.File("loud.wav")) - peak(Dir.File("quiet.wav")), 12.04, 0.5);
}

// Mean luma of every picture of a file.
std::vector<double> LumaMeans(const std::string& File) {
  const std::string text = RunCommand("ffprobe -v error -f lavfi -i 'movie=" + File +
                                      ",signalstats' -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
  std::vector<double> means;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) means.push_back(std::stod(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return means;
}

TEST_F(TranscodeTest, CustomHookDrawsIntoTheEncodedPictures) {
  test::TLogCapture log(llError);
  std::vector<int> numbers;
  std::vector<int64_t> times;
  Engine.OnCustomHook = [&](TFFmpegEngine&, PHookInfo Info) {
    numbers.push_back(Info->FrameNumber);
    times.push_back(Info->PTS);
    if (Info->FrameNumber == 5) throw std::runtime_error("boom");
    Info->Bitmap->Fill(0, 0, 0);
    Info->Update = Info->FrameNumber != 7;  // picture 7 is drawn on but not taken
    Info->StopHook = Info->FrameNumber == 10;
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CustomHook = true;
  const std::string output = Dir.File("hooked.avi");
  const TTerminateInfo info = Convert("video_only.flv", output, options);
  ExpectConverted(info);

  // Every picture up to the one that stopped the hook, numbered from 1, with its time.
  ASSERT_EQ(numbers.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(numbers[i], i + 1);
    EXPECT_EQ(times[i], i * 40000);
  }
  const auto errors = log.At(llError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Error occurs OnCustomHook: boom"), errors.end());

  const std::vector<double> luma = LumaMeans(output);
  ASSERT_EQ(luma.size(), 50u);
  for (int i = 0; i < 12; ++i) {
    const bool black = i < 10 && i != 4 && i != 6;
    if (black)
      EXPECT_LT(luma[i], 25.0) << "picture " << i + 1;
    else
      EXPECT_GT(luma[i], 40.0) << "picture " << i + 1;
  }
}

TEST_F(TranscodeTest, PreviewBitmapsShowTheEncodedPicturesWithTheirTimes) {
  struct TSeen {
    int FrameNumber;
    int64_t PTS;
    int Width, Height;
  };
  std::vector<TSeen> seen;
  Engine.OnPreviewBitmap = [&](TFFmpegEngine&, const TPreviewInfo& Info) {
    seen.push_back({Info.FrameNumber, Info.PTS, Info.Bitmap->Width(), Info.Bitmap->Height()});
  };
  Engine.SetPreviewBitmap(true);
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("video_only.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  Engine.Task(task).SetPreviewIntervalUs(0);  // every encoded picture
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.FrameSize = "160x120";
  ASSERT_TRUE(Engine.SetOutputFile(task, Dir.File("previewed.avi"), &options)) << Engine.LastErrorMessage();
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;

  // The pictures as the encoder takes them, counted from 1, at the times the encoder gave them.
  ASSERT_EQ(seen.size(), 50u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].FrameNumber, static_cast<int>(i) + 1);
    EXPECT_EQ(seen[i].PTS, static_cast<int64_t>(i) * 40000);
    EXPECT_EQ(seen[i].Width, 160);
    EXPECT_EQ(seen[i].Height, 120);
  }
}

TEST_F(TranscodeTest, AudioSyncFillsAStartGapWithSilenceOrKeepsTheGap) {
  // Video from 0 s, audio from about half a second on.
  const std::string input = Dir.File("late.flv");
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -itsoffset 0.5 "
             "-f lavfi -i sine=sample_rate=44100:duration=1.5 -c:v flv1 -c:a libmp3lame -f flv '" + input + "'");
  ASSERT_TRUE(std::filesystem::exists(input));
  const auto firstAudioTime = [&](const std::string& File) {
    return std::stod(RunCommand("ffprobe -v error -select_streams a -show_entries packet=pts_time "
                                "-read_intervals %+#1 -of csv=p=0 '" + File + "'"));
  };
  {
    test::TLogCapture log(llVerbose);
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "libmp3lame";
    options.AudioSync = 1;
    options.ExtOptions = "v=3";
    const std::string output = Dir.File("filled.mkv");
    ASSERT_TRUE(ConvertFile(input, output, options).Completed);
    EXPECT_LT(firstAudioTime(output), 0.05);
    int silence = -1;
    for (const auto& line : log.At(llVerbose))
      if (std::sscanf(line.c_str(), "adding %d audio samples of silence", &silence) == 1) break;
    EXPECT_NEAR(silence, 21000, 2500);
  }
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  const std::string output = Dir.File("restamped.mkv");
  ASSERT_TRUE(ConvertFile(input, output, options).Completed);
  EXPECT_NEAR(firstAudioTime(output), 0.475, 0.06);
}

TEST_F(TranscodeTest, JoinedInputsFollowEachOtherInOneOutput) {
  std::vector<TProgressInfo> reports;
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0);
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.Join = true;
  const std::string output = Dir.File("joined.avi");
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options)) << Engine.LastErrorMessage();
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Completed);
  EXPECT_FALSE(Notices[0].Failed) << Notices[0].ErrorMessage;

  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Streams.size(), 2u);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), 100, 2);
  ASSERT_NE(probed.First("audio"), nullptr);
  EXPECT_NEAR(probed.Duration(), 4.0, 0.25);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_EQ(reports.back().FrameNumber, 100);
  EXPECT_NEAR(static_cast<double>(reports.back().TotalDuration), 4000000.0, 200000.0);
}

TEST_F(TranscodeTest, JoinedStreamCopyKeepsTheTimestampsRising) {
  // H.264 with B-frames starts below zero: the second file's first dts lies behind the first file's last one.
  const std::string input = Make("b.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                          "sine=duration=1 -c:v libx264 -bf 2 -c:a aac");
  TOutputOptions options;
  options.VideoCodec = "copy";
  options.AudioCodec = "copy";
  const std::string output = Dir.File("joined_copy.mp4");
  const TTerminateInfo info = Join({input, input}, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "nb_read_frames");
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 50);
  EXPECT_NEAR(Probe(output).Duration(), 2.0, 0.15);
}

TEST_F(TranscodeTest, JoinRefusesAnInputWithoutItsOutputGroup) {
  Engine.ClearTasks();
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0);
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.Join = true;
  const std::string output = Dir.File("late.avi");
  ASSERT_TRUE(Engine.SetOutputFile(task, output, &options)) << Engine.LastErrorMessage();
  // Opened after the joining output: no output group is fed from it.
  ASSERT_NO_THROW(Engine.Task(task).OpenInputFile(Fixture("sorenson_mp3.flv")));
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Failed);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_EQ(Notices[0].ErrorMessage, "Cannot join 3 input files into 2 output groups");
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(TranscodeTest, CopiedVideoWithAFineTimeBaseTakesThePictureStep) {
  // MP4 counts in 1/12800 s; AVI keeps one index entry per tick of its time base.
  const std::string input = Make("fine.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264");
  TOutputOptions options;
  options.VideoCodec = "copy";
  const std::string output = Dir.File("copied.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "time_base,nb_frames,nb_read_frames");
  ASSERT_EQ(video.count("time_base"), 1u);
  EXPECT_EQ(video.at("time_base"), "1/25");
  EXPECT_EQ(std::stoi(video.at("nb_frames")), 25);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 25);
}

TEST_F(TranscodeTest, HugeTimestampJumpRepeatsPicturesOnlyUpToTheFrameLimit) {
  // After five pictures the clock jumps by 10^8 s: far more repeats than an int counts.
  const std::string input = Make("jump.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.6 -vf "
                                             "\"setpts='if(gte(N,5),PTS+1e8/TB,PTS)'\" -c:v mjpeg");
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "vframes=10";
  const std::string output = Dir.File("jump.avi");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields video = StreamFields(output, "v", "nb_read_frames");
  ASSERT_EQ(video.count("nb_read_frames"), 1u);
  EXPECT_EQ(std::stoi(video.at("nb_read_frames")), 10);
}

TEST_F(TranscodeTest, BitstreamFiltersUseTheWrittenTimeBaseAndGiveTheirLastPackets) {
  // PCM in Matroska counts in 1/1000 s; MOV writes audio in 1/44100 s. The
  // rechunking filter stamps its 1024-sample packets and holds the last short one.
  const std::string input = Make("pcm.mkv", "-f lavfi -i sine=sample_rate=44100:duration=1 -c:a pcm_s16le");
  std::vector<TProgressInfo> reports;
  Engine.OnProgress = [&](TFFmpegEngine&, TProgressInfo* Info) { reports.push_back(*Info); };
  TOutputOptions options;
  options.AudioCodec = "copy";
  options.ExtOptions = "absf=pcm_rechunk";
  const std::string output = Dir.File("rechunked.mov");
  const TTerminateInfo info = ConvertFile(input, output, options);
  ExpectConverted(info);
  const TFields audio = StreamFields(output, "a", "time_base,duration_ts");
  ASSERT_EQ(audio.count("duration_ts"), 1u);
  EXPECT_EQ(audio.at("time_base"), "1/44100");
  EXPECT_GE(std::stoi(audio.at("duration_ts")), 44100);
  ASSERT_FALSE(reports.empty());
  EXPECT_NEAR(static_cast<double>(reports.back().CurrentDuration), 1000000.0, 100000.0);
}

// Options that end the conversion early, and what the output then holds.
struct TLimitCase {
  const char* Name;
  const char* ExtOptions;
  int64_t StartTime;  // microseconds, or kNoTimestamp
  int Frames;         // decoded video frames
  double Duration;
};

class TranscodeLimitTest : public TranscodeTest, public ::testing::WithParamInterface<TLimitCase> {};

void PrintTo(const TLimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeLimitTest, ConversionStopsAtTheLimit) {
  const TLimitCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = c.ExtOptions;
  options.StartTime = c.StartTime;
  const std::string output = Dir.File("limit.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  const TFields* video = probed.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(std::stoi(video->at("nb_read_frames")), c.Frames, 1);
  EXPECT_NEAR(probed.Duration(), c.Duration, 0.25);
}

const TLimitCase kLimitCases[] = {
    {"VideoFrameLimit", "vframes=10", kNoTimestamp, 10, 0.4},
    {"StartTimeSkipsTheBeginning", "", 1000000, 25, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Limits, TranscodeLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, VideoStatisticsGetOneLinePerEncodedFrame) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string stats = Dir.File("stats.log");
  options.ExtOptions = "vstats_file=" + stats + "\npsnr";
  ASSERT_TRUE(Convert("video_only.flv", Dir.File("stats.avi"), options).Completed);
  std::ifstream file(stats);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u);
  int frame = 0;
  double psnr = 0;
  char type = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "frame= %d q= %*f PSNR= %lf f_size= %*d s_size= %*fkB time= %*f br= %*fkbits/s "
                                          "avg_br= %*fkbits/s type= %c", &frame, &psnr, &type), 3) << lines[0];
  EXPECT_EQ(frame, 1);
  EXPECT_GT(psnr, 25.0);
  EXPECT_LT(psnr, 99.0);
  EXPECT_EQ(type, 'I');
  EXPECT_EQ(lines[49].rfind("frame=    50 ", 0), 0u) << lines[49];
}

TEST_F(TranscodeTest, FileSizeLimitEndsTheRunEarly) {
  TOutputOptions full, limited;
  full.VideoCodec = limited.VideoCodec = "mpeg4";
  limited.ExtOptions = "fs=20000";
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("full.avi"), full).Completed);
  ASSERT_TRUE(Convert("sorenson_mp3.flv", Dir.File("limited.avi"), limited).Completed);
  const auto size = std::filesystem::file_size(Dir.File("limited.avi"));
  EXPECT_GT(size, 20000u);
  EXPECT_LT(size, std::filesystem::file_size(Dir.File("full.avi")) / 2);
}

// Set-ups that cannot be converted: the run fails with the reason and no output is left.
struct TRefusalCase {
  const char* Name;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* ExtOptions;
  const char* Message;
};

class TranscodeRefusalTest : public TranscodeTest, public ::testing::WithParamInterface<TRefusalCase> {};

void PrintTo(const TRefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeRefusalTest, RunFailsWithTheReason) {
  const TRefusalCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = c.VideoCodec;
  options.AudioCodec = c.AudioCodec;
  options.ExtOptions = c.ExtOptions;
  const std::string output = Dir.File("refused.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Completed);
  EXPECT_EQ(info.ErrorMessage, c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
}

const TRefusalCase kRefusalCases[] = {
    {"MapCrossesMediaTypes", "mpeg4", "", "map=0:0\nmap=0:1",
     "Codec type mismatch for mapping #0.0 (Audio) -> #0.0 (Video)"},
    {"CopiedAudioWithVolume", "mpeg4", "copy", "vol=512",
     "-acodec copy and -vol are incompatible (frames are not decoded)"},
    {"BitstreamFilterForAnotherCodec", "copy", "", "vbsf=vp9_superframe_split",
     "Bitstream filter vp9_superframe_split: Invalid data found when processing input"},
};

INSTANTIATE_TEST_SUITE_P(
    SetUp, TranscodeRefusalTest, ::testing::ValuesIn(kRefusalCases),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, StreamMapsChooseTheSources) {
  // The fixture keeps its audio as stream 0 and its video as stream 1; the video is synced to the audio.
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = "map=0:1:0:0\nmap=0:0";
  const std::string output = Dir.File("mapped.avi");
  const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
  ExpectConverted(info);
  const TProbed probed = Probe(output);
  ASSERT_NE(probed.First("video"), nullptr);
  ASSERT_NE(probed.First("audio"), nullptr);
}

// Extra option lines that must take effect while the typed fields of the
// output record stay at their defaults; one row sets the typed field too,
// which then wins.
enum class TMeasure { VideoFrames, FirstAudioTime, AudioLanguage, VideoLanguage };

// 100 pictures at 25/s with 26 of them left out and the timestamps of the rest kept.
std::string MakeVariableRateSource(const TTempFolder& Dir) {
  return MakeMedia(Dir, "vfr.flv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                                   "-vf select='not(between(n\\,10\\,35))' -fps_mode passthrough -c:v flv1 -f flv");
}

struct TLineCase {
  const char* Name;
  const char* Source;  // "vfr": 74 pictures over 4 s; "late": audio from 0.5 s on
  const char* ExtOptions;
  void (*Typed)(TOutputOptions&);
  TMeasure Measure;
  const char* Expected;
  double Tolerance;  // for numbers; text is compared exactly
};

class TranscodeLineTest : public TranscodeTest, public ::testing::WithParamInterface<TLineCase> {
 protected:
  std::string Source(const std::string& Kind) {
    if (Kind == "vfr") return MakeVariableRateSource(Dir);
    return Make("late.flv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -itsoffset 0.5 -f lavfi "
                            "-i sine=sample_rate=44100:duration=1.5 -c:v flv1 -c:a libmp3lame -f flv");
  }
  std::string Measured(const std::string& File, TMeasure Measure) {
    const auto trimmed = [](std::string text) {
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      return text;
    };
    switch (Measure) {
      case TMeasure::VideoFrames:
        return StreamFields(File, "v", "nb_read_frames")["nb_read_frames"];
      case TMeasure::FirstAudioTime:
        return trimmed(RunCommand("ffprobe -v error -select_streams a -show_entries packet=pts_time "
                                  "-read_intervals %+#1 -of csv=p=0 '" + File + "'"));
      case TMeasure::AudioLanguage:
      case TMeasure::VideoLanguage:
        return trimmed(RunCommand(std::string("ffprobe -v error -select_streams ") +
                                  (Measure == TMeasure::AudioLanguage ? "a:0" : "v:0") +
                                  " -show_entries stream_tags=language -of csv=p=0 '" + File + "'"));
    }
    return {};
  }
};

void PrintTo(const TLineCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeLineTest, LineTakesEffect) {
  const TLineCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.ExtOptions = c.ExtOptions;
  if (c.Typed) c.Typed(options);
  const std::string output = Dir.File(std::string(c.Name) + ".mkv");
  ExpectConverted(ConvertFile(Source(c.Source), output, options));
  const std::string measured = Measured(output, c.Measure);
  if (c.Measure == TMeasure::VideoFrames || c.Measure == TMeasure::FirstAudioTime) {
    ASSERT_FALSE(measured.empty());
    EXPECT_NEAR(std::stod(measured), std::stod(c.Expected), c.Tolerance);
  } else {
    EXPECT_EQ(measured, c.Expected);
  }
}

const TLineCase kLineCases[] = {
    {"VariableRateKept", "vfr", "", nullptr, TMeasure::VideoFrames, "74", 0},
    {"VsyncFillsTheGaps", "vfr", "vsync=1", nullptr, TMeasure::VideoFrames, "100", 1},
    {"LateAudioKept", "late", "", nullptr, TMeasure::FirstAudioTime, "0.475", 0.06},
    {"AsyncPadsTheStart", "late", "async=1", nullptr, TMeasure::FirstAudioTime, "0", 0.05},
    {"AudioLanguage", "late", "alang=fre", nullptr, TMeasure::AudioLanguage, "fre", 0},
    {"VideoLanguage", "late", "vlang=ger", nullptr, TMeasure::VideoLanguage, "ger", 0},
    {"TypedAudioLanguageWins", "late", "alang=fre", [](TOutputOptions& o) { o.AudioLanguage = "ger"; },
     TMeasure::AudioLanguage, "ger", 0},
};

INSTANTIATE_TEST_SUITE_P(ExtraLines, TranscodeLineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<TLineCase>& info) { return std::string(info.param.Name); });

TEST_F(TranscodeTest, TheToolAlsoFillsTheVariableRateSource) {
  // The same source through the ffmpeg tool with a constant rate: the count the vsync row expects.
  const std::string source = MakeVariableRateSource(Dir);
  EXPECT_EQ(StreamFields(source, "v", "nb_read_frames")["nb_read_frames"], "74");
  const std::string tool = Make("tool.mkv", "-i '" + source + "' -fps_mode cfr -c:v mpeg4");
  EXPECT_NEAR(std::stoi(StreamFields(tool, "v", "nb_read_frames")["nb_read_frames"]), 100, 1);
}

// Extra lines that are not understood or cannot be taken. An unknown name is
// no error, but the task says so: "done with warnings" naming the line. A bad
// value fails the task with a message naming option and value, before any
// file is written.
struct TLineOutcomeCase {
  const char* Name;
  const char* ExtOptions;
  const char* Warning;  // null: the task must fail with Message
  const char* Message;
};

class TranscodeLineOutcomeTest : public TranscodeTest, public ::testing::WithParamInterface<TLineOutcomeCase> {};

void PrintTo(const TLineOutcomeCase& Case, std::ostream* Out) { *Out << Case.Name; }

TEST_P(TranscodeLineOutcomeTest, NothingIsLostWithoutAWord) {
  const TLineOutcomeCase& c = GetParam();
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.ExtOptions = c.ExtOptions;
  const std::string output = Dir.File("out.avi");
  if (c.Warning) {
    test::TLogCapture log(llWarning);
    const TTerminateInfo info = Convert("sorenson_mp3.flv", output, options);
    ExpectConverted(info);
    EXPECT_EQ(info.Warnings, std::vector<std::string>{c.Warning});
    EXPECT_EQ(log.Count(llWarning, c.Warning), 1);
    EXPECT_TRUE(std::filesystem::exists(output));
    return;
  }
  Engine.ClearTasks();
  {
    std::lock_guard lock(Mutex);
    Notices.clear();
  }
  const int task = Engine.AddTask(Fixture("sorenson_mp3.flv"), nullptr);
  ASSERT_GE(task, 0) << Engine.LastErrorMessage();
  EXPECT_FALSE(Engine.SetOutputFile(task, output, &options));
  EXPECT_EQ(Engine.LastErrorMessage(), c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
  // A front end that starts the task anyway gets the same reason back.
  Engine.StartTask(0);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_TRUE(Notices[0].Failed);
  EXPECT_FALSE(Notices[0].Completed);
  EXPECT_EQ(Notices[0].ErrorMessage, c.Message);
  EXPECT_FALSE(std::filesystem::exists(output));
}

const TLineOutcomeCase kLineOutcomeCases[] = {
    {"Title", "title=My film", R"(The option line "title=My film" was ignored: no option is named "title".)", nullptr},
    {"ModernVideoBitRate", "b:v=500k", R"(The option line "b:v=500k" was ignored: no option is named "b:v".)",
     nullptr},
    {"ModernVideoCodec", "c:v=mpeg4", R"(The option line "c:v=mpeg4" was ignored: no option is named "c:v".)",
     nullptr},
    {"SpacesAroundTheName", "async=0\n t = 3", R"(The option line " t = 3" was ignored: no option is named " t ".)",
     nullptr},
    {"BitRateWord", "b=fast", nullptr,
     R"(Invalid value "fast" for option "b": give bits per second from 0 up, such as 128000 or 128k)"},
    {"NegativeBitRate", "b=-100000", nullptr,
     R"(Invalid value "-100000" for option "b": give bits per second from 0 up, such as 128000 or 128k)"},
    {"HugeAudioBitRate", "ab=99999999999", nullptr,
     R"(Invalid value "99999999999" for option "ab": a bit rate must not exceed 2147483647 bit/s)"},
    {"NegativeSampleRate", "ar=-44100", nullptr,
     R"(Invalid value "-44100" for option "ar": a sample rate must not be negative)"},
    {"NegativeCrop", "croptop=-10", nullptr,
     R"(Invalid value "-10" for option "croptop": a crop band must not be negative)"},
    {"HugeFrameSize", "s=99999x99999", nullptr,
     R"(Invalid value "99999x99999" for option "s": the frame size is too large)"},
    {"FileSizeWord", "fs=big", nullptr,
     R"(Invalid value "big" for option "fs": give a size in bytes, such as 5000000 or 5M)"},
    {"EncoderOptionWord", "mpeg_quant=abc", nullptr,
     R"(The video stream cannot be set up: Invalid value "abc" for option "mpeg_quant")"},
    {"MapToAMissingStream", "map=0:1\nmap=0:5", nullptr,
     R"(Stream map "0:5" asks for input stream #0.5, which does not exist: input file #0 has 2 streams)"},
    {"MapToAMissingSyncStream", "map=0:1:0:7\nmap=0:0", nullptr,
     R"(Stream map "0:1:0:7" asks for sync stream #0.7, which does not exist: input file #0 has 2 streams)"},
    {"MapToAMissingFile", "map=1:0\nmap=0:0", nullptr,
     R"(Stream map "1:0" asks for input stream #1.0, but there is no input file #1 (the task has 1 input file))"},
    {"MapCountDiffers", "map=0:1", nullptr,
     "Stream maps must match the output streams one to one: 1 map (0:1 for input stream #0.1) for 2 output "
     "streams"},
};

INSTANTIATE_TEST_SUITE_P(
    SetUp, TranscodeLineOutcomeTest, ::testing::ValuesIn(kLineOutcomeCases),
    [](const ::testing::TestParamInfo<TLineOutcomeCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trevalo
