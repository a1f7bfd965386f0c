// Probing inputs and outputs for the console program.
#include "cli/MediaFacts.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/RunReport.h"
#include "ui/model/DisplayText.h"

namespace trevalo::cli {
namespace {

// An output of a whole source is as long as it, give or take a frame or two
// of rounding and the encoder's delay.
constexpr int64_t kDurationToleranceUs = 1000000;
constexpr char kSourceAttribute[] = "user.trevalo.source";
// The tags in which the formats read back the comment written with an output
// (3GP keeps it as its description).
constexpr const char* kIdentityTags[] = {"comment", "description"};

bool AttributeHolds(const std::string& FileName, const std::string& Identity) {
  std::string value(Identity.size() + 1, '\0');
  const ssize_t size = ::getxattr(FileName.c_str(), kSourceAttribute, value.data(), value.size());
  return size >= 0 && value.compare(0, static_cast<size_t>(size), Identity) == 0 &&
         static_cast<size_t>(size) == Identity.size();
}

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

std::string SourceIdentity(const std::string& Input) {
  struct stat info {};
  if (::stat(Input.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  char times[64];
  std::snprintf(times, sizeof times, "%lld.%09ld", static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
  // The name without its folder: outputs are passed on, and the folders of
  // the machine that made them are nobody's business. The name last: it may
  // hold any character.
  return "source " + std::to_string(static_cast<long long>(info.st_size)) + " bytes, changed " + times + ": " +
         std::filesystem::path(Input).filename().string();
}

void MarkOutputSource(const std::string& FileName, const std::string& Identity) {
  // Not every file system keeps attributes; then the metadata alone tells.
  if (!Identity.empty()) (void)::setxattr(FileName.c_str(), kSourceAttribute, Identity.data(), Identity.size(), 0);
}

TExistingOutput ExamineExistingOutput(const std::string& FileName, const std::string& Identity,
                                      int64_t SourceDurationUs) {
  if (Identity.empty()) return TExistingOutput::Foreign;
  struct stat info {};
  if (::lstat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return TExistingOutput::Foreign;
  TAVProbe probe;
  bool ours = AttributeHolds(FileName, Identity);
  if (!probe.LoadFile(FileName)) return ours ? TExistingOutput::Unfinished : TExistingOutput::Foreign;
  for (const char* tag : kIdentityTags) {
    const AVDictionaryEntry* entry = ff::av_dict_get(probe.Context()->metadata, tag, nullptr, 0);
    if (entry && entry->value == Identity) ours = true;
  }
  if (!ours) return TExistingOutput::Foreign;
  if (probe.FirstVideoStream() < 0 && probe.FirstAudioStream() < 0) return TExistingOutput::Unfinished;
  if (SourceDurationUs <= 0) return TExistingOutput::Finished;
  TFileStreamInfo stream;
  probe.GetFileStreamInfo(stream);
  const bool asLong = stream.Duration > 0 && std::abs(stream.Duration - SourceDurationUs) <= kDurationToleranceUs;
  return asLong ? TExistingOutput::Finished : TExistingOutput::Unfinished;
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
