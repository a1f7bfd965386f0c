#include "setup/OptionApply.h"
#include "base/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <set>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
}

// Which option lines each pass applies.
const std::set<std::string> kNeverApplied{"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre",
                                          "vfilters", "vf"};
const std::set<std::string> kInputOnly{"acodec", "vcodec", "scodec", "s"};
const std::set<std::string> kStreamDefaults{"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s",
                                            "vfilters", "vf"};

enum class TPass { Input, Output };

void ApplyExtOptions(TSession& Task, const std::string& Text, TPass Pass) {
  for (const auto& line : ParseExtOptions(Text)) {
    if (kNeverApplied.count(line.Name)) continue;
    if (Pass == TPass::Output && kInputOnly.count(line.Name)) continue;
    Task.SetOption(line.Name, line.Value);
  }
}

std::string IntText(int Value) { return std::to_string(Value); }

std::string FloatText(float Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(Value));
  return text;
}

}  // namespace

std::vector<TOptionLine> ParseExtOptions(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  ReplaceAll(text, "<CRLF>", "\n");
  std::vector<TOptionLine> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string line = text.substr(0, lf);
    text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      lines.push_back({LowerCase(line), ""});
    else
      lines.push_back({LowerCase(line.substr(0, eq)), line.substr(eq + 1)});
  }
  return lines;
}

std::string TDefaultsList::Value(const std::string& Name) const {
  const std::string key = LowerCase(Name);
  for (const auto& [name, value] : FLines)
    if (LowerCase(name) == key) return value;
  return {};
}

void TDefaultsList::SetValue(const std::string& Name, const std::string& Value) {
  const std::string key = LowerCase(Name);
  auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& line) { return LowerCase(line.first) == key; });
  if (Value.empty()) {
    if (it != FLines.end()) FLines.erase(it);
  } else if (it != FLines.end()) {
    it->second = Value;
  } else {
    FLines.emplace_back(Name, Value);
  }
}

void TDefaultsList::Append(const std::string& Name, const std::string& Value) { FLines.emplace_back(Name, Value); }

bool TDefaultsList::TakeExact(const std::string& Name, std::string& Value) {
  auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& line) { return line.first == Name; });
  if (it == FLines.end()) return false;
  Value = it->second;
  FLines.erase(it);
  return true;
}

void ApplyInputOptions(TSession& Task, const TInputOptions& Options) {
  ApplyExtOptions(Task, Options.ExtOptions, TPass::Input);
  if (!Options.FileFormat.empty()) Task.SetOption("f", Options.FileFormat);
  Task.SetStartTime(Options.StartTime);
  if (Options.ProgramID >= 0) Task.SetOption("programid", IntText(Options.ProgramID));
}

int64_t LocalDateTimeToUnixSeconds(double Days) {
  // Beyond the years 0..9999 the value is no date at all.
  if (!std::isfinite(Days) || Days < -693593.0 || Days > 2958466.0) return 0;
  // Split the day count into a calendar date and time of day, then let the C
  // library apply the zone (and daylight saving) that was in force at that date.
  const double whole = std::floor(Days);
  int64_t dayNumber = static_cast<int64_t>(whole) - 25569;  // days since 1970-01-01
  int64_t secondOfDay = std::llround((Days - whole) * 86400.0);
  std::tm date{};
  date.tm_year = 70;
  date.tm_mon = 0;
  date.tm_mday = 1 + static_cast<int>(dayNumber);
  date.tm_sec = static_cast<int>(secondOfDay);
  date.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&date));
}

void ApplyOutputOptions(TSession& Task, const TOutputOptions& Options, TDefaultsList& Defaults) {
  // The first stream's settings, from the typed fields or else the first extra line of each kind.
  Defaults.SetValue("def_acodec", Options.AudioCodec);
  Defaults.SetValue("def_vcodec", Options.VideoCodec);
  Defaults.SetValue("def_scodec", Options.SubtitleCodec);
  Defaults.SetValue("def_apre", Options.AudioPreset);
  Defaults.SetValue("def_vpre", Options.VideoPreset);
  Defaults.SetValue("def_spre", Options.SubtitlePreset);
  Defaults.SetValue("def_s", Options.FrameSize);
  Defaults.SetValue("def_vf", Options.VideoFilters);
  for (auto line : ParseExtOptions(Options.ExtOptions)) {
    if (!kStreamDefaults.count(line.Name) || line.Value.empty()) continue;
    if (line.Name == "vfilters") line.Name = "vf";
    if (Defaults.Value("def_" + line.Name).empty()) Defaults.SetValue("def_" + line.Name, line.Value);
    Defaults.Append(line.Name, line.Value);
  }

  // Target preset.
  static const char* const kTargets[] = {"", "vcd", "svcd", "dvd"};
  static const char* const kNorms[] = {"auto", "pal", "ntsc"};
  if (Options.Target >= 1 && Options.Target <= 3) {
    const char* norm = (Options.TargetNorm >= 0 && Options.TargetNorm <= 2) ? kNorms[Options.TargetNorm] : "auto";
    Task.SetTarget(kTargets[Options.Target], norm, Options.DefaultNorm == 1 ? "pal" : "ntsc");
  }

  // 3, 4. First-stream codecs and presets.
  for (const char* name : {"acodec", "vcodec", "scodec"}) {
    const std::string value = Defaults.Value(std::string("def_") + name);
    if (!value.empty()) Task.SetOption(name, value);
  }
  for (const char* name : {"apre", "vpre", "spre"}) {
    const std::string value = Defaults.Value(std::string("def_") + name);
    if (!value.empty()) Task.LoadPreset(name, value);
  }

  // Extra option lines.
  ApplyExtOptions(Task, Options.ExtOptions, TPass::Output);

  // The VCD standard allows one frame size and rate per norm and one video and
  // audio rate: the record's own values would make the stream no VCD, or make
  // the encoder refuse the target's fixed rate.
  const bool vcd = Options.Target == 1;
  if (vcd && (!Options.FrameRate.empty() || !Options.FrameSize.empty() || Options.VideoBitrate > 0 ||
              Options.AudioBitrate > 0 || Options.AudioSampleRate > 0 || Options.AudioChannels > 0))
    TFFLogger::Get().Log(&Task, llInfo,
                         "A VCD has a fixed frame size, frame rate and bit rates; the chosen ones are not used");

  // Typed fields, in a fixed order. A field left at its default says nothing,
  // so it never undoes what an extra line of either record set.
  static const TOutputOptions kDefaults;
  if (!Options.FileFormat.empty()) Task.SetOption("f", Options.FileFormat);
  if (Options.PacketSize > 0) Task.SetCodecOptionInt("packetsize", Options.PacketSize);
  if (Options.MuxRate > 0) Task.SetCodecOptionInt("muxrate", Options.MuxRate);
  if (Options.MuxDelay > 0) Task.SetOption("muxdelay", FloatText(Options.MuxDelay));
  if (Options.MuxPreload > 0) Task.SetOption("muxpreload", FloatText(Options.MuxPreload));
  if (Options.DisableAudio) Task.SetOption("an", "1");
  if (Options.AudioVolume >= 0) Task.SetOption("vol", IntText(Options.AudioVolume));
  if (Options.AudioChannels > 0 && !vcd) Task.SetOption("ac", IntText(Options.AudioChannels));
  if (Options.AudioSampleRate > 0 && !vcd) Task.SetOption("ar", IntText(Options.AudioSampleRate));
  if (Options.AudioBitrate > 0 && !vcd) Task.SetCodecOptionInt("ab", Options.AudioBitrate);
  if (Options.AudioBitrateTolerance > 0) Task.SetCodecOptionInt("abt", Options.AudioBitrateTolerance);
  if (!Options.AudioLanguage.empty()) Task.SetOption("alang", Options.AudioLanguage);
  if (Options.AudioSync != kDefaults.AudioSync) Task.SetOption("async", IntText(Options.AudioSync));
  if (!Options.AudioTag.empty()) {
    TRV_ASSERT(Options.AudioTag.size() == 4, "audio tag parameter must be 4 chars", "FFmpeg");
    Task.SetOption("atag", Options.AudioTag);
  }
  if (Options.DisableVideo) Task.SetOption("vn", "1");
  if (!Options.FrameRate.empty() && !vcd) Task.SetOption("r", Options.FrameRate);
  if (!Options.FrameAspectRatio.empty()) Task.SetOption("aspect", Options.FrameAspectRatio);
  if (Options.CropTop > 0) Task.SetOption("croptop", IntText(Options.CropTop));
  if (Options.CropBottom > 0) Task.SetOption("cropbottom", IntText(Options.CropBottom));
  if (Options.CropLeft > 0) Task.SetOption("cropleft", IntText(Options.CropLeft));
  if (Options.CropRight > 0) Task.SetOption("cropright", IntText(Options.CropRight));
  if (Options.GopSize > 0) Task.SetCodecOptionInt("g", Options.GopSize);
  if (Options.VideoBitrate > 0 && !vcd) Task.SetCodecOptionInt("vb", Options.VideoBitrate);
  if (Options.VideoMaxRate > 0) Task.SetCodecOptionInt("maxrate", Options.VideoMaxRate);
  if (Options.VideoMinRate > 0) Task.SetCodecOptionInt("minrate", Options.VideoMinRate);
  if (Options.VideoBitrateTolerance > 0) Task.SetCodecOptionInt("bt", Options.VideoBitrateTolerance);
  if (Options.VideoBufSize > 0) Task.SetCodecOptionInt("bufsize", Options.VideoBufSize);
  if (Options.VideoBufInit > 0 && Options.VideoBufInit <= Options.VideoBufSize)
    Task.SetCodecOptionInt("rc_init_occupancy", Options.VideoBufInit);
  if (Options.VideoSync != kDefaults.VideoSync) Task.SetOption("vsync", IntText(Options.VideoSync));
  if (!Options.VideoTag.empty()) {
    TRV_ASSERT(Options.VideoTag.size() == 4, "video tag parameter must be 4 chars", "FFmpeg");
    Task.SetOption("vtag", Options.VideoTag);
  }
  if (!Options.VideoLanguage.empty()) Task.SetOption("vlang", Options.VideoLanguage);
  if (Options.DisableSubtitle) Task.SetOption("sn", "1");
  if (!Options.SubtitleLanguage.empty()) Task.SetOption("slang", Options.SubtitleLanguage);
  if (Options.InputSync) Task.SetOption("isync", "1");
  if (Options.CopyTimestamps) Task.SetOption("copyts", "1");
  Task.SetStartTime(Options.StartTime);
  Task.SetRecordingTime(Options.Duration);
  if (Options.Info.Timestamp == 0)
    Task.Options.RecordTimestamp = static_cast<int64_t>(std::time(nullptr));
  else if (Options.Info.Timestamp > 0)
    Task.Options.RecordTimestamp = LocalDateTimeToUnixSeconds(Options.Info.Timestamp);
  if (Options.Info.Year > 0) Task.SetMetadata("year", IntText(Options.Info.Year));
  if (Options.Info.Track > 0) Task.SetMetadata("track", IntText(Options.Info.Track));
  for (const TMetadataTextField& field : kMetadataTextFields)
    if (const std::string& value = Options.Info.*field.Field; !value.empty()) Task.SetMetadata(field.Tag, value);

  for (const std::string& warning : Options.Warnings) Task.AddWarning(warning);
  Task.Options.VideoCopyWhenSound = Options.CopyVideo;
  Task.Options.AudioCopyWhenSound = Options.CopyAudio;

  // Frame size and video filters of the first stream.
  if (const auto size = Defaults.Value("def_s"); !size.empty() && !vcd) Task.SetOption("s", size);
  if (const auto filters = Defaults.Value("def_vf"); !filters.empty()) Task.SetOption("vf", filters);
}

void TakeStreamOption(TSession& Task, TDefaultsList& Defaults, const std::string& Name) {
  std::string value;
  if (!Defaults.TakeExact(Name, value)) value = Defaults.Value("def_" + Name);
  if (value.empty()) return;  // an empty value leaves the setting unchanged
  if (Name == "apre" || Name == "vpre" || Name == "spre")
    Task.LoadPreset(Name, value);
  else
    Task.SetOption(Name, value);
}

void AddExtraStreams(TSession& Task, const TOutputOptions& Options, TDefaultsList& Defaults) {
  static const std::pair<const char*, std::vector<const char*>> kStreamKinds[] = {
      {"newaudio", {"acodec", "apre"}},
      {"newvideo", {"vcodec", "vpre", "s", "vf"}},
      {"newsubtitle", {"scodec", "spre"}}};
  for (const auto& line : ParseExtOptions(Options.ExtOptions)) {
    for (const auto& [kind, names] : kStreamKinds) {
      if (line.Name != kind) continue;
      for (const char* name : names) TakeStreamOption(Task, Defaults, name);
      Task.SetOption(line.Name, line.Value);
    }
  }
}

}  // namespace trevalo
