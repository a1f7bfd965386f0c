// Probing inputs and outputs for the console program.
#include "cli/MediaFacts.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/RunReport.h"
#include "base/OutputLedger.h"
#include "base/Text.h"
#include "engine/EngineFacts.h"

namespace trevalo::cli {
namespace {

// An output of a whole source is as long as it, give or take a frame or two
// of rounding and the encoder's delay.
constexpr int64_t kDurationToleranceUs = 1000000;
// The extended attribute that AttributeHolds compares with an output's identity.
constexpr char kSourceAttribute[] = "user.trevalo.source";
// The tags in which the formats read back the comment written with an output
// (3GP keeps it as its description).
constexpr const char* kIdentityTags[] = {"comment", "description"};

// The buffer is one byte longer than Identity, so a stored value of exactly that length still fits
// and the length check then refuses it. A longer value makes getxattr fail with ERANGE and return
// -1. A missing attribute, or a file system without extended attributes, also gives -1, so the
// result is false.
bool AttributeHolds(const std::string& FileName, const std::string& Identity) {
  std::string value(Identity.size() + 1, '\0');
  const ssize_t size = ::getxattr(FileName.c_str(), kSourceAttribute, value.data(), value.size());
  return size >= 0 && value.compare(0, static_cast<size_t>(size), Identity) == 0 &&
         static_cast<size_t>(size) == Identity.size();
}

// Always two decimals, so 30000/1001 gives "29.97".
std::string Fixed2(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", Value);
  return text;
}

// A frame rate as ffprobe writes it ("30000/1001") and as people read it
// ("29.97"; "25" when whole).
std::string RateFraction(int Num, int Den) { return std::to_string(Num) + "/" + std::to_string(Den); }
// Only a denominator of 1 gives a whole number. The fraction is not reduced, so 50/2 gives
// "25.00".
std::string RateText(int Num, int Den) {
  if (Den == 1) return std::to_string(Num);
  return Fixed2(static_cast<double>(Num) / Den);
}

// Sizes are counted in 1024s, and say so.
std::string SizeText(int64_t Bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (Bytes < 1024) return std::to_string(Bytes) + " bytes";
  double value = static_cast<double>(Bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) value /= 1024, ++unit;
  return Fixed2(value) + " " + kUnits[unit] + " (" + std::to_string(Bytes) + " bytes)";
}

// One stream as a list of "name":value JSON members and as a text line.
struct TStreamText {
  // Json is left without its closing brace, which VideoText and AudioText add.
  std::string Json;
  std::string Line;
};

// Number writes Value unquoted. The leading comma relies on StreamStart having opened the object
// with the index.
void AddMember(TStreamText& Text, const std::string& Name, const std::string& Value, bool Number) {
  Text.Json += ",\"" + Name + "\":" + (Number ? Value : JsonString(Value));
}

// The codec's own names, as ffprobe gives them: "flv1" with "FLV / Sorenson
// Spark / Sorenson H.263 (Flash Video)", not the decoder's name.
TStreamText StreamStart(const TCommonStreamInfo& Info, int Index, const char* Type) {
  // Without a short codec name no codec members are written, even when a long name is known.
  TStreamText text{"{\"index\":" + std::to_string(Index) + ",\"codec_type\":\"" + Type + "\"", Type};
  if (Info.CodecShortName.empty()) return text;
  AddMember(text, "codec_name", Info.CodecShortName, false);
  if (!Info.CodecLongName.empty()) AddMember(text, "codec_long_name", Info.CodecLongName, false);
  text.Line += " " + Info.CodecShortName + (Info.CodecLongName.empty() ? "" : " (" + Info.CodecLongName + ")");
  return text;
}

// A bit rate of zero or less counts as unknown and is left out. The text rounds down, so 128500
// bit/s reads "128 kbit/s".
void AddBitRate(TStreamText& Text, int BitsPerSecond) {
  if (BitsPerSecond <= 0) return;
  AddMember(Text, "bit_rate", std::to_string(BitsPerSecond), true);
  Text.Line += ", " + std::to_string(BitsPerSecond / 1000) + " kbit/s";
}

// Size is written only when both dimensions are positive, and the rate only when both terms are.
// "fps" is a JSON number with two decimals.
TStreamText VideoText(TCustomAVProbe& Probe, int Index) {
  TVideoStreamInfo info;
  Probe.GetVideoStreamInfo(Index, info);
  TStreamText text = StreamStart(info, Index, "video");
  if (info.Width > 0 && info.Height > 0) {
    AddMember(text, "width", std::to_string(info.Width), true);
    AddMember(text, "height", std::to_string(info.Height), true);
    text.Line += ", " + std::to_string(info.Width) + "x" + std::to_string(info.Height);
  }
  if (info.FrameRateNum > 0 && info.FrameRateDen > 0) {
    AddMember(text, "r_frame_rate", RateFraction(info.FrameRateNum, info.FrameRateDen), false);
    AddMember(text, "fps", Fixed2(static_cast<double>(info.FrameRateNum) / info.FrameRateDen), true);
    text.Line += ", " + RateText(info.FrameRateNum, info.FrameRateDen) + " fps";
  }
  AddBitRate(text, info.BitRate);
  text.Json += "}";
  return text;
}

// Sample rate and channels are each left out when they are not positive.
TStreamText AudioText(TCustomAVProbe& Probe, int Index) {
  TAudioStreamInfo info;
  Probe.GetAudioStreamInfo(Index, info);
  TStreamText text = StreamStart(info, Index, "audio");
  if (info.SampleRate > 0) {
    AddMember(text, "sample_rate", std::to_string(info.SampleRate), true);
    text.Line += ", " + std::to_string(info.SampleRate) + " Hz";
  }
  if (info.Channels > 0) {
    AddMember(text, "channels", std::to_string(info.Channels), true);
    text.Line += ", " + std::to_string(info.Channels) + (info.Channels == 1 ? " channel" : " channels");
  }
  AddBitRate(text, info.BitRate);
  text.Json += "}";
  return text;
}

}  // namespace

// Empty identity, a missing file or a non-regular file (including a symlink) is Foreign, as is a
// ledger entry with another identity. A Partial entry is Unfinished. Otherwise the file counts as
// the program's own when the ledger, the attribute or a comment tag names the identity. An own
// file is Finished only when it has a stream and its duration is within one second of the
// source's. For a source of 60,000,000 µs, an output of 59,400,000 µs is Finished and one of
// 58,500,000 µs is Unfinished.
TExistingOutput ExamineExistingOutput(const std::string& FileName, const std::string& Identity,
                                      int64_t SourceDurationUs) {
  if (Identity.empty()) return TExistingOutput::Foreign;
  struct stat info {};
  if (::lstat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return TExistingOutput::Foreign;
  const std::optional<TLedgerEntry> recorded = LookUpOutput(FileName);
  if (recorded && recorded->Identity != Identity) return TExistingOutput::Foreign;
  if (recorded && recorded->State == TOutputState::Partial) return TExistingOutput::Unfinished;
  // Outputs of earlier versions were marked with an attribute, where the file
  // system kept one.
  bool ours = recorded.has_value() || AttributeHolds(FileName, Identity);
  TAVProbe probe;
  std::string unreadable;
  // An unreadable file known to be the program's own is treated as cut short; any other unreadable
  // file is left alone.
  if (!LoadInProbe(probe, FileName, unreadable)) return ours ? TExistingOutput::Unfinished : TExistingOutput::Foreign;
  for (const char* tag : kIdentityTags) {
    if (probe.MetadataValue(tag) == Identity) ours = true;
  }
  if (!ours) return TExistingOutput::Foreign;
  if (probe.FirstVideoStream() < 0 && probe.FirstAudioStream() < 0) return TExistingOutput::Unfinished;
  // Nothing tells how long a finished output of it would be.
  if (SourceDurationUs <= 0) return TExistingOutput::Unfinished;
  TFileStreamInfo stream;
  probe.GetFileStreamInfo(stream);
  // Both durations are compared in the same units, and an output of unknown length is never
  // Finished.
  const bool asLong = stream.Duration > 0 && std::abs(stream.Duration - SourceDurationUs) <= kDurationToleranceUs;
  return asLong ? TExistingOutput::Finished : TExistingOutput::Unfinished;
}

// Gives -1 both when the file cannot be read and when its duration is unknown or zero.
int64_t MediaDurationUs(const std::string& FileName) {
  TAVProbe probe;
  std::string unreadable;
  if (!LoadInProbe(probe, FileName, unreadable)) return -1;
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  return file.Duration > 0 ? file.Duration : -1;
}

// On failure Text holds the reason with any leading "FileName: " removed, and the result is false.
// Streams other than video and audio are skipped.
bool DescribeMedia(const std::string& FileName, bool Json, std::string& Text) {
  TAVProbe probe;
  if (!LoadInProbe(probe, FileName, Text)) {
    // The caller names the file.
    if (Text.rfind(FileName + ": ", 0) == 0) Text.erase(0, FileName.size() + 2);
    return false;
  }
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  std::vector<TStreamText> streams;
  for (int i = 0; i < probe.StreamCount(); ++i) {
    const TStreamKind kind = probe.StreamKind(i);
    if (kind == skVideo) streams.push_back(VideoText(probe, i));
    else if (kind == skAudio) streams.push_back(AudioText(probe, i));
  }
  const std::string& longName = file.FormatLongName;
  // An unknown duration becomes JSON null and "unknown" in the text form.
  const double seconds = file.Duration > 0 ? file.Duration / 1e6 : -1;
  if (Json) {
    Text = "{\"file\":" + JsonString(FileName) + ",\"format_name\":" + JsonString(probe.InputFormatName()) +
           ",\"format_long_name\":" + JsonString(longName) +
           ",\"duration\":" + (seconds >= 0 ? std::to_string(seconds) : "null") +
           ",\"size\":" + std::to_string(probe.FileSize()) + ",\"streams\":[";
    for (size_t i = 0; i < streams.size(); ++i) Text += (i ? "," : "") + streams[i].Json;
    Text += "]}\n";
    return true;
  }
  Text = "File: " + LineSafe(FileName) + "\nFormat: " + probe.InputFormatName() +
         (longName.empty() ? "" : " (" + longName + ")") + "\nDuration: " +
         (file.Duration > 0 ? FormatTimestamp(file.Duration) : "unknown") + "\nSize: " + SizeText(probe.FileSize()) + "\n";
  // Text numbers the streams in the order shown, skipping other kinds. The JSON "index" keeps the
  // probe's own stream index, so the two can differ.
  for (size_t i = 0; i < streams.size(); ++i) Text += "Stream " + std::to_string(i) + ": " + streams[i].Line + "\n";
  return true;
}

}  // namespace trevalo::cli
