// Opening the output files of a session: the container, its name and its writing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "base/Exceptions.h"
#include "setup/Session.h"
#include "base/Logger.h"
#include "ffmpeg/LibraryNames.h"
#include "setup/StreamFitting.h"

namespace trevalo {
namespace {

// Local outputs of formats that open their files themselves (image sequences)
// write through our own I/O as well.
int OpenOutputThroughOwnIO(AVFormatContext*, AVIOContext** Pb, const char* Url, int Flags, AVDictionary**) {
  // Network URLs are refused with EPERM. A local path gets a detached TFileIO file, opened for
  // writing only when the library's flags ask for write access, else for reading.
  if (!Url || IsNetworkUrl(Url)) return AVERROR(EPERM);
  int error = 0;
  *Pb = TFileIO::OpenDetached(Url, Flags & AVIO_FLAG_WRITE ? AVIO_FLAG_WRITE : AVIO_FLAG_READ, error);
  // On failure the error code set by OpenDetached goes back to the library unchanged.
  return *Pb ? 0 : error;
}

// Installed as io_close2 next to OpenOutputThroughOwnIO, so each context that one opened is closed
// through TFileIO as well.
int CloseOwnOutput(AVFormatContext*, AVIOContext* Pb) { return TFileIO::CloseDetached(Pb); }

// Muxers that cannot write their header without both a video and an audio
// stream (the devices' MP4 variant): without one, the file would stay a stub.
constexpr const char* kFormatsNeedingVideoAndAudio[] = {"psp"};

// "video" or "audio" when the format needs that kind and the file has none of it.
std::string MissingStreamKind(const AVOutputFormat* Format, const TOutputFile& Output) {
  bool needsBoth = false;
  // The format name must equal a listed name exactly; any other format needs no particular kinds
  // and gets an empty result.
  for (const char* name : kFormatsNeedingVideoAndAudio) needsBoth = needsBoth || std::strcmp(Format->name, name) == 0;
  if (!needsBoth) return {};
  bool video = false, audio = false;
  for (const auto& stream : Output.Streams) {
    video = video || stream.Codec->codec_type == AVMEDIA_TYPE_VIDEO;
    audio = audio || stream.Codec->codec_type == AVMEDIA_TYPE_AUDIO;
  }
  // Video is reported before audio, so a listed format with neither stream gets "video"; both
  // present gives the empty string.
  return !video ? "video" : !audio ? "audio" : "";
}

// Float option values may be anything; the library fields are ints.
int ClampToInt(double Value) {
  // NaN is the only value unequal to itself and gives 0. Infinities and out-of-range values clamp
  // to INT_MIN or INT_MAX instead of an undefined cast.
  if (!(Value == Value)) return 0;
  return static_cast<int>(std::clamp(Value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// 0.7 s gives 700000; a negative value gives 0; 3000 s (3e9 µs) clamps to INT_MAX.
int SecondsToMicroseconds(float Seconds) { return std::max(0, ClampToInt(Seconds * 1000000.0)); }

std::string CreationTime(int64_t Seconds) {
  const std::time_t time = static_cast<std::time_t>(Seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  // UTC in ISO 8601 with a fixed zero fraction: 0 gives "1970-01-01T00:00:00.000000Z".
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

}  // namespace

void TSession::CheckInputStreamTypes(bool Join, bool& HasVideo, bool& HasAudio, bool& HasSubtitle) const {
  HasVideo = HasAudio = HasSubtitle = false;
  // In join mode only the first input is inspected, and with no inputs std::min yields 0 files.
  const int files = Join ? std::min(1, InputCount()) : InputCount();
  for (int f = 0; f < files; ++f) {
    const AVFormatContext* context = FInputFiles[f].Context.get();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      switch (context->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: HasVideo = true; break;
        case AVMEDIA_TYPE_AUDIO: HasAudio = true; break;
        case AVMEDIA_TYPE_SUBTITLE: HasSubtitle = true; break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN: break;
        // A media type outside the listed ones raises instead of being skipped.
        default: throw FFmpegException(FInputFiles[f].FileName + ": a stream is of a media type this program does not know");
      }
    }
  }
}

std::string TSession::CheckOutputPlace(const std::string& FileName, TFilePlace& Place) const {
  // Network outputs get no checks and leave Place as the caller passed it.
  if (IsNetworkUrl(FileName)) return {};
  Place = FilePlace(FileName);
  if (Place.File) {
    // What stands at the name is replaced only by a finished output, and only when it is a file we may write.
    struct stat info {};
    // A name where nothing stands yet passes; an existing directory or non-regular file is
    // refused.
    if (::stat(FileName.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return FormatErrorText(FileName, AVERROR(EISDIR));
      if (!S_ISREG(info.st_mode)) return FormatErrorText(FileName, kErrorNotRegularFile);
    }
    // Comparing file identities catches the same input reached by another path.
    for (const auto& input : FInputFiles)
      if (input.IO && input.IO->Identity() == *Place.File)
        return FileName + ": The output would overwrite the input file " + input.FileName;
    if (::access(FileName.c_str(), W_OK) != 0) return FormatErrorText(FileName, AVERROR(errno));
  }
  // The last entry is skipped: OpenOutputFile has already registered the output being checked.
  // Join repeats (JoinedTo >= 0) and entries without IO never count as clashes.
  for (size_t i = 0; i + 1 < FOutputFiles.size(); ++i)
    if (FOutputFiles[i].JoinedTo < 0 && FOutputFiles[i].IO && FOutputFiles[i].Place == Place)
      return FileName + ": The task already writes another output to this file";
  return {};
}

int TSession::OpenOutputFile(const std::string& FileName, bool Join, const TOutputNaming& Naming) {
  auto& o = Options;
  // After a join has made its repeat entries, no further output may be opened.
  if (FJoinMode) throw FFmpegException("Cannot join more than one output file.");
  if (OutputCount() >= Capacity()) throw FFmpegException(Format("max output files %d reached", Capacity()));
  o.VideoFiltersInUse = !o.VideoFilters.empty() || o.KeptPictureShape > 0;

  TOutputFile output;
  output.FileName = FileName;
  output.KeepExisting = Naming.KeepExisting;
  output.FinalExt = Naming.FinalExt;
  output.SourceIdentity = Naming.SourceIdentity;
  output.Context.reset(ff::avformat_alloc_context());
  if (!output.Context) throw FFmpegException(FormatErrorText(FileName, AVERROR(ENOMEM)));
  AVFormatContext* context = output.Context.get();
  const std::string url = FileNameToUrl(FileName);

  const AVOutputFormat* format = nullptr;
  // A forced format serves this output only and is cleared once found.
  if (!o.ForcedFormatName.empty()) {
    format = ff::av_guess_format(o.ForcedFormatName.c_str(), nullptr, nullptr);
    if (!format)
      throw FFmpegException(
          Format("Requested output format '%s' is not a suitable output format", o.ForcedFormatName.c_str()));
    o.ForcedFormatName.clear();
  } else {
    format = ff::av_guess_format(nullptr, FileName.c_str(), nullptr);
    if (!format) throw FFmpegException(Format("Unable to find a suitable output format for '%s'", FileName.c_str()));
  }
  context->oformat = format;
  context->url = ff::av_strdup(url.c_str());

  // Which streams the file gets.
  bool useVideo = o.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || o.VideoCodecName;
  bool useAudio = o.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || o.AudioCodecName;
  bool useSubtitle = o.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE || o.SubtitleCodecName;
  if (InputCount() > 0) {
    bool hasVideo, hasAudio, hasSubtitle;
    CheckInputStreamTypes(Join, hasVideo, hasAudio, hasSubtitle);
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (o.AudioDisable) useAudio = false;
  if (o.SubtitleDisable) useSubtitle = false;

  // The streams are created on the registered entry; a failure takes it out again.
  FOutputFiles.push_back(std::move(output));
  const int index = OutputCount() - 1;
  // Every failure after this point removes the entry, so FOutputFiles is as it was before the
  // call.
  auto fail = [&](const std::string& Text) {
    FOutputFiles.pop_back();
    throw FFmpegException(Text);
  };
  // This order makes video, audio and subtitle the stream order in the file.
  const std::pair<bool, std::pair<const char*, void (TSession::*)(int)>> creations[] = {
      {useVideo && !o.VideoDisable, {"The video stream cannot be set up: %s", &TSession::NewVideoStream}},
      {useAudio, {"The audio stream cannot be set up: %s", &TSession::NewAudioStream}},
      {useSubtitle, {"The subtitle stream cannot be set up: %s", &TSession::NewSubtitleStream}}};
  for (const auto& [wanted, creation] : creations) {
    if (!wanted) continue;
    try {
      (this->*creation.second)(index);
    } catch (const std::exception& e) {
      // For example "The audio stream cannot be set up: Could not alloc stream".
      fail(Format(creation.first, e.what()));
    }
  }

  // Checked after creation, so it sees only the streams that were really made.
  if (const std::string missing = MissingStreamKind(format, FOutputFiles.back()); !missing.empty())
    fail(Format("%s: The %s format needs both a video and an audio stream, and the input has no %s",
                       FileName.c_str(), format->name, missing.c_str()));

  // File-level metadata, the last pair given first.
  if (o.RecordTimestamp != 0)
    ff::av_dict_set(&context->metadata, "creation_time", CreationTime(o.RecordTimestamp).c_str(), 0);
  // With flag 0, av_dict_set replaces existing keys. Setting in reverse therefore keeps the
  // first-given value of a duplicated key, and a "creation_time" pair overrides the recorded
  // timestamp.
  for (auto it = o.Metadata.rbegin(); it != o.Metadata.rend(); ++it)
    ff::av_dict_set(&context->metadata, it->first.c_str(), it->second.c_str(), 0);
  o.Metadata.clear();

  // A format that writes numbered files needs a name that av_filename_number_test accepts; any
  // other name fails with EDOM.
  if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(FileName.c_str()))
    fail(FormatErrorText(FileName, AVERROR(EDOM)));

  TOutputFile& registered = FOutputFiles.back();
  if (!(format->flags & AVFMT_NOFILE)) {
    if (const std::string refusal = CheckOutputPlace(FileName, registered.Place); !refusal.empty()) fail(refusal);
    int error = 0;
    // Output goes to a temporary through TFileIO. AVFMT_FLAG_CUSTOM_IO marks pb as owned by the
    // caller, not the library.
    registered.IO = TFileIO::CreateTemporary(url, error);
    if (!registered.IO) fail(FormatErrorText(FileName, error));
    context->pb = registered.IO->Context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // Any further files the muxer opens itself pass through our own I/O too.
  context->io_open = OpenOutputThroughOwnIO;
  context->io_close2 = CloseOwnOutput;

  // Muxing parameters.
  context->max_delay = SecondsToMicroseconds(o.MuxMaxDelay);
  // preload travels as a muxer option string in microseconds; loop is added only when nonnegative.
  registered.MuxerOptions.emplace_back("preload", std::to_string(SecondsToMicroseconds(o.MuxPreload)));
  if (o.LoopOutput >= 0) registered.MuxerOptions.emplace_back("loop", std::to_string(o.LoopOutput));
  // The muxer's own options that it has (the MPEG muxer's "muxrate").
  if (format->priv_class)
    for (const auto& [name, value] : o.MuxerPrivateOptions)
      if (ff::av_opt_find(const_cast<AVClass**>(&format->priv_class), name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
        registered.MuxerOptions.emplace_back(name, value);
  CopyRecordedOptions(context, OptionContexts.FormatTemplate.get(), AV_OPT_FLAG_ENCODING_PARAM);
  // Stream ids asked for apply to this file's streams only.
  o.StreamIdMap.fill(0);

  // Joining: every input file gets an entry of this one output.
  if (Join && InputCount() > 1) {
    SetJoinMode(true);
    int64_t total = 0;
    for (const auto& input : FInputFiles)
      if (input.Context->duration != AV_NOPTS_VALUE && input.Context->duration > 0) total += input.Context->duration;
    SetTotalDuration(total == 0 ? -1 : total);
    // These push_backs may reallocate FOutputFiles, so registered must not be used from here on.
    for (int i = 1; i < InputCount(); ++i) {
      TOutputFile repeat;
      repeat.FileName = FileName;
      repeat.JoinedTo = index;
      FOutputFiles.push_back(std::move(repeat));
    }
  }
  // The count includes join repeats: joining three inputs into the first output returns 3.
  return OutputCount();
}

}  // namespace trevalo
