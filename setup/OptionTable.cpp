// The option entry point of a session: the option table, one declarative row
// per option, and the dispatch of a name and value through it.
#include "setup/OptionTable.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <variant>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "setup/OptionHandlers.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

// How an option's value reaches the option state.
enum class TOptionKind {
  // Any other text turns the flag on, including an empty value, "00" or "false"; the value is
  // never parsed as a number.
  Flag,        // on unless the value is exactly "0"
  Set,         // on whatever the value
  Int,         // signed 32-bit decimal
  Int64,       // signed 64-bit decimal
  // No range is checked for these rows, since rows made by Field carry none; only a failed parse
  // can refuse the value.
  Float,       // decimal number, stored as 32-bit float
  Text,        // the value as it is
  // Even an empty value engages the optional, so the field then differs from its unset default.
  Bytes,       // the value as it is, in an optional text
  // For this kind the entry's Field holds a TMediaIndex, not a member pointer, naming which
  // MaxFrames slot gets the value.
  FrameLimit,  // an entry of MaxFrames, as Int
  Handler,     // a handler with its own syntax
  Notice,      // retired: has no effect, which the file's warnings say
  // Apply throws for such a row, so setting it stops the caller instead of only warning.
  Refused,     // retired: fails, naming what replaced it
};

using THandler = void (*)(TSession& Session, const std::string& Name, const std::string& Value);
using TField = std::variant<std::monostate, bool TOptionState::*, int TOptionState::*, int64_t TOptionState::*,
                            float TOptionState::*, std::string TOptionState::*,
                            std::optional<std::string> TOptionState::*, TMediaIndex>;

// The Field alternative has to match Kind, because Apply reads it with std::get, which throws
// std::bad_variant_access on a mismatch. Handler is set only on Handler rows, and Field is empty
// on Handler, Notice and Refused rows.
struct TOptionEntry {
  TOptionInfo Info;
  TOptionKind Kind;
  TField Field;
  THandler Handler;
};

using K = TOptionKind;
using S = TOptionState;
namespace H = OptionHandler;

// Short names for the scope bits keep each table row on one line; kGlobal is 0, meaning no bit is
// set.
constexpr unsigned kGlobal = scGlobal;
constexpr unsigned kIn = scInput;
constexpr unsigned kOut = scOutput;
constexpr unsigned kStream = scStream;
constexpr unsigned kInOut = scInput | scOutput;
constexpr unsigned kInStream = scInput | scStream;

// A default range is unbounded, so Contains accepts every value and Text gives an empty string.
constexpr TOptionRange kAny{};
// Both ends are included: Between(1, 2), as for pass, admits 1 and 2 and nothing outside them.
constexpr TOptionRange Between(double Min, double Max) { return {true, Min, Max, false}; }
// Min is excluded: with Above(0, 255), as for qscale, Contains rejects 0 but admits 0.5 up to 255.
constexpr TOptionRange Above(double Min, double Max) { return {true, Min, Max, true}; }
// The upper end is INT_MAX, the largest value an int field holds; Text prints it as 2147483647.
constexpr TOptionRange kNotNegative = Between(0, INT_MAX);

// Rows built here never carry a range or a replacement, so text that does not fit their kind can
// only fail in parsing, never in a bounds check.
constexpr TOptionEntry Field(const char* Name, unsigned Scope, TOptionKind Kind, TField Target, const char* Help) {
  return {{Name, Scope, Help, kAny, nullptr}, Kind, Target, nullptr};
}
// Only rows built here can be bounded, and CheckOptionValue runs their handler only when the range
// is bounded.
constexpr TOptionEntry Handled(const char* Name, unsigned Scope, THandler Handler, const char* Help,
                               TOptionRange Range = kAny) {
  return {{Name, Scope, Help, Range, nullptr}, K::Handler, {}, Handler};
}
// An option of the command-line tool that means nothing to an engine: it stays
// a row, so that the file's warnings can say what to use instead.
constexpr TOptionEntry Retired(const char* Name, const char* ReplacedBy) {
  // Scope is always global and Kind Notice, so setting such a name only logs and warns.
  return {{Name, kGlobal, "retired", kAny, ReplacedBy}, K::Notice, {}, nullptr};
}
// Unlike Retired rows, these have stream scope and fail when set. ReplacedBy completes the
// message, e.g. "Please use vfilters=pad".
constexpr TOptionEntry Refused(const char* Name, const char* ReplacedBy) {
  return {{Name, kStream, "retired", kAny, ReplacedBy}, K::Refused, {}, nullptr};
}

// Replacement texts shared by several retired rows.
constexpr const char* kListings = "trevalo-cli --list-formats lists the formats and codecs";
constexpr const char* kOptionList = "trevalo-cli --engine-options help lists the options";

// Every option the session knows, in dispatch order. A name that is not here
// goes to the library options (SetCodecOption).
const TOptionEntry kOptionTable[] = {
    Retired("L", "the About window shows the licence"),
    Retired("h", kOptionList),
    Retired("version", "the About window and trevalo-cli --version show the versions"),
    Retired("formats", kListings),
    Retired("codecs", kListings),
    Retired("bsfs", "vbsf, absf and sbsf take the libraries' bitstream filter names"),
    Retired("protocols", "files and network addresses are read as given"),
    Retired("filters", "vf takes a filter graph of the libraries' filters"),
    Handled("loglevel", kGlobal, H::LogLevel, "engine log level: quiet, panic, fatal, error, warning, info, verbose, debug or a number"),
    Handled("f", kInOut, H::ForcedFormat, "container format of the next input or output file"),
    Retired("i", "the task's input files are given to it, not named by an option"),
    Retired("y", "an output never replaces a file unless the program is told to (trevalo-cli --overwrite)"),
    Handled("map", kOut, H::StreamMap, "input stream of the next output stream: file.stream[:syncfile.syncstream]"),
    Handled("map_meta_data", kOut, H::MetaDataMap, "metadata of an output file from an input file: outfile:infile"),
    Handled("t", kOut, H::RecordingTime, "duration to convert: seconds or hh:mm:ss[.xxx]"),
    Handled("fs", kOut, H::FileSizeLimit, "stop when the output reaches this size in bytes (5M)", Between(0, 9.2e18)),
    Handled("ss", kInOut, H::StartTime, "start position: seconds or hh:mm:ss[.xxx]"),
    Handled("itsoffset", kIn, H::InputTsOffset, "offset added to the next input's timestamps: seconds or hh:mm:ss"),
    Handled("itsscale", kIn, H::InputTsScale, "timestamp scale of a stream of the next input: index:scale"),
    Handled("timestamp", kOut, H::RecordTimestamp, "recording date written to the output: now or a date"),
    Handled("metadata", kOut, H::Metadata, "metadata of the next output file: key=value"),
    Field("dframes", kOut, K::FrameLimit, miData, "number of data frames to write"),
    Retired("benchmark", "the end of each file reports its time"),
    Handled("timelimit", kGlobal, H::TimeLimit, "not implemented: the option is ignored"),
    Field("dump", kGlobal, K::Flag, &S::PacketDump, "log every packet read"),
    Field("hex", kGlobal, K::Flag, &S::HexDump, "log the packets' bytes as well"),
    Field("re", kIn, K::Flag, &S::RateEmulation, "read the input at its own frame rate"),
    Field("loop_input", kIn, K::Flag, &S::LoopInput, "read the input from its start again at its end"),
    Field("loop_output", kOut, K::Int, &S::LoopOutput, "times an animated output loops (0: forever)"),
    Field("v", kGlobal, K::Int, &S::Verbose, "verbosity of the engine's messages"),
    Handled("target", kOut, H::Target, "disc or camera standard: [pal-|ntsc-|film-]vcd, svcd, dvd, dv or dv50"),
    Handled("threads", kGlobal, H::Threads, "threads per codec (0: automatic)", Between(0, kMaxCodecThreads)),
    Field("vsync", kOut, K::Int, &S::VideoSyncMethod, "video sync: -1 automatic, 0 pass, 1 duplicate or drop frames, 2 drop late"),
    Field("async", kOut, K::Int, &S::AudioSyncMethod, "audio sync: samples per second to stretch or squeeze (0: none)"),
    Field("adrift_threshold", kOut, K::Float, &S::AudioDriftThreshold, "audio drift in seconds that audio sync corrects"),
    Field("vglobal", kStream, K::Int, &S::VideoGlobalHeader, "video headers: 1 global, 2 in each key frame, 3 both"),
    Field("copyts", kGlobal, K::Set, &S::CopyTimestamps, "keep the input timestamps"),
    Field("shortest", kOut, K::Flag, &S::Shortest, "end the output with its shortest stream"),
    Field("dts_delta_threshold", kIn, K::Float, &S::DtsDeltaThreshold, "timestamp jump in seconds taken as a discontinuity"),
    Field("programid", kIn, K::Int, &S::ProgramId, "program of the next input to keep"),
    Field("xerror", kGlobal, K::Set, &S::ExitOnError, "fail the task at the first damaged packet"),
    Field("copyinkf", kStream, K::Int, &S::CopyInitialNonKeyframes, "copy the frames before the first key frame"),
    Handled("b", kStream, H::BitRate, "video bit rate in bit/s (128k)", kNotNegative),
    Handled("vb", kStream, H::BitRate, "video bit rate in bit/s (128k)", kNotNegative),
    Field("vframes", kOut, K::FrameLimit, miVideo, "number of video frames to write"),
    Handled("r", kInStream, H::FrameRate, "frame rate: a number, num/den or a name such as ntsc"),
    Handled("s", kInStream, H::FrameSize, "frame size: WxH or a name such as vga"),
    Handled("aspect", kStream, H::FrameAspect, "display aspect ratio: 4:3, 16:9 or a number"),
    Handled("pix_fmt", kInStream, H::PixelFormat, "pixel format, or list to log the known ones"),
    Handled("croptop", kStream, H::Crop, "rows to cut off at the top (the crop filter is preferred)", kNotNegative),
    Handled("cropbottom", kStream, H::Crop, "rows to cut off at the bottom", kNotNegative),
    Handled("cropleft", kStream, H::Crop, "columns to cut off at the left", kNotNegative),
    Handled("cropright", kStream, H::Crop, "columns to cut off at the right", kNotNegative),
    Refused("padtop", "vfilters=pad"),
    Refused("padbottom", "vfilters=pad"),
    Refused("padleft", "vfilters=pad"),
    Refused("padright", "vfilters=pad"),
    Refused("padcolor", "vfilters=pad"),
    Field("intra", kStream, K::Flag, &S::IntraOnly, "key frames only"),
    Field("vn", kInStream, K::Flag, &S::VideoDisable, "no video"),
    Field("vdt", kIn, K::Int, &S::VideoDiscard, "video frames the decoder may skip (a library discard level)"),
    Handled("qscale", kStream, H::QScale, "constant video quantiser", Above(0, 255)),
    Field("rc_override", kStream, K::Bytes, &S::VideoRcOverride, "rate control per frame range: start,end,q/..."),
    Handled("vcodec", kInStream, H::Codec, "video codec by name, or copy"),
    Field("me_threshold", kStream, K::Int, &S::MeThreshold, "motion estimation threshold"),
    Field("sameq", kStream, K::Flag, &S::SameQuality, "code at the quality of the source"),
    Handled("pass", kStream, H::Pass, "pass of a two-pass coding", Between(1, 2)),
    Field("passlogfile", kStream, K::Text, &S::PassLogFilePrefix, "prefix of the two-pass statistics files"),
    Field("deinterlace", kStream, K::Flag, &S::Deinterlace, "deinterlace the pictures"),
    Field("psnr", kStream, K::Flag, &S::Psnr, "compute the picture quality (PSNR)"),
    Handled("vstats", kGlobal, H::Vstats, "write video statistics to vstats_HHMMSS.log"),
    Field("vstats_file", kGlobal, K::Bytes, &S::VstatsFileName, "write video statistics to this file"),
    Handled("vhook", kGlobal, H::VideoHook, "frame-hook plug-in and its arguments"),
    Handled("vfilters", kStream, H::VideoFilters, "video filter graph"),
    Handled("vf", kStream, H::VideoFilters, "video filter graph"),
    Handled("intra_matrix", kStream, H::Matrix, "intra quantisation matrix: 64 comma-separated numbers"),
    Handled("inter_matrix", kStream, H::Matrix, "inter quantisation matrix: 64 comma-separated numbers"),
    Field("top", kStream, K::Int, &S::TopFieldFirst, "field order: 1 top first, 0 bottom first, -1 as the source"),
    Field("dc", kStream, K::Int, &S::IntraDcPrecision, "intra DC precision in bits"),
    Handled("vtag", kStream, H::CodecTag, "video codec tag: four characters"),
    Handled("newvideo", kOut, H::NewStream, "add a video stream to the last output file"),
    Field("vlang", kStream, K::Text, &S::VideoLanguage, "language of the video stream"),
    Field("qphist", kGlobal, K::Flag, &S::QpHistogram, "log the quantiser histogram"),
    Field("force_fps", kStream, K::Flag, &S::ForceFps, "keep the frame rate even where the encoder prefers another"),
    Handled("streamid", kOut, H::StreamId, "identifier of an output stream: index:value"),
    Handled("ab", kStream, H::BitRate, "audio bit rate in bit/s (128k)", kNotNegative),
    Field("aframes", kOut, K::FrameLimit, miAudio, "number of audio frames to write"),
    Field("aq", kStream, K::Float, &S::AudioQScale, "audio quality (codec-specific)"),
    Handled("ar", kInStream, H::AudioSampleRate, "sample rate in Hz (0 keeps the source's)", kNotNegative),
    Handled("ac", kInStream, H::AudioChannels, "channel count (0 keeps the source's)", kNotNegative),
    Field("an", kInStream, K::Flag, &S::AudioDisable, "no audio"),
    Handled("acodec", kInStream, H::Codec, "audio codec by name, or copy"),
    Handled("atag", kStream, H::CodecTag, "audio codec tag: four characters"),
    Field("vol", kStream, K::Int, &S::AudioVolume, "audio volume (256 unchanged)"),
    Handled("newaudio", kOut, H::NewStream, "add an audio stream to the last output file"),
    Field("alang", kStream, K::Text, &S::AudioLanguage, "language of the audio stream"),
    Handled("sample_fmt", kInStream, H::SampleFormat, "sample format, or list to log the known ones"),
    Field("sn", kInStream, K::Flag, &S::SubtitleDisable, "no subtitles"),
    Handled("scodec", kInStream, H::Codec, "subtitle codec by name, or copy"),
    Handled("newsubtitle", kOut, H::NewStream, "add a subtitle stream to the last output file"),
    Field("slang", kStream, K::Text, &S::SubtitleLanguage, "language of the subtitle stream"),
    Handled("stag", kStream, H::CodecTag, "subtitle codec tag: four characters"),
    Field("vc", kIn, K::Int, &S::VideoChannel, "video channel of a capture device"),
    Field("tvstd", kIn, K::Bytes, &S::VideoStandard, "TV standard of a capture device"),
    Field("isync", kGlobal, K::Flag, &S::InputSync, "synchronise the inputs on their first timestamps"),
    Field("muxdelay", kOut, K::Float, &S::MuxMaxDelay, "largest demux-decode delay in seconds"),
    Field("muxpreload", kOut, K::Float, &S::MuxPreload, "initial demux-decode delay in seconds"),
    Handled("absf", kStream, H::BitstreamFilter, "audio bitstream filter"),
    Handled("vbsf", kStream, H::BitstreamFilter, "video bitstream filter"),
    Handled("sbsf", kStream, H::BitstreamFilter, "subtitle bitstream filter"),
    Handled("apre", kStream, H::Preset, "audio codec preset: a built-in name or a file"),
    Handled("vpre", kStream, H::Preset, "video codec preset: a built-in name or a file"),
    Handled("spre", kStream, H::Preset, "subtitle codec preset: a built-in name or a file"),
    Handled("fpre", kStream, H::Preset, "codec preset file"),
};

// A linear scan by exact, case-sensitive name; the first row with the name wins. The pointer stays
// valid for the whole program because the table is static.
const TOptionEntry* FindOption(const std::string& Name) {
  const auto* end = std::end(kOptionTable);
  const auto* entry =
      std::find_if(std::begin(kOptionTable), end, [&](const TOptionEntry& e) { return Name == e.Info.Name; });
  return entry == end ? nullptr : entry;
}

// Prints at most 15 significant digits and drops trailing zeros, so range ends read naturally: 64
// gives "64", and 9.2e18 (the fs bound) gives "9.2e+18".
std::string NumberText(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", Value);
  return text;
}

// Writes the parsed value straight into Session.Options through the row's member pointer. The
// right side of each assignment is evaluated first, so a parser that throws leaves the field
// unchanged.
void Apply(TSession& Session, const TOptionEntry& Entry, const std::string& Name, const std::string& Value) {
  TOptionState& options = Session.Options;
  switch (Entry.Kind) {
    case K::Flag:
      options.*std::get<bool S::*>(Entry.Field) = Value != "0";
      break;
    case K::Set:
      // Set ignores the value entirely: "copyts=0" still turns timestamp copying on.
      options.*std::get<bool S::*>(Entry.Field) = true;
      break;
    case K::Int:
      // No range check here: an Int row takes any value the parser accepts, e.g. vsync=7.
      options.*std::get<int S::*>(Entry.Field) = StrToIntStrict(Value);
      break;
    case K::Int64:
      options.*std::get<int64_t S::*>(Entry.Field) = StrToInt64Strict(Value);
      break;
    case K::Float:
      options.*std::get<float S::*>(Entry.Field) = StrToFloatStrict(Value);
      break;
    case K::Text:
      options.*std::get<std::string S::*>(Entry.Field) = Value;
      break;
    case K::Bytes:
      options.*std::get<std::optional<std::string> S::*>(Entry.Field) = Value;
      break;
    case K::FrameLimit:
      // Only the video, audio and data slots have rows (vframes, aframes, dframes); the subtitle
      // slot keeps its default of 2147483647.
      options.MaxFrames[std::get<TMediaIndex>(Entry.Field)] = StrToIntStrict(Value);
      break;
    case K::Handler:
      // Name is passed on because several rows share one handler; b, vb and ab all reach BitRate.
      Entry.Handler(Session, Name, Value);
      break;
    // No option state changes, and the task goes on. The warning quotes the row's replacement
    // text.
    case K::Notice: {
      TFFLogger::Get().Log(&Session, llInfo, "Do nothing: option - " + Name);
      Session.AddWarning(Format("The option \"%s\" has no effect here: %s.", Name.c_str(), Entry.Info.ReplacedBy));
      break;
    }
    case K::Refused:
      // Throwing leaves the option state as it was.
      throw FFmpegException(std::string("Please use ") + Entry.Info.ReplacedBy);
  }
}

}  // namespace

// An unbounded range gives an empty string; kNotNegative reads "from 0 to 2147483647".
std::string TOptionRange::Text() const {
  if (!Bounded) return {};
  return (MinExcluded ? "above " + NumberText(Min) + " up to " : "from " + NumberText(Min) + " to ") + NumberText(Max);
}

// Copies each row's Info in table order; the Name, Help and ReplacedBy pointers still point at
// static text.
std::vector<TOptionInfo> OptionRows() {
  std::vector<TOptionInfo> rows;
  for (const auto& entry : kOptionTable) rows.push_back(entry.Info);
  return rows;
}

// Same order as OptionRows, with each name copied into its own string.
std::vector<std::string> OptionTableNames() {
  std::vector<std::string> names;
  for (const auto& entry : kOptionTable) names.emplace_back(entry.Info.Name);
  return names;
}

// Returns a pointer into the static table, valid for the whole program, or null for names that
// only the library options might know.
const TOptionInfo* FindOptionInfo(const std::string& Name) {
  const TOptionEntry* entry = FindOption(Name);
  return entry ? &entry->Info : nullptr;
}

// Global is the value 0 and has no bit of its own. Otherwise each set bit adds its word in input,
// output, stream order, so kInOut (3) gives "input, output".
std::string ScopeText(unsigned Scope) {
  if (Scope == scGlobal) return "global";
  std::string text;
  for (const auto& [bit, name] : {std::pair{scInput, "input"}, {scOutput, "output"}, {scStream, "stream"}})
    if (Scope & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// The table is searched first, so a table name hides any library option of the same name. A name
// found in neither goes to ReportUnknownOption.
void TSession::SetOption(const std::string& Name, const std::string& Value) {
  if (const TOptionEntry* entry = FindOption(Name))
    Apply(*this, *entry, Name, Value);
  else if (KnowsLibraryOption(Name))
    SetLibraryOption(Name, Value);
  else
    ReportUnknownOption(Name, Value);
}

// Only kinds whose value can be refused are applied: number kinds through their strict parsers,
// Refused rows by throwing, and handler rows only when bounded. Flag, Set, Text and Bytes rows
// take any text, and Notice rows only warn, so applying them would prove nothing. Every case
// returns, so only names outside the table reach the library check.
void CheckOptionValue(TSession& Scratch, const std::string& Name, const std::string& Value) {
  if (const TOptionEntry* entry = FindOption(Name)) {
    switch (entry->Kind) {
      case K::Int:
      case K::Int64:
      case K::Float:
      case K::FrameLimit:
      case K::Refused: return Apply(Scratch, *entry, Name, Value);
      case K::Handler:
        // FileSizeLimit, Threads, BitRate, Crop, QScale, Pass, AudioSampleRate and AudioChannels
        // are the handlers whose rows are bounded and so run here.
        if (entry->Info.Range.Bounded) Apply(Scratch, *entry, Name, Value);
        return;
      case K::Flag:
      case K::Set:
      case K::Text:
      case K::Bytes:
      case K::Notice: return;
    }
  }
  // A name that neither the table nor the library knows is neither applied nor reported here.
  if (Scratch.KnowsLibraryOption(Name)) Scratch.SetLibraryOption(Name, Value);
}

void TSession::ReportUnknownOption(const std::string& Name, const std::string& Value) {
  // An empty line carries no option; anything else was meant as one, and
  // dropping it without a word would leave the caller thinking it took effect.
  if (TrimBlanks(Name).empty() && TrimBlanks(Value).empty()) return;
  // Name "foo" with Value "1" gives "foo=1"; with an empty value it gives just "foo".
  const std::string line = Value.empty() ? Name : Name + "=" + Value;
  const std::string text = Format("The option line \"%s\" was ignored: no option is named \"%s\".", line.c_str(),
                                  Name.c_str());
  // The same text goes both to the log, at warning level, and to the session's warnings.
  TFFLogger::Get().Log(this, llWarning, text);
  AddWarning(text);
}

}  // namespace trevalo
