// Minimal file opening: the complete input and output set-up replaces this file.
#include "engine/Exceptions.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegLoader.h"

namespace trevalo {

bool TCustomFFmpeg::OpenInputFile(const std::string& FileName) {
  // A new input is refused once InputCount reaches Capacity, and the reason is left in the last
  // error.
  if (InputCount() >= Capacity()) {
    SetLastError(Format("max input files %d reached", Capacity()));
    return false;
  }
  AVFormatContext* context = nullptr;
  // With no forced format and no options, the library works out the format from the name and the
  // contents.
  int result = ff::avformat_open_input(&context, FileName.c_str(), nullptr, nullptr);
  if (result < 0) {
    char text[256];
    ff::av_strerror(result, text, sizeof text);
    SetLastError(FileName + ": " + text);
    return false;
  }
  // From here the context is owned, so any later failure closes it on return.
  TInputFormatContextPtr owned(context);
  {
    // Stream probing runs under CodecLock because it opens codecs to probe the streams.
    std::lock_guard lock(CodecLock());
    result = ff::avformat_find_stream_info(context, nullptr);
  }
  if (result < 0) {
    SetLastError(FileName + ": could not find codec parameters");
    return false;
  }
  FInputFiles.push_back(TInputFile{std::move(owned), FileName});
  return true;
}

int TCustomFFmpeg::OpenOutputFile(const std::string& FileName, bool Join) {
  AVFormatContext* context = nullptr;
  const char* format = Options.ForcedFormatName.empty() ? nullptr : Options.ForcedFormatName.c_str();
  if (ff::avformat_alloc_output_context2(&context, nullptr, format, FileName.c_str()) < 0 || !context) {
    SetLastError("Unable to find a suitable output format for '" + FileName + "'");
    return -1;
  }
  TFormatContextPtr owned(context);
  // A forced format is used for one output only; it is cleared only after the context has been
  // made.
  Options.ForcedFormatName.clear();
  // Formats flagged AVFMT_NOFILE do their own I/O, so no file is opened for them.
  if (!(context->oformat->flags & AVFMT_NOFILE) &&
      ff::avio_open(&context->pb, FileName.c_str(), AVIO_FLAG_WRITE) < 0) {
    SetLastError("Could not open '" + FileName + "'");
    return -1;
  }
  FOutputFiles.push_back(TOutputFile{std::move(owned), FileName});
  // Returns the index of the new output.
  return OutputCount() - 1;
}

}  // namespace trevalo
