// Opening an input container through the engine's own file I/O.
#pragma once

#include <memory>
#include <string>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"
#include "ffmpeg/FileIO.h"

namespace trevalo {

struct TOpenedInput {
  std::unique_ptr<std::string> Url;  // the container keeps a pointer to it
  std::unique_ptr<TFileIO> IO;       // must outlive Context
  TInputFormatContextPtr Context;
};

// Opens FileName for reading into Context (allocated by the caller, taken over
// in any case) with an optional forced format and demuxer options. A local
// file is read through our own I/O and may not make the library open any other
// file or address; names of network protocols go to the library as they are.
// Returns 0 or the library's negative error code.
int OpenInputContainer(const std::string& FileName, const AVInputFormat* Format, AVDictionary** Options,
                       AVFormatContext* Context, TOpenedInput& Result);

}  // namespace trevalo
