// The base of the conversion tests that run the generated fixtures through the
// engine component and read the outputs back with ffprobe as an independent reader.
#pragma once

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
#include "base/Event.h"
#include "common/EngineNotices.h"
#include "engine/Threads.h"

namespace trevalo::test {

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

inline std::string RunCommand(const std::string& Command) { return test::CommandOutput(Command); }

// The flat objects of ffprobe's JSON ("streams" entries and "format").
inline TFields ParseObject(const std::string& Text) {
  TFields fields;
  static const std::regex pair(R"re("(\w+)":\s*("([^"]*)"|[-0-9.]+))re");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), pair); it != std::sregex_iterator(); ++it)
    fields[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
  return fields;
}

inline TProbed Probe(const std::string& File) {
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

inline double Rate(const std::string& Fraction) {
  const size_t slash = Fraction.find('/');
  if (slash == std::string::npos) return std::stod(Fraction);
  const double den = std::stod(Fraction.substr(slash + 1));
  return den == 0 ? 0 : std::stod(Fraction.substr(0, slash)) / den;
}

// A file made by the ffmpeg tool in the temporary folder from its input and output arguments.
inline std::string MakeMedia(const TTempFolder& Dir, const std::string& Name, const std::string& Arguments) {
  const std::string file = Dir.File(Name);
  RunCommand("ffmpeg -nostdin -loglevel error -y " + Arguments + " '" + file + "'");
  return file;
}

// Files joined byte by byte: elementary streams that change their kind midway.
inline std::string Concatenate(const TTempFolder& Dir, const std::string& Name, const std::string& First,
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

}  // namespace trevalo::test
