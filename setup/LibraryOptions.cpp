// The generic library-option setter: names that the option table does not
// know go to the codec, format and scaler templates, or are kept for the
// encoders and muxers that have them, and are copied into the real objects.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Logger.h"
#include "base/Text.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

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

void TSession::SetLibraryOption(const std::string& Name, int64_t Value) { SetLibraryOption(Name, std::to_string(Value)); }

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
