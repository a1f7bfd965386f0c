/*
 * Turns the extra-option text and the typed input and output records into calls on a TSession,
 * with the extra text as "name=value" lines. For input, the extra lines go first and the typed
 * fields after them. For output, ApplyOutputOptions runs fixed steps: it collects stream defaults,
 * applies the target and codecs, applies the extra lines, reports what a VCD fixes, then applies
 * typed fields, metadata and the first stream's picture. The TStreamDefaults it fills keeps the
 * per-stream lines, which AddExtraStreams then takes one by one for each "new…" line, so the
 * output call must come first.
 */
#include "setup/OptionApply.h"
#include "base/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <set>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "ffmpeg/FFmpegApi.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

// The search resumes just past the inserted text, so replacement text that contains From is not
// scanned again; "a\r\nb" with "\r\n"→"\n" becomes "a\nb" after one pass.
void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
}

// Which option lines each pass applies.
const std::set<std::string> kNeverApplied{"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre",
                                          "vfilters", "vf"};
// Codec and frame-size lines are applied directly only in the input pass; the output pass gets
// them from TStreamDefaults, one value per stream.
const std::set<std::string> kInputOnly{"acodec", "vcodec", "scodec", "s"};
// These lines fill TStreamDefaults; "vfilters" is renamed to "vf" there, because FirstStream knows
// only "vf".
const std::set<std::string> kStreamDefaults{"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s",
                                            "vfilters", "vf"};

// Input applies every line except kNeverApplied; Output also skips kInputOnly.
enum class TPass { Input, Output };

// Lines reach SetOption in text order, so when a name repeats, its last line is the one that stays
// in effect.
void ApplyExtOptions(TSession& Task, const std::string& Text, TPass Pass) {
  for (const auto& line : ParseExtOptions(Text)) {
    if (kNeverApplied.count(line.Name)) continue;
    if (Pass == TPass::Output && kInputOnly.count(line.Name)) continue;
    Task.SetOption(line.Name, line.Value);
  }
}

std::string IntText(int Value) { return std::to_string(Value); }


}  // namespace

// Names are lowercased, but values keep their case and blanks; a line without "=" gets an empty
// value, and an empty line inside the text gives an entry with an empty name. Example:
// "VB=800k<CRLF>an" yields {"vb","800k"} and {"an",""}.
std::vector<TOptionLine> ParseExtOptions(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  // "<CRLF>" is a written line-break marker that the text can carry in place of real line ends.
  ReplaceAll(text, "<CRLF>", "\n");
  std::vector<TOptionLine> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string line = text.substr(0, lf);
    // With no line feed left, the whole remainder was the last line.
    text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      lines.push_back({LowerCase(line), ""});
    else
      lines.push_back({LowerCase(line.substr(0, eq)), line.substr(eq + 1)});
  }
  return lines;
}

// Returns a pointer into this object's own first-stream field, or null for any name not in the
// table, "vfilters" included.
std::string* TStreamDefaults::FirstStream(const std::string& Name) {
  const std::pair<const char*, std::string*> settings[] = {
      {"acodec", &AudioCodec}, {"vcodec", &VideoCodec}, {"scodec", &SubtitleCodec}, {"apre", &AudioPreset},
      {"vpre", &VideoPreset},  {"spre", &SubtitlePreset}, {"s", &FrameSize},      {"vf", &VideoFilters}};
  for (const auto& [name, setting] : settings)
    if (Name == name) return setting;
  return nullptr;
}

// Takes and removes the first remaining line of that name; once none are left, every later stream
// gets the first stream's value. With lines acodec=mp2, acodec=aac and no typed codec, the first
// stream uses mp2, and extra streams get mp2, then aac, then mp2 again.
std::string TStreamDefaults::TakeNext(const std::string& Name) {
  const auto line = std::find_if(StreamLines.begin(), StreamLines.end(), [&](const auto& l) { return l.Name == Name; });
  if (line != StreamLines.end()) {
    std::string value = line->Value;
    StreamLines.erase(line);
    return value;
  }
  const std::string* first = FirstStream(Name);
  return first ? *first : std::string();
}

// The typed fields come after the extra lines so they override them; SetStartTime is called every
// time, and a negative ProgramID sets no program.
void ApplyInputOptions(TSession& Task, const TInputOptions& Options) {
  ApplyExtOptions(Task, Options.ExtOptions, TPass::Input);
  if (!Options.FileFormat.empty()) Task.SetOption("f", Options.FileFormat);
  Task.SetStartTime(Options.StartTime);
  if (Options.ProgramID >= 0) Task.SetOption("programid", IntText(Options.ProgramID));
}

// Days counts days with 25569 at 1970-01-01 and the fraction as time of day; 25569.5 gives day 0
// and second 43200, that is noon local time on 1970-01-01. Any value out of range, and NaN, gives
// 0.
int64_t LocalDateTimeToUnixSeconds(double Days) {
  // Beyond the years 0..9999 the value is no date at all.
  if (!std::isfinite(Days) || Days < -693593.0 || Days > 2958466.0) return 0;
  // Split the day count into a calendar date and time of day, then let the C
  // library apply the zone (and daylight saving) that was in force at that date.
  const double whole = std::floor(Days);
  int64_t dayNumber = static_cast<int64_t>(whole) - 25569;  // days since 1970-01-01
  // Rounding can give 86400; mktime normalises that to midnight of the next day.
  int64_t secondOfDay = std::llround((Days - whole) * 86400.0);
  std::tm date{};
  date.tm_year = 70;
  date.tm_mon = 0;
  // Day and second counts may exceed their usual ranges, including negative days, because mktime
  // normalises the whole date.
  date.tm_mday = 1 + static_cast<int>(dayNumber);
  date.tm_sec = static_cast<int>(secondOfDay);
  // -1 lets mktime decide whether daylight saving was in force on that date.
  date.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&date));
}

namespace {

// Step 1: the first stream's settings, from the typed fields or else the
// first extra line of each kind, and the lines that later streams take.
void CollectStreamDefaults(const TOutputOptions& Options, TStreamDefaults& Defaults) {
  // The trailing {} clears StreamLines left from an earlier call with the same object.
  Defaults = {Options.AudioCodec,  Options.VideoCodec,     Options.SubtitleCodec, Options.AudioPreset,
              Options.VideoPreset, Options.SubtitlePreset, Options.FrameSize,     Options.VideoFilters, {}};
  for (auto line : ParseExtOptions(Options.ExtOptions)) {
    // Lines with empty values are ignored entirely, so they neither set the first stream nor feed
    // later streams.
    if (!kStreamDefaults.count(line.Name) || line.Value.empty()) continue;
    if (line.Name == "vfilters") line.Name = "vf";
    // After the rename, every name that kStreamDefaults lets through is in FirstStream's table, so
    // this pointer is never null.
    std::string& first = *Defaults.FirstStream(line.Name);
    // A typed field, or an earlier line of the same name, keeps the first stream's value, but the
    // line is still queued for extra streams.
    if (first.empty()) first = line.Value;
    Defaults.StreamLines.push_back(line);
  }
}

// Step 2: the target preset of the record.
void ApplyTarget(TSession& Task, const TOutputOptions& Options) {
  // The target goes first so its values are the base that codecs, extra lines and typed fields
  // then change.
  if (Options.Target != TTarget::None) Task.SetTarget(Options.Target, Options.TargetNorm, Options.DefaultNorm);
}

// Steps 3 and 4: the first stream's codecs, then their presets (which may
// complete a short name with the codec's).
void ApplyCodecs(TSession& Task, const TStreamDefaults& Defaults) {
  // Codecs are set before presets, because a preset may complete a short name with the codec's
  // name.
  if (!Defaults.AudioCodec.empty()) Task.SetAudioCodec(Defaults.AudioCodec);
  if (!Defaults.VideoCodec.empty()) Task.SetVideoCodec(Defaults.VideoCodec);
  if (!Defaults.SubtitleCodec.empty()) Task.SetSubtitleCodec(Defaults.SubtitleCodec);
  if (!Defaults.AudioPreset.empty()) Task.LoadPreset("apre", Defaults.AudioPreset);
  if (!Defaults.VideoPreset.empty()) Task.LoadPreset("vpre", Defaults.VideoPreset);
  if (!Defaults.SubtitlePreset.empty()) Task.LoadPreset("spre", Defaults.SubtitlePreset);
}

// One typed field of the output record: the option whose effect it has,
// whether it asks for anything (a field at its default says nothing, so it
// never undoes what an extra line set), and the option's own setter.
struct TTypedField {
  const char* Option;
  // Decides from the record alone whether the field asks for a value, so that a field at its
  // default never undoes an extra line.
  bool (*Given)(const TOutputOptions&);
  // Receives the whole record, because some setters, such as "an", ignore the value and only set a
  // flag.
  void (*Apply)(TSession&, const TOutputOptions&);
  // What the VCD standard fixes: the field is not applied on a VCD.
  bool FixedOnVcd = false;
};

// A default-built record, used to detect "given" for fields whose default is not zero or empty,
// such as async and vsync.
const TOutputOptions kRecordDefaults;

// Applied in this order, so a later entry sees the effect of the earlier ones; "rc_init_occupancy"
// counts as given only when it is positive and no larger than bufsize.
const TTypedField kTypedFields[] = {
    {"f", [](const TOutputOptions& o) { return !o.FileFormat.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.SetForcedFormat(o.FileFormat); }},
    {"packetsize", [](const TOutputOptions& o) { return o.PacketSize > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("packetsize", o.PacketSize); }},
    {"muxrate", [](const TOutputOptions& o) { return o.MuxRate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("muxrate", o.MuxRate); }},
    {"muxdelay", [](const TOutputOptions& o) { return o.MuxDelay > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetMuxMaxDelay(o.MuxDelay); }},
    {"muxpreload", [](const TOutputOptions& o) { return o.MuxPreload > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetMuxPreload(o.MuxPreload); }},
    {"an", [](const TOutputOptions& o) { return o.DisableAudio; },
     [](TSession& t, const TOutputOptions&) { t.Options.AudioDisable = true; }},
    {"vol", [](const TOutputOptions& o) { return o.AudioVolume >= 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetAudioVolume(o.AudioVolume); }},
    {"ac", [](const TOutputOptions& o) { return o.AudioChannels > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetAudioChannels(o.AudioChannels); }, true},
    {"ar", [](const TOutputOptions& o) { return o.AudioSampleRate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetAudioSampleRate(o.AudioSampleRate); }, true},
    {"ab", [](const TOutputOptions& o) { return o.AudioBitrate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetBitRate("ab", o.AudioBitrate); }, true},
    {"abt", [](const TOutputOptions& o) { return o.AudioBitrateTolerance > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("abt", o.AudioBitrateTolerance); }},
    {"alang", [](const TOutputOptions& o) { return !o.AudioLanguage.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.Options.AudioLanguage = o.AudioLanguage; }},
    {"async", [](const TOutputOptions& o) { return o.AudioSync != kRecordDefaults.AudioSync; },
     [](TSession& t, const TOutputOptions& o) { t.SetAudioSyncMethod(o.AudioSync); }},
    {"atag", [](const TOutputOptions& o) { return !o.AudioTag.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.SetAudioTag(o.AudioTag); }},
    {"vn", [](const TOutputOptions& o) { return o.DisableVideo; },
     [](TSession& t, const TOutputOptions&) { t.Options.VideoDisable = true; }},
    {"r", [](const TOutputOptions& o) { return !o.FrameRate.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.SetFrameRate(o.FrameRate); }, true},
    {"aspect", [](const TOutputOptions& o) { return !o.FrameAspectRatio.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.SetFrameAspect(o.FrameAspectRatio); }},
    {"croptop", [](const TOutputOptions& o) { return o.CropTop > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetCropTop(o.CropTop); }},
    {"cropbottom", [](const TOutputOptions& o) { return o.CropBottom > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetCropBottom(o.CropBottom); }},
    {"cropleft", [](const TOutputOptions& o) { return o.CropLeft > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetCropLeft(o.CropLeft); }},
    {"cropright", [](const TOutputOptions& o) { return o.CropRight > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetCropRight(o.CropRight); }},
    {"g", [](const TOutputOptions& o) { return o.GopSize > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("g", o.GopSize); }},
    {"vb", [](const TOutputOptions& o) { return o.VideoBitrate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetBitRate("vb", o.VideoBitrate); }, true},
    {"maxrate", [](const TOutputOptions& o) { return o.VideoMaxRate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("maxrate", o.VideoMaxRate); }},
    {"minrate", [](const TOutputOptions& o) { return o.VideoMinRate > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("minrate", o.VideoMinRate); }},
    {"bt", [](const TOutputOptions& o) { return o.VideoBitrateTolerance > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("bt", o.VideoBitrateTolerance); }},
    {"bufsize", [](const TOutputOptions& o) { return o.VideoBufSize > 0; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("bufsize", o.VideoBufSize); }},
    {"rc_init_occupancy",
     [](const TOutputOptions& o) { return o.VideoBufInit > 0 && o.VideoBufInit <= o.VideoBufSize; },
     [](TSession& t, const TOutputOptions& o) { t.SetLibraryOption("rc_init_occupancy", o.VideoBufInit); }},
    {"vsync", [](const TOutputOptions& o) { return o.VideoSync != kRecordDefaults.VideoSync; },
     [](TSession& t, const TOutputOptions& o) { t.SetVideoSyncMethod(o.VideoSync); }},
    {"vtag", [](const TOutputOptions& o) { return !o.VideoTag.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.SetVideoTag(o.VideoTag); }},
    {"vlang", [](const TOutputOptions& o) { return !o.VideoLanguage.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.Options.VideoLanguage = o.VideoLanguage; }},
    {"sn", [](const TOutputOptions& o) { return o.DisableSubtitle; },
     [](TSession& t, const TOutputOptions&) { t.Options.SubtitleDisable = true; }},
    {"slang", [](const TOutputOptions& o) { return !o.SubtitleLanguage.empty(); },
     [](TSession& t, const TOutputOptions& o) { t.Options.SubtitleLanguage = o.SubtitleLanguage; }},
    {"isync", [](const TOutputOptions& o) { return o.InputSync; },
     [](TSession& t, const TOutputOptions&) { t.Options.InputSync = true; }},
    {"copyts", [](const TOutputOptions& o) { return o.CopyTimestamps; },
     [](TSession& t, const TOutputOptions&) { t.Options.CopyTimestamps = true; }},
    {"ss", [](const TOutputOptions& o) { return o.StartTime != kNoTimestamp; },
     [](TSession& t, const TOutputOptions& o) { t.SetStartTime(o.StartTime); }},
    {"t", [](const TOutputOptions& o) { return o.Duration != kNoTimestamp; },
     [](TSession& t, const TOutputOptions& o) { t.SetRecordingTime(o.Duration); }},
};

// Step 6: the typed fields, in a fixed order, each through its option's setter.
void ApplyTypedFields(TSession& Task, const TOutputOptions& Options) {
  // On a VCD, fields marked FixedOnVcd (ac, ar, ab, r, vb) are skipped even when given;
  // ReportValuesTheVcdFixes has already warned about them.
  const bool vcd = Options.Target == TTarget::Vcd;
  for (const TTypedField& field : kTypedFields)
    if (field.Given(Options) && !(vcd && field.FixedOnVcd)) field.Apply(Task, Options);
}

// The output's recording date and its metadata.
void ApplyMetadata(TSession& Task, const TStreamInfo& Info) {
  // 0 means "now"; a positive value is a day count converted by LocalDateTimeToUnixSeconds; a
  // negative value leaves RecordTimestamp as it is.
  if (Info.Timestamp == 0)
    Task.Options.RecordTimestamp = static_cast<int64_t>(std::time(nullptr));
  else if (Info.Timestamp > 0)
    Task.Options.RecordTimestamp = LocalDateTimeToUnixSeconds(Info.Timestamp);
  if (Info.Year > 0) Task.SetMetadata("year", IntText(Info.Year));
  if (Info.Track > 0) Task.SetMetadata("track", IntText(Info.Track));
  // Each text field of the stream info is read through its member pointer and, when non-empty,
  // stored under its tag.
  for (const TMetadataTextField& field : kMetadataTextFields)
    if (const std::string& value = Info.*field.Field; !value.empty()) Task.SetMetadata(field.Tag, value);
}

// Step 7: the first stream's frame size and video filters.
void ApplyFirstStreamPicture(TSession& Task, const TOutputOptions& Options, const TStreamDefaults& Defaults) {
  // The frame size is never applied on a VCD, but video filters always are.
  if (!Defaults.FrameSize.empty() && Options.Target != TTarget::Vcd) Task.SetFrameSize(Defaults.FrameSize);
  if (!Defaults.VideoFilters.empty()) Task.SetVideoFilters(Defaults.VideoFilters);
}

// A rate given as the whole number below a 1000/1001 rate (29 for 29.97)
// names that rate.
bool SameFrameRate(const TRational& Asked, const TRational& Fixed) {
  // Without positive denominators the rationals are compared exactly. Example: asked 29/1 against
  // 30000/1001 (29.97): the difference is not within 1e-6, but the denominator is 1 and 29 equals
  // floor(29.97), so the rates match, while 30/1 does not.
  if (Asked.Den <= 0 || Fixed.Den <= 0) return Asked == Fixed;
  const double asked = static_cast<double>(Asked.Num) / Asked.Den;
  const double fixed = static_cast<double>(Fixed.Num) / Fixed.Den;
  return std::fabs(asked - fixed) < 1e-6 || (Asked.Den == 1 && asked == std::floor(fixed));
}

// Returns -1 when the template is missing or "b" cannot be read, so any positive asked rate then
// counts as different.
int64_t TemplateBitRate(const TSession& Task, TMediaIndex Kind) {
  int64_t rate = 0;
  const AVCodecContext* codec = Task.OptionContexts.CodecTemplates[Kind].get();
  if (!codec || ff::av_opt_get_int(const_cast<AVCodecContext*>(codec), "b", 0, &rate) < 0) return -1;
  return rate;
}

// The VCD standard fixes the picture, the rates and the sound that its target
// set: a value of the record (or a first-stream extra line) that asks for
// another one cannot take effect, and the file's warnings say so.
void ReportValuesTheVcdFixes(TSession& Task, const TOutputOptions& Options, const TStreamDefaults& Defaults) {
  // Compares the record with the state that the target and extra lines produced, because this runs
  // before the typed fields.
  if (Options.Target != TTarget::Vcd) return;
  const TOptionState& state = Task.Options;
  std::vector<std::pair<const char*, const char*>> unused;  // (what, option)
  if (!Options.FrameRate.empty()) {
    // A rate that does not parse is reported as unused, just like one that differs.
    AVRational asked{0, 0};
    if (ff::av_parse_video_rate(&asked, Options.FrameRate.c_str()) < 0 ||
        !SameFrameRate({asked.num, asked.den}, state.FrameRate))
      unused.emplace_back("frame rate", "r");
  }
  if (!Defaults.FrameSize.empty()) {
    int width = 0, height = 0;
    // The size comes from Defaults, so a first-stream "s" extra line is checked along with the
    // typed field.
    if (ff::av_parse_video_size(&width, &height, Defaults.FrameSize.c_str()) < 0 || width != state.FrameWidth ||
        height != state.FrameHeight)
      unused.emplace_back("frame size", "s");
  }
  if (Options.VideoBitrate > 0 && Options.VideoBitrate != TemplateBitRate(Task, miVideo))
    unused.emplace_back("video bit rate", "vb");
  if (Options.AudioBitrate > 0 && Options.AudioBitrate != TemplateBitRate(Task, miAudio))
    unused.emplace_back("audio bit rate", "ab");
  if (Options.AudioSampleRate > 0 && Options.AudioSampleRate != state.AudioSampleRate)
    unused.emplace_back("sample rate", "ar");
  if (Options.AudioChannels > 0 && Options.AudioChannels != state.AudioChannels)
    unused.emplace_back("channel count", "ac");
  // Each unused value is both logged for the session and added to its warning list.
  for (const auto& [what, option] : unused) {
    const std::string text = Format(
        "A VCD has a fixed frame size, frame rate, bit rates and sound: the %s asked for (option \"%s\") is not used.",
        what, option);
    TFFLogger::Get().Log(&Task, llWarning, text);
    Task.AddWarning(text);
  }
}

}  // namespace

// Extra lines come after the codecs and before the typed fields, so a typed field wins over a line
// of the same option; the picture of the first stream is set last.
void ApplyOutputOptions(TSession& Task, const TOutputOptions& Options, TStreamDefaults& Defaults) {
  CollectStreamDefaults(Options, Defaults);
  ApplyTarget(Task, Options);
  ApplyCodecs(Task, Defaults);
  ApplyExtOptions(Task, Options.ExtOptions, TPass::Output);
  ReportValuesTheVcdFixes(Task, Options, Defaults);
  ApplyTypedFields(Task, Options);
  ApplyMetadata(Task, Options.Info);
  // The record's own warnings are appended after the VCD warnings.
  for (const std::string& warning : Options.Warnings) Task.AddWarning(warning);
  Task.Options.VideoCopyWhenSound = Options.CopyVideo;
  Task.Options.AudioCopyWhenSound = Options.CopyAudio;
  ApplyFirstStreamPicture(Task, Options, Defaults);
}

// Preset names go to LoadPreset, and every other name to SetOption.
void TakeStreamOption(TSession& Task, TStreamDefaults& Defaults, const std::string& Name) {
  const std::string value = Defaults.TakeNext(Name);
  if (value.empty()) return;  // an empty value leaves the setting unchanged
  if (Name == "apre" || Name == "vpre" || Name == "spre")
    Task.LoadPreset(Name, value);
  else
    Task.SetOption(Name, value);
}

// For each "new…" line in text order, that stream's codec, preset and (for video) size and filter
// values are set first, and then the "new…" option itself is passed to SetOption with its value.
void AddExtraStreams(TSession& Task, const TOutputOptions& Options, TStreamDefaults& Defaults) {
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
