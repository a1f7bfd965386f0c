/*
 * Gives the engine small services: library version text, a check of engine option lines against a
 * scratch engine, removal of a marker from text, and loading a probe with exceptions turned into
 * error text.
 */
#include "engine/EngineFacts.h"

#include <exception>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/FileIO.h"
#include "probe/StreamFacts.h"
#include "engine/FFmpeg.h"
#include "setup/EncoderChoice.h"
#include "setup/OptionApply.h"
#include "setup/OptionTable.h"

namespace trevalo {
namespace {

// Unpacks a version packed as major<<16 | minor<<8 | micro: (60<<16)|(3<<8)|100 gives "60.3.100".
std::string VersionText(unsigned Version) {
  return std::to_string(Version >> 16) + "." + std::to_string((Version >> 8) & 0xff) + "." +
         std::to_string(Version & 0xff);
}

}  // namespace

std::string LibraryVersions() {
  struct TLibrary {
    const char* Name;
    unsigned (*Version)();
  };
  const TLibrary libraries[] = {
      {"libavcodec", ff::avcodec_version},     {"libavformat", ff::avformat_version},
      {"libavfilter", ff::avfilter_version},   {"libswscale", ff::swscale_version},
      {"libswresample", ff::swresample_version},
  };
  std::string text;
  for (const TLibrary& library : libraries)
    text += (text.empty() ? "" : ", ") + std::string(library.Name) + " " + VersionText(library.Version());
  return text;
}

std::string EncoderUsedFor(const std::string& Codec) { return EncoderInUse(Codec); }

int RemoveAbandonedOutputs(const std::string& FinalName) { return RemoveAbandonedTemporaries(FinalName); }

// Returns the first option line the scratch engine refuses, as "name=value: reason", or empty when
// all are accepted.
std::string RefusedEngineOption(const std::string& Lines) {
  TCustomFFmpeg scratch(1);
  scratch.Reset();
  for (const TOptionLine& line : ParseExtOptions(Lines)) {
    try {
      CheckOptionValue(scratch, line.Name, line.Value);
    } catch (const std::exception& e) {
      return (line.Value.empty() ? line.Name : line.Name + "=" + line.Value) + ": " + e.what();
    }
  }
  return {};
}

std::string PlainEngineText(std::string Text) {
  const std::string mark = kUnicodeUrlPrefix;
  // After an erase the search resumes at the same index, so back-to-back markers are all removed.
  for (size_t at = Text.find(mark); at != std::string::npos; at = Text.find(mark, at)) Text.erase(at, mark.size());
  return Text;
}

// Exceptions from loading, such as those thrown for libraries that are not loaded, become Error's
// text and a false result.
bool LoadInProbe(TCustomAVProbe& Probe, const std::string& FileName, std::string& Error) {
  try {
    Probe.LoadFile(FileName);
    Error.clear();
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

}  // namespace trevalo
