#include "engine/EngineFacts.h"

#include <exception>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/FileIO.h"
#include "probe/StreamFacts.h"
#include "setup/EncoderChoice.h"

namespace trevalo {
namespace {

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
