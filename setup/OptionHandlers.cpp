// The handlers of the option table and the session's typed setters behind them.
#include "setup/OptionHandlers.h"

#include <cmath>
#include <limits>

#include "base/Text.h"

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"
#include "setup/StreamMaps.h"

namespace trevalo {
namespace {

// The records carry bit rates as 32-bit integers; more is no bit rate any encoder can keep.
constexpr int kMaxBitRate = std::numeric_limits<int>::max();

// A value that the option cannot take: the message names both and says why.
[[noreturn]] void RaiseInvalidValue(const std::string& Name, const std::string& Value, const char* Reason) {
  throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\": %s", Value.c_str(), Name.c_str(), Reason));
}

[[noreturn]] void RaiseBadBitRate(const std::string& Name, const std::string& Value) {
  RaiseInvalidValue(Name, Value, "give bits per second from 0 up, such as 128000 or 128k");
}

void LogInfo(const TSession& Session, const std::string& Message) {
  TFFLogger::Get().Log(&Session, llInfo, Message);
}

void LogWarning(const TSession& Session, const std::string& Message) {
  TFFLogger::Get().Log(&Session, llWarning, Message);
}

// Logs one described format per line; Describe writes the header line for -1.
template <typename Describe, typename Exists>
void LogFormatTable(const TSession& Session, Describe describe, Exists exists) {
  // Index -1 writes the header line. Then 0, 1, 2, ... follow while exists(index) holds, and the
  // loop stops at the first index it rejects.
  for (int index = -1; index < 0 || exists(index); ++index) {
    // Zeroed, so a describe call that writes nothing still logs an empty line. The size passed to
    // describe keeps the library within the 128 bytes.
    char line[128] = {};
    describe(line, static_cast<int>(sizeof line), index);
    // The library pads its columns with blanks, and trimming drops them.
    LogInfo(Session, TrimBlanks(line));
  }
}

void SelectCodec(const std::string& Value, std::optional<std::string>& CodecName, int& StreamCopy) {
  // An empty value keeps the earlier choice. "copy" clears the codec name and sets StreamCopy to
  // 1; any other text becomes the name. StreamCopy is set here and never cleared.
  if (Value.empty()) return;
  CodecName.reset();
  if (Value == "copy")
    StreamCopy = 1;
  else
    CodecName = Value;
}

void SetTag(const std::string& Value, uint32_t& Tag, const char* Message) {
  if (Value.empty()) return;
  // Exactly four characters: "xvid" is taken, while "h264x" throws with "has 5".
  if (Value.size() != 4) throw FFmpegException(Format("%s: \"%s\" has %zu", Message, Value.c_str(), Value.size()));
  Tag = FourCharacterCode(Value);
}

const char* const kVerticalCrop =
    "Vertical crop dimensions are outside the range of the original image. "
    "Remember to crop first and scale second.";
const char* const kHorizontalCrop =
    "Horizontal crop dimensions are outside the range of the original image. "
    "Remember to crop first and scale second.";

// A crop band is taken off the frame size as it stands now, so the frame size
// of the input (or an earlier "s") must already be known.
void ApplyCrop(TSession& Session, int Value, int& Band, int& Dimension, const char* OutOfRange) {
  // Zero asks for no band and is skipped without a warning. The band must be smaller than the
  // current size: with a height of 480, croptop 100 leaves 380, and a later cropbottom of 380 then
  // throws.
  if (Value <= 0) return;
  if (Value >= Dimension) throw FFmpegException(OutOfRange);
  LogWarning(Session, "CropXXX is deprecated in favor of the crop avfilter");
  Band = Value;
  Dimension -= Value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers of the option table.

namespace OptionHandler {

void LogLevel(TSession&, const std::string&, const std::string& Value) { TFFLogger::Get().SetLevelByName(Value); }

void ForcedFormat(TSession& Session, const std::string&, const std::string& Value) {
  Session.SetForcedFormat(Value);
}

void StreamMap(TSession& Session, const std::string& Name, const std::string& Value) {
  // The limit counts every map of the session, not those of one output: Capacity() times
  // kMaxStreams.
  const size_t limit = static_cast<size_t>(Session.Capacity()) * kMaxStreams;
  if (Session.Options.StreamMaps.size() >= limit)
    throw FFmpegException(Format("Too many stream maps: at most %zu are allowed", limit));
  const TStreamMap map = ParseStreamMap(Value);
  // Inputs that are open already can answer now; the others when the output is complete.
  CheckStreamMapSources(Session, map, false);
  Session.Options.StreamMaps.push_back(map);
}

void MetaDataMap(TSession& Session, const std::string& Name, const std::string& Value) {
  // One metadata map per possible file, counted over the whole session.
  const size_t limit = static_cast<size_t>(Session.Capacity());
  if (Session.Options.MetaDataMaps.size() >= limit)
    throw FFmpegException(Format("Too many metadata maps: at most %zu are allowed", limit));
  Session.Options.MetaDataMaps.push_back(ParseMetaDataMap(Value));
}

void RecordingTime(TSession& Session, const std::string& Name, const std::string& Value) {
  // Passes true as ParseTime's third argument, like StartTime and InputTsOffset; RecordTimestamp
  // passes false.
  Session.SetRecordingTime(ParseTime(Name, Value, true));
}

void StartTime(TSession& Session, const std::string& Name, const std::string& Value) {
  Session.Options.StartTime = ParseTime(Name, Value, true);
}

void InputTsOffset(TSession& Session, const std::string& Name, const std::string& Value) {
  Session.Options.InputTsOffset = ParseTime(Name, Value, true);
}

void InputTsScale(TSession& Session, const std::string& Name, const std::string& Value) {
  const char* cursor = Value.c_str();
  // The value holds a stream index, a separator and a scale. The scale is read before the index is
  // checked, so a bad index is reported only after both are parsed.
  const int index = ReadBase0Number(cursor);
  SkipSeparator(cursor);
  const double scale = LeadingDouble(cursor);
  if (index < 0 || index >= kMaxStreams) throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
  // The scale is for the input file opened next; there is none once every slot is taken.
  const size_t slot = static_cast<size_t>(Session.InputCount()) * kMaxStreams + static_cast<size_t>(index);
  // The vector's size is checked as well, so the write never goes past its end, whatever
  // Capacity() says.
  if (Session.InputCount() >= Session.Capacity() || slot >= Session.Options.InputTsScales.size())
    throw FFmpegException(Format("itsscale: no further input file can be opened (at most %d)", Session.Capacity()));
  Session.Options.InputTsScales[slot] = scale;
}

void RecordTimestamp(TSession& Session, const std::string& Name, const std::string& Value) {
  const int64_t time = ParseTime(Name, Value, false);
  // Whole seconds, rounded to the nearest (exact in integers, whatever the size).
  int64_t seconds = time / 1000000;
  const int64_t rest = time % 1000000;
  if (rest >= 500000) ++seconds;
  if (rest <= -500000) --seconds;
  Session.Options.RecordTimestamp = seconds;
}

void Metadata(TSession& Session, const std::string&, const std::string& Value) {
  // The split is at the first "=", so "title=a=b" gives key "title" and value "a=b". An empty key
  // such as "=x" is passed on.
  const size_t equals = Value.find('=');
  if (equals == std::string::npos) throw FFmpegException("Missing =");
  Session.SetMetadata(Value.substr(0, equals), Value.substr(equals + 1));
}

void TimeLimit(TSession& Session, const std::string&, const std::string&) {
  // The value is not read. The log line and the session warning are both written on each use.
  LogWarning(Session, "Warning: -timelimit is not implemented, the option is ignored");
  Session.AddWarning("The option \"timelimit\" has no effect here: a task runs until its input ends or it is stopped.");
}

void Target(TSession& Session, const std::string&, const std::string& Value) { Session.ParseTarget(Value); }

void Threads(TSession& Session, const std::string& Name, const std::string& Value) {
  const int count = StrToIntStrict(Value);
  // The range is 0 to kMaxCodecThreads, and 0 is passed on as it is, meaning automatic.
  if (count < 0 || count > kMaxCodecThreads)
    throw FFmpegException(Format("Invalid value %d for option \"%s\": it must be from 0 (automatic) to %d", count,
                                 Name.c_str(), kMaxCodecThreads));
  Session.Options.ThreadCount = count;
}

void BitRate(TSession& Session, const std::string& Name, const std::string& Value) {
  // A blank value leaves the bit rate unchanged.
  if (Name.empty() || TrimBlanks(Value).empty()) return;
  // A name starting with "a" reads the audio template, and any other name the video one: "ab"
  // gives audio, "b" or "vb" gives video. SetBitRate picks the same way.
  AVCodecContext* codec = Session.OptionContexts.CodecTemplates[Name[0] == 'a' ? miAudio : miVideo].get();
  // Read the value the way the library will ("128k") before anything is set.
  const AVOption* option = codec ? ff::av_opt_find(codec, "b", nullptr, 0, 0) : nullptr;
  int64_t asked = 0;
  if (!option || ff::av_opt_eval_int64(codec, option, Value.c_str(), &asked) < 0) RaiseBadBitRate(Name, Value);
  Session.SetBitRate(Name, asked);
}

void FrameRate(TSession& Session, const std::string&, const std::string& Value) { Session.SetFrameRate(Value); }

void FrameSize(TSession& Session, const std::string&, const std::string& Value) { Session.SetFrameSize(Value); }

void FrameAspect(TSession& Session, const std::string&, const std::string& Value) {
  Session.SetFrameAspect(Value);
}

void PixelFormat(TSession& Session, const std::string&, const std::string& Value) {
  // "list" only logs the table and leaves the pixel format unchanged; SampleFormat treats "list"
  // the same way.
  if (Value == "list") {
    LogFormatTable(
        Session,
        [](char* line, int size, int index) { ff::av_get_pix_fmt_string(line, size, static_cast<AVPixelFormat>(index)); },
        [](int index) { return ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(index)) != nullptr; });
    return;
  }
  Session.Options.FramePixelFormat = ff::av_get_pix_fmt(Value.c_str());
  if (Session.Options.FramePixelFormat == AV_PIX_FMT_NONE)
    throw FFmpegException(Format("Unknown pixel format requested: %s", Value.c_str()));
}

void SampleFormat(TSession& Session, const std::string&, const std::string& Value) {
  if (Value == "list") {
    LogFormatTable(
        Session,
        [](char* line, int size, int index) {
          ff::av_get_sample_fmt_string(line, size, static_cast<AVSampleFormat>(index));
        },
        [](int index) { return ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(index)) != nullptr; });
    return;
  }
  Session.Options.AudioSampleFormat = ff::av_get_sample_fmt(Value.c_str());
}

void Crop(TSession& Session, const std::string& Name, const std::string& Value) {
  // The option name chooses the session setter. After a valid number, a name not in this table is
  // accepted and sets nothing.
  static const std::pair<const char*, void (TSession::*)(int)> kSides[] = {
      {"croptop", &TSession::SetCropTop},
      {"cropbottom", &TSession::SetCropBottom},
      {"cropleft", &TSession::SetCropLeft},
      {"cropright", &TSession::SetCropRight}};
  const int value = StrToIntStrict(Value);
  // Zero passes here, and ApplyCrop then ignores it.
  if (value < 0) RaiseInvalidValue(Name, Value, "a crop band must not be negative");
  for (const auto& [name, setter] : kSides)
    if (Name == name) return (Session.*setter)(value);
}

void QScale(TSession& Session, const std::string&, const std::string& Value) {
  const float scale = StrToFloatStrict(Value);
  // The negated test also rejects NaN. The range excludes 0.0 and includes 255.
  if (!(scale > 0.0f && scale <= 255.0f)) throw FFmpegException("qscale must be > 0.0 and <= 255");
  Session.Options.VideoQScale = scale;
}

void Codec(TSession& Session, const std::string& Name, const std::string& Value) {
  // Any name other than "vcodec" or "acodec" selects the subtitle codec.
  if (Name == "vcodec")
    Session.SetVideoCodec(Value);
  else if (Name == "acodec")
    Session.SetAudioCodec(Value);
  else
    Session.SetSubtitleCodec(Value);
}

void Pass(TSession& Session, const std::string&, const std::string& Value) {
  const int pass = StrToIntStrict(Value);
  if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
  Session.Options.PassNumber = pass;
}

void Vstats(TSession& Session, const std::string&, const std::string&) {
  // The value is ignored; the file name comes from the moment the option is handled.
  Session.Options.VstatsFileName = VstatsFileNameNow();
}

void VideoHook(TSession& Session, const std::string&, const std::string& Value) {
  // Any result other than kHookAdded fails, and the message carries the whole hook text.
  if (Session.FrameHooks.Add(SplitHookArguments(Value)) != kHookAdded)
    throw FFmpegException("Failed to add video hook function: " + Value);
  Session.Options.UseVideoHooks = true;
}

void VideoFilters(TSession& Session, const std::string&, const std::string& Value) {
  Session.SetVideoFilters(Value);
}

void Matrix(TSession& Session, const std::string& Name, const std::string& Value) {
  // "intra_matrix" selects the intra matrix, and any other name the inter one. The matrix is
  // created only when absent, so a repeated option parses into the existing matrix.
  auto& matrix = Name == "intra_matrix" ? Session.Options.IntraMatrix : Session.Options.InterMatrix;
  if (!matrix) matrix.emplace();
  ParseMatrix(Value, *matrix);
}

void CodecTag(TSession& Session, const std::string& Name, const std::string& Value) {
  // Any name other than "vtag" or "atag" sets the subtitle tag.
  if (Name == "vtag")
    Session.SetVideoTag(Value);
  else if (Name == "atag")
    Session.SetAudioTag(Value);
  else
    Session.SetSubtitleTag(Value);
}

void NewStream(TSession& Session, const std::string& Name, const std::string&) {
  if (Session.OutputCount() == 0) throw FFmpegException("At least one output file must be specified");
  // The stream goes to the most recently opened output file, with the options as they are now.
  int output = Session.OutputCount() - 1;
  // A joining output repeats its entry per input; the stream belongs to the real one.
  if (Session.OutputFile(output).JoinedTo >= 0) output = Session.OutputFile(output).JoinedTo;
  // Any name other than "newvideo" or "newaudio" adds a subtitle stream.
  if (Name == "newvideo")
    Session.NewVideoStream(output);
  else if (Name == "newaudio")
    Session.NewAudioStream(output);
  else
    Session.NewSubtitleStream(output);
}

void StreamId(TSession& Session, const std::string& Name, const std::string& Value) {
  if (Name.empty() || Value.empty()) return;
  const size_t colon = Value.find(':');
  // The split is at the first colon, which must be neither first nor last: ":5" and "0:" throw,
  // and "1:256" maps stream 1 to id 256. With "1:2:3", the text "2:3" goes to StrToIntStrict.
  if (colon == std::string::npos || colon == 0 || colon + 1 == Value.size())
    throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                                 Value.c_str(), Name.c_str()));
  const int index = StrToIntStrict(Value.substr(0, colon));
  const int id = StrToIntStrict(Value.substr(colon + 1));
  // The index selects an entry of StreamIdMap, so it must be from 0 to kMaxStreams - 1.
  if (index < 0 || index >= kMaxStreams)
    throw FFmpegException(Format("Invalid stream index %d for option \"%s\": it must be from 0 to %d", index,
                                 Name.c_str(), kMaxStreams - 1));
  Session.Options.StreamIdMap[static_cast<size_t>(index)] = id;
}

// 0 keeps the rate (or channel count) that the input gave; below 0 is no rate at all.
void AudioSampleRate(TSession& Session, const std::string& Name, const std::string& Value) {
  const int rate = StrToIntStrict(Value);
  if (rate < 0) RaiseInvalidValue(Name, Value, "a sample rate must not be negative");
  Session.SetAudioSampleRate(rate);
}

void AudioChannels(TSession& Session, const std::string& Name, const std::string& Value) {
  const int channels = StrToIntStrict(Value);
  if (channels < 0) RaiseInvalidValue(Name, Value, "a channel count must not be negative");
  Session.SetAudioChannels(channels);
}

// Bytes, with the same unit suffixes that bit rates take ("1M", "500k").
void FileSizeLimit(TSession& Session, const std::string& Name, const std::string& Value) {
  const std::string text = TrimBlanks(Value);
  char* stop = nullptr;
  // av_strtod reads unit suffixes, so "5M" gives 5000000. An empty text becomes -1 so that it
  // fails below.
  const double bytes = text.empty() ? -1.0 : ff::av_strtod(text.c_str(), &stop);
  // The whole trimmed text must be consumed. The limit of 2^63 keeps the cast to int64_t in range,
  // and a fraction is cut toward zero.
  if (text.empty() || stop != text.c_str() + text.size() || !std::isfinite(bytes) || bytes < 0 ||
      bytes >= 9223372036854775807.0)
    RaiseInvalidValue(Name, Value, "give a size in bytes, such as 5000000 or 5M");
  Session.Options.LimitFileSize = static_cast<int64_t>(bytes);
}

void BitstreamFilter(TSession& Session, const std::string& Name, const std::string& Value) {
  // Empty input, or a value that starts with "=", is ignored without error.
  if (Name.empty() || Value.empty() || Value[0] == '=') return;
  const std::string filter = BitstreamFilterName(Value);
  if (!ff::av_bsf_get_by_name(filter.c_str()))
    throw FFmpegException(Format("Unknown bitstream filter %s", TrimBlanks(Value).c_str()));
  // The output set-up creates the filter contexts of each new stream from these names.
  auto& chain = Name[0] == 'v'   ? Session.Options.VideoBitstreamFilters
                : Name[0] == 'a' ? Session.Options.AudioBitstreamFilters
                                 : Session.Options.SubtitleBitstreamFilters;
  chain.push_back(filter);
}

void Preset(TSession& Session, const std::string& Name, const std::string& Value) {
  Session.LoadPreset(Name, Value);
}

}  // namespace OptionHandler

// ---------------------------------------------------------------------------
// Direct setters and handler operations of the session.

void TSession::SetForcedFormat(const std::string& Value) {
  // An empty value keeps the earlier format. "pgmyuv" is stored as "image2", and a flag records
  // that it was asked for.
  if (Value.empty()) return;
  std::string format = Value;
  if (format == "pgmyuv") {
    Options.PgmyuvCompatibility = true;
    format = "image2";
    LogInfo(*this, "pgmyuv format is deprecated, use image2");
  }
  Options.ForcedFormatName = format;
}

void TSession::SetProgramId(int Value) {
  // A negative value is ignored, and AudioVolume does the same. The two sync methods below store
  // any value, negative included.
  if (Value >= 0) Options.ProgramId = Value;
}

void TSession::SetAudioVolume(int Value) {
  if (Value >= 0) Options.AudioVolume = Value;
}

void TSession::SetAudioSyncMethod(int Value) { Options.AudioSyncMethod = Value; }

void TSession::SetVideoSyncMethod(int Value) { Options.VideoSyncMethod = Value; }

void TSession::SetMuxMaxDelay(float Value) {
  // Zero, a negative value and NaN all fail the test and keep the earlier delay; the preload is
  // handled the same way.
  if (Value > 0) Options.MuxMaxDelay = Value;
}

void TSession::SetMuxPreload(float Value) {
  if (Value > 0) Options.MuxPreload = Value;
}

void TSession::SetBitRate(const std::string& Name, int64_t BitsPerSecond) {
  // The encoders keep a bit rate that they cannot use, and fail only much later.
  const std::string text = std::to_string(BitsPerSecond);
  if (BitsPerSecond < 0) RaiseBadBitRate(Name, text);
  // For example, 3,000,000,000 exceeds the int limit of 2,147,483,647 and throws before anything
  // is set.
  if (BitsPerSecond > kMaxBitRate)
    RaiseInvalidValue(Name, text, Format("a bit rate must not exceed %d bit/s", kMaxBitRate).c_str());
  SetLibraryOption(Name, BitsPerSecond);
  // The value is read back from the template after SetLibraryOption. A stored rate below 1000,
  // such as 128 given when 128000 was meant, only warns.
  AVCodecContext* codec = OptionContexts.CodecTemplates[Name[0] == 'a' ? miAudio : miVideo].get();
  int64_t bitRate = 0;
  if (codec && ff::av_opt_get_int(codec, "b", 0, &bitRate) >= 0 && bitRate < 1000)
    LogWarning(*this, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TSession::SetFrameRate(const std::string& Value) {
  if (Value.empty()) return;
  AVRational rate{0, 0};
  // av_parse_video_rate takes forms such as "25", "30000/1001" or a named rate, and keeps the
  // fraction exact.
  if (ff::av_parse_video_rate(&rate, Value.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
  Options.FrameRate = TRational{rate.num, rate.den};
}

void TSession::SetFrameSize(const std::string& Value) {
  if (Value.empty()) return;
  int width = 0, height = 0;
  // av_parse_video_size takes "640x480" or a size abbreviation. The check below also rejects a
  // zero width or height.
  if (ff::av_parse_video_size(&width, &height, Value.c_str()) < 0) throw FFmpegException("Incorrect frame size");
  // A picture of this size could never be allocated: say so now, not when the run starts.
  if (ff::av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0)
    RaiseInvalidValue("s", Value, "the frame size is too large");
  // The crop setters later reduce these sizes, so a size set after a crop replaces the cropped
  // one.
  Options.FrameWidth = width;
  Options.FrameHeight = height;
}

void TSession::SetFrameAspect(const std::string& Value) {
  if (Value.empty()) return;
  const float ratio = ParseAspectRatio(Value);
  // ParseAspectRatio's zero is taken as failure, so "0" is rejected just like text it cannot read.
  if (ratio == 0.0f) throw FFmpegException("Incorrect aspect ratio specification.");
  Options.FrameAspectRatio = ratio;
}

void TSession::SetCropTop(int Value) {
  ApplyCrop(*this, Value, Options.CropTop, Options.FrameHeight, kVerticalCrop);
}

void TSession::SetCropBottom(int Value) {
  ApplyCrop(*this, Value, Options.CropBottom, Options.FrameHeight, kVerticalCrop);
}

void TSession::SetCropLeft(int Value) {
  ApplyCrop(*this, Value, Options.CropLeft, Options.FrameWidth, kHorizontalCrop);
}

void TSession::SetCropRight(int Value) {
  ApplyCrop(*this, Value, Options.CropRight, Options.FrameWidth, kHorizontalCrop);
}

void TSession::SetAudioSampleRate(int Value) {
  // Only a positive rate is stored, and the channel count below works the same way.
  if (Value > 0) Options.AudioSampleRate = Value;
}

void TSession::SetAudioChannels(int Value) {
  if (Value > 0) Options.AudioChannels = Value;
}

void TSession::SetVideoTag(const std::string& Value) {
  SetTag(Value, Options.VideoCodecTag, "video tag parameter must be 4 chars");
}

void TSession::SetAudioTag(const std::string& Value) {
  SetTag(Value, Options.AudioCodecTag, "audio tag parameter must be 4 chars");
}

void TSession::SetSubtitleTag(const std::string& Value) {
  SetTag(Value, Options.SubtitleCodecTag, "subtitle tag parameter must be 4 chars");
}

void TSession::SetVideoCodec(const std::string& Value) {
  SelectCodec(Value, Options.VideoCodecName, Options.VideoStreamCopy);
}

void TSession::SetAudioCodec(const std::string& Value) {
  SelectCodec(Value, Options.AudioCodecName, Options.AudioStreamCopy);
}

void TSession::SetSubtitleCodec(const std::string& Value) {
  SelectCodec(Value, Options.SubtitleCodecName, Options.SubtitleStreamCopy);
}

void TSession::SetVideoFilters(const std::string& Value) {
  // An empty value keeps the earlier chain. Any other value replaces the chain rather than adding
  // to it.
  if (!Value.empty()) Options.VideoFilters = Value;
}

}  // namespace trevalo
