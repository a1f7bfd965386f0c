// The option entry point of a session: the option table, the generic codec,
// format and scaler option setter, and the copy of the recorded generic
// options into real library objects.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"
#include "setup/OptionHandlers.h"
#include "setup/OptionTable.h"

namespace trevalo {
namespace {

// How an option's value reaches the option state.
enum class TOptionKind {
  Flag,        // on unless the value is exactly "0"
  Set,         // on whatever the value
  Int,         // signed 32-bit decimal
  Int64,       // signed 64-bit decimal
  Float,       // decimal number, stored as 32-bit float
  Text,        // the value as it is
  Bytes,       // the value as it is, in an optional text
  FrameLimit,  // an entry of MaxFrames, as Int
  Handler,     // a handler with its own syntax
};

using THandler = void (*)(TSession& Session, const std::string& Name, const std::string& Value);
using TField = std::variant<std::monostate, bool TOptionState::*, int TOptionState::*, int64_t TOptionState::*,
                            float TOptionState::*, std::string TOptionState::*,
                            std::optional<std::string> TOptionState::*, TMediaIndex>;

struct TOptionEntry {
  const char* Name;
  TOptionKind Kind;
  TField Field;
  THandler Handler;
};

using K = TOptionKind;
using S = TOptionState;
namespace H = OptionHandler;

constexpr TOptionEntry Field(const char* Name, TOptionKind Kind, TField Target) { return {Name, Kind, Target, nullptr}; }
constexpr TOptionEntry Handled(const char* Name, THandler Handler) { return {Name, K::Handler, {}, Handler}; }

// Every option the session knows, in dispatch order. A name that is not here
// goes to SetCodecOption.
const TOptionEntry kOptionTable[] = {
    Handled("L", H::Notice),
    Handled("h", H::Notice),
    Handled("version", H::Notice),
    Handled("formats", H::Notice),
    Handled("codecs", H::Notice),
    Handled("bsfs", H::Notice),
    Handled("protocols", H::Notice),
    Handled("filters", H::Notice),
    Handled("loglevel", H::LogLevel),
    Handled("f", H::ForcedFormat),
    Handled("i", H::Notice),
    Handled("y", H::Notice),
    Handled("map", H::StreamMap),
    Handled("map_meta_data", H::MetaDataMap),
    Handled("t", H::RecordingTime),
    Handled("fs", H::FileSizeLimit),
    Handled("ss", H::StartTime),
    Handled("itsoffset", H::InputTsOffset),
    Handled("itsscale", H::InputTsScale),
    Handled("timestamp", H::RecordTimestamp),
    Handled("metadata", H::Metadata),
    Field("dframes", K::FrameLimit, miData),
    Handled("benchmark", H::Notice),
    Handled("timelimit", H::TimeLimit),
    Field("dump", K::Flag, &S::PacketDump),
    Field("hex", K::Flag, &S::HexDump),
    Field("re", K::Flag, &S::RateEmulation),
    Field("loop_input", K::Flag, &S::LoopInput),
    Field("loop_output", K::Int, &S::LoopOutput),
    Field("v", K::Int, &S::Verbose),
    Handled("target", H::Target),
    Handled("threads", H::Threads),
    Field("vsync", K::Int, &S::VideoSyncMethod),
    Field("async", K::Int, &S::AudioSyncMethod),
    Field("adrift_threshold", K::Float, &S::AudioDriftThreshold),
    Field("vglobal", K::Int, &S::VideoGlobalHeader),
    Field("copyts", K::Set, &S::CopyTimestamps),
    Field("shortest", K::Flag, &S::Shortest),
    Field("dts_delta_threshold", K::Float, &S::DtsDeltaThreshold),
    Field("programid", K::Int, &S::ProgramId),
    Field("xerror", K::Set, &S::ExitOnError),
    Field("copyinkf", K::Int, &S::CopyInitialNonKeyframes),
    Handled("b", H::BitRate),
    Handled("vb", H::BitRate),
    Field("vframes", K::FrameLimit, miVideo),
    Handled("r", H::FrameRate),
    Handled("s", H::FrameSize),
    Handled("aspect", H::FrameAspect),
    Handled("pix_fmt", H::PixelFormat),
    Handled("croptop", H::Crop),
    Handled("cropbottom", H::Crop),
    Handled("cropleft", H::Crop),
    Handled("cropright", H::Crop),
    Handled("padtop", H::Pad),
    Handled("padbottom", H::Pad),
    Handled("padleft", H::Pad),
    Handled("padright", H::Pad),
    Handled("padcolor", H::Pad),
    Field("intra", K::Flag, &S::IntraOnly),
    Field("vn", K::Flag, &S::VideoDisable),
    Field("vdt", K::Int, &S::VideoDiscard),
    Handled("qscale", H::QScale),
    Field("rc_override", K::Bytes, &S::VideoRcOverride),
    Handled("vcodec", H::Codec),
    Field("me_threshold", K::Int, &S::MeThreshold),
    Field("sameq", K::Flag, &S::SameQuality),
    Handled("pass", H::Pass),
    Field("passlogfile", K::Text, &S::PassLogFilePrefix),
    Field("deinterlace", K::Flag, &S::Deinterlace),
    Field("psnr", K::Flag, &S::Psnr),
    Handled("vstats", H::Vstats),
    Field("vstats_file", K::Bytes, &S::VstatsFileName),
    Handled("vhook", H::VideoHook),
    Handled("vfilters", H::VideoFilters),
    Handled("vf", H::VideoFilters),
    Handled("intra_matrix", H::Matrix),
    Handled("inter_matrix", H::Matrix),
    Field("top", K::Int, &S::TopFieldFirst),
    Field("dc", K::Int, &S::IntraDcPrecision),
    Handled("vtag", H::CodecTag),
    Handled("newvideo", H::NewStream),
    Field("vlang", K::Text, &S::VideoLanguage),
    Field("qphist", K::Flag, &S::QpHistogram),
    Field("force_fps", K::Flag, &S::ForceFps),
    Handled("streamid", H::StreamId),
    Handled("ab", H::BitRate),
    Field("aframes", K::FrameLimit, miAudio),
    Field("aq", K::Float, &S::AudioQScale),
    Handled("ar", H::AudioSampleRate),
    Handled("ac", H::AudioChannels),
    Field("an", K::Flag, &S::AudioDisable),
    Handled("acodec", H::Codec),
    Handled("atag", H::CodecTag),
    Field("vol", K::Int, &S::AudioVolume),
    Handled("newaudio", H::NewStream),
    Field("alang", K::Text, &S::AudioLanguage),
    Handled("sample_fmt", H::SampleFormat),
    Field("sn", K::Flag, &S::SubtitleDisable),
    Handled("scodec", H::Codec),
    Handled("newsubtitle", H::NewStream),
    Field("slang", K::Text, &S::SubtitleLanguage),
    Handled("stag", H::CodecTag),
    Field("vc", K::Int, &S::VideoChannel),
    Field("tvstd", K::Bytes, &S::VideoStandard),
    Field("isync", K::Flag, &S::InputSync),
    Field("muxdelay", K::Float, &S::MuxMaxDelay),
    Field("muxpreload", K::Float, &S::MuxPreload),
    Handled("absf", H::BitstreamFilter),
    Handled("vbsf", H::BitstreamFilter),
    Handled("sbsf", H::BitstreamFilter),
    Handled("apre", H::Preset),
    Handled("vpre", H::Preset),
    Handled("spre", H::Preset),
    Handled("fpre", H::Preset),
};

}  // namespace

std::vector<std::string> OptionTableNames() {
  std::vector<std::string> names;
  for (const auto& entry : kOptionTable) names.emplace_back(entry.Name);
  return names;
}

namespace {

const TOptionEntry* FindOption(const std::string& Name) {
  const auto* end = std::end(kOptionTable);
  const auto* entry =
      std::find_if(std::begin(kOptionTable), end, [&](const TOptionEntry& e) { return Name == e.Name; });
  return entry == end ? nullptr : entry;
}

void Apply(TSession& Session, const TOptionEntry& Entry, const std::string& Name, const std::string& Value) {
  TOptionState& options = Session.Options;
  switch (Entry.Kind) {
    case K::Flag:
      options.*std::get<bool S::*>(Entry.Field) = Value != "0";
      break;
    case K::Set:
      options.*std::get<bool S::*>(Entry.Field) = true;
      break;
    case K::Int:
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
      options.MaxFrames[std::get<TMediaIndex>(Entry.Field)] = StrToIntStrict(Value);
      break;
    case K::Handler:
      Entry.Handler(Session, Name, Value);
      break;
  }
}

// Whether any child class of Class (the codecs' or formats' own options) knows Name.
bool ChildClassHasOption(const AVClass* Class, const char* Name) {
  return ff::av_opt_find(&Class, Name, nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Option flag masks per codec template (video, audio, data, subtitle,
// attachment); 0 matches every option.
constexpr int kTemplateMasks[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Options that newer libraries also offer for audio, but that meant the video
// encoder alone here; the audio encoder has "ab" and "abt".
bool VideoOnly(const std::string& Name) { return Name == "b" || Name == "bt"; }

// The option search of one SetCodecOption call: the option found last, the
// result of setting it and the objects it was set on.
struct TOptionSearch {
  const AVOption* Found = nullptr;
  int Result = 0;
  std::vector<const void*> SetOn;

  void Set(void* Object, const AVOption* Option, const char* OptionName, const char* Value) {
    Found = Option;
    Result = ff::av_opt_set(Object, OptionName, Value, 0);
    if (Result >= 0) SetOn.push_back(Object);
  }
  // Looks OptionName up on Object (only while nothing was found) and sets it there.
  void TryOn(void* Object, const char* OptionName, const char* Value) {
    if (Found || !Object) return;
    if (const AVOption* option = ff::av_opt_find(Object, OptionName, nullptr, 0, 0))
      Set(Object, option, OptionName, Value);
  }
};

}  // namespace

void TSession::SetOption(const std::string& Name, const std::string& Value) {
  if (const TOptionEntry* entry = FindOption(Name))
    Apply(*this, *entry, Name, Value);
  else if (KnowsLibraryOption(Name))
    SetLibraryOption(Name, Value);
  else
    ReportUnknownOption(Name, Value);
}

bool TSession::KnowsLibraryOption(const std::string& Name) const {
  if (Name.empty()) return false;
  const auto known = [&](const void* Object, const char* OptionName) {
    return Object && ff::av_opt_find(const_cast<void*>(Object), OptionName, nullptr, 0, 0) != nullptr;
  };
  const auto& templates = OptionContexts.CodecTemplates;
  if (known(templates[miVideo].get(), Name.c_str()) || known(OptionContexts.FormatTemplate.get(), Name.c_str()) ||
      known(OptionContexts.ScalerTemplate.get(), Name.c_str()))
    return true;
  // "ab", "vb", "sxxx": a codec option for one media kind.
  if (Name.size() > 1 && (Name[0] == 'a' || Name[0] == 'v' || Name[0] == 's') &&
      known(templates[miVideo].get(), Name.c_str() + 1))
    return true;
  return ChildClassHasOption(ff::avcodec_get_class(), Name.c_str()) ||
         ChildClassHasOption(ff::avformat_get_class(), Name.c_str());
}

void TSession::SetLibraryOption(const std::string& Name, const std::string& Value) {
  if (TrimBlanks(Value).empty()) return;  // no value: the option keeps the one it has
  if (!SetCodecOption(Name, Value))
    throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\"", Value.c_str(), Name.c_str()));
}

void TSession::ReportUnknownOption(const std::string& Name, const std::string& Value) {
  // An empty line carries no option; anything else was meant as one, and
  // dropping it without a word would leave the caller thinking it took effect.
  if (TrimBlanks(Name).empty() && TrimBlanks(Value).empty()) return;
  const std::string line = Value.empty() ? Name : Name + "=" + Value;
  const std::string text = Format("The option line \"%s\" was ignored: no option is named \"%s\".", line.c_str(),
                                  Name.c_str());
  TFFLogger::Get().Log(this, llWarning, text);
  AddWarning(text);
}

bool TSession::SetCodecOption(const std::string& Name, const std::string& Value) {
  if (TrimBlanks(Name).empty() || TrimBlanks(Value).empty()) return false;
  auto& templates = OptionContexts.CodecTemplates;
  const char* name = Name.c_str();
  const char* value = Value.c_str();
  TOptionSearch search;

  // A codec option goes to every codec template whose media kind it is made for.
  if (AVCodecContext* video = templates[miVideo].get()) {
    const size_t kinds = VideoOnly(Name) ? 1 : templates.size();
    for (size_t kind = 0; kind < kinds && search.Result >= 0; ++kind) {
      const AVOption* option = ff::av_opt_find(video, name, nullptr, kTemplateMasks[kind], 0);
      if (!option || !templates[kind]) continue;
      search.Set(templates[kind].get(), option, name, value);
    }
  }
  search.TryOn(OptionContexts.FormatTemplate.get(), name, value);
  search.TryOn(OptionContexts.ScalerTemplate.get(), name, value);
  // "ab" is the audio "b", "vb" the video one, "sxxx" a subtitle "xxx".
  if (Name.size() > 1) {
    const int kind = Name[0] == 'a' ? miAudio : Name[0] == 'v' ? miVideo : Name[0] == 's' ? miSubtitle : -1;
    if (kind >= 0) search.TryOn(templates[static_cast<size_t>(kind)].get(), name + 1, value);
  }

  if (!search.Found) return RecordPrivateOption(Name, Value);
  if (search.Result < 0) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value, name);
    return false;
  }
  OptionContexts.OptionNames.emplace_back(search.Found->name);
  for (const void* object : search.SetOn) {
    auto& names = OptionContexts.NamesSetOn[object];
    if (std::find(names.begin(), names.end(), search.Found->name) == names.end()) names.emplace_back(search.Found->name);
  }
  const AVCodecContext* video = templates[miVideo].get();
  const AVFormatContext* format = OptionContexts.FormatTemplate.get();
  if ((video && video->debug) || (format && format->debug)) TFFLogger::Get().SetLogLevel(llDebug);
  return true;
}

namespace {

void SetNamedValue(std::vector<std::pair<std::string, std::string>>& List, const std::string& Name,
                   const std::string& Value) {
  for (auto& entry : List)
    if (entry.first == Name) {
      entry.second = Value;
      return;
    }
  List.emplace_back(Name, Value);
}

}  // namespace

bool TSession::RecordPrivateOption(const std::string& Name, const std::string& Value) {
  if (ChildClassHasOption(ff::avcodec_get_class(), Name.c_str())) {
    SetNamedValue(Options.EncoderPrivateOptions, Name, Value);
    return true;
  }
  if (ChildClassHasOption(ff::avformat_get_class(), Name.c_str())) {
    SetNamedValue(Options.MuxerPrivateOptions, Name, Value);
    return true;
  }
  return false;
}

bool TSession::SetCodecOptionInt(const std::string& Name, int Value) {
  return SetCodecOption(Name, std::to_string(Value));
}

void TSession::SetMetadata(const std::string& Key, const std::string& Value) {
  Options.Metadata.emplace_back(Key, Value);
}

void TSession::CopyRecordedOptions(void* Target, void* Template, int Flags) const {
  if (!Target || !Template) return;
  const auto recorded = OptionContexts.NamesSetOn.find(Template);
  if (recorded == OptionContexts.NamesSetOn.end()) return;
  for (const std::string& name : recorded->second) {
    const AVOption* option = ff::av_opt_find(Template, name.c_str(), nullptr, 0, 0);
    if (!option || (option->flags & Flags) != Flags) continue;
    uint8_t* text = nullptr;
    if (ff::av_opt_get(Template, name.c_str(), 0, &text) < 0 || !text) continue;
    const std::unique_ptr<uint8_t, TAvFreeDeleter> owned(text);
    ff::av_opt_set(Target, name.c_str(), reinterpret_cast<const char*>(text), 0);
  }
}

}  // namespace trevalo
