// Probing inputs and outputs for the console program.
#include "cli/MediaFacts.h"

#include <algorithm>
#include <cstdio>

#include "cli/RunReport.h"
#include "ui/model/DisplayText.h"

namespace trevalo::cli {
namespace {

// An output may be shorter than its source by a frame or two of rounding and
// by the encoder's delay; anything shorter than this was cut off.
constexpr double kShortestFraction = 0.9;
constexpr int64_t kSlackUs = 500000;

std::string Rate(int Numerator, int Denominator) {
  if (Numerator <= 0 || Denominator <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(Numerator) / Denominator);
  return text;
}

std::string Kbps(int BitsPerSecond) { return BitsPerSecond > 0 ? std::to_string(BitsPerSecond / 1000) : ""; }

// One stream as a list of "name":value JSON members and as a text line.
struct TStreamText {
  std::string Json;
  std::string Line;
};

void AddMember(TStreamText& Text, const std::string& Name, const std::string& Value, const std::string& Shown,
               bool Number) {
  if (Value.empty()) return;
  Text.Json += ",\"" + Name + "\":" + (Number ? Value : JsonString(Value));
  Text.Line += " " + Shown;
}

TStreamText VideoText(TCustomAVProbe& Probe, int Index) {
  TVideoStreamInfo info;
  Probe.GetVideoStreamInfo(Index, info);
  TStreamText text{"{\"index\":" + std::to_string(Index) + ",\"type\":\"video\"", "video"};
  AddMember(text, "codec", info.CodecName, info.CodecName, false);
  if (info.Width > 0 && info.Height > 0) {
    AddMember(text, "width", std::to_string(info.Width), std::to_string(info.Width) + "x" + std::to_string(info.Height), true);
    text.Json += ",\"height\":" + std::to_string(info.Height);
  }
  const std::string fps = Rate(info.FrameRateNum, info.FrameRateDen);
  AddMember(text, "fps", fps, fps + " fps", true);
  AddMember(text, "kbps", Kbps(info.BitRate), Kbps(info.BitRate) + " kbit/s", true);
  text.Json += "}";
  return text;
}

TStreamText AudioText(TCustomAVProbe& Probe, int Index) {
  TAudioStreamInfo info;
  Probe.GetAudioStreamInfo(Index, info);
  TStreamText text{"{\"index\":" + std::to_string(Index) + ",\"type\":\"audio\"", "audio"};
  AddMember(text, "codec", info.CodecName, info.CodecName, false);
  if (info.SampleRate > 0) AddMember(text, "sample_rate", std::to_string(info.SampleRate), std::to_string(info.SampleRate) + " Hz", true);
  if (info.Channels > 0) AddMember(text, "channels", std::to_string(info.Channels), std::to_string(info.Channels) + " ch", true);
  AddMember(text, "kbps", Kbps(info.BitRate), Kbps(info.BitRate) + " kbit/s", true);
  text.Json += "}";
  return text;
}

AVMediaType StreamType(TCustomAVProbe& Probe, int Index) {
  return Probe.Context()->streams[Index]->codecpar->codec_type;
}

}  // namespace

bool IsValidOutput(const std::string& FileName, int64_t SourceDurationUs) {
  TAVProbe probe;
  if (!probe.LoadFile(FileName)) return false;
  if (probe.FirstVideoStream() < 0 && probe.FirstAudioStream() < 0) return false;
  if (SourceDurationUs <= 0) return true;
  TFileStreamInfo info;
  probe.GetFileStreamInfo(info);
  const auto shortest = static_cast<int64_t>(SourceDurationUs * kShortestFraction) - kSlackUs;
  return info.Duration > 0 && info.Duration >= shortest;
}

bool DescribeMedia(const std::string& FileName, bool Json, std::string& Text) {
  TAVProbe probe;
  if (!probe.LoadFile(FileName)) {
    Text = probe.LastError();
    return false;
  }
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  std::vector<TStreamText> streams;
  for (int i = 0; i < probe.StreamCount(); ++i) {
    const AVMediaType type = StreamType(probe, i);
    if (type == AVMEDIA_TYPE_VIDEO) streams.push_back(VideoText(probe, i));
    else if (type == AVMEDIA_TYPE_AUDIO) streams.push_back(AudioText(probe, i));
  }
  const double seconds = file.Duration > 0 ? file.Duration / 1e6 : -1;
  if (Json) {
    Text = "{\"file\":" + JsonString(FileName) + ",\"format\":" + JsonString(probe.InputFormatName()) +
           ",\"duration\":" + (seconds >= 0 ? std::to_string(seconds) : "null") +
           ",\"size\":" + std::to_string(probe.FileSize()) + ",\"streams\":[";
    for (size_t i = 0; i < streams.size(); ++i) Text += (i ? "," : "") + streams[i].Json;
    Text += "]}\n";
    return true;
  }
  Text = "File: " + FileName + "\nFormat: " + probe.InputFormatName() + "\nDuration: " +
         (file.Duration > 0 ? model::FormatTimeText(file.Duration) : "unknown") +
         "\nSize: " + model::FormatFileSize(probe.FileSize()) + "\n";
  for (size_t i = 0; i < streams.size(); ++i) Text += "Stream " + std::to_string(i) + ":" + streams[i].Line + "\n";
  return true;
}

}  // namespace trevalo::cli
