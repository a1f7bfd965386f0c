#include "ffmpeg/InputOpen.h"

namespace trevalo {

namespace {

int OpenOnlyTheInputItself(AVFormatContext* Context, AVIOContext** Pb, const char* Url, int Flags,
                           AVDictionary** Options) {
  const auto* own = static_cast<const std::string*>(Context->opaque);
  if (!own || !Url || *own != Url || (Flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
  int error = 0;
  *Pb = TFileIO::OpenDetached(Url, AVIO_FLAG_READ, error);
  return *Pb ? 0 : error;
}

int CloseDetachedInput(AVFormatContext*, AVIOContext* Pb) { return TFileIO::CloseDetached(Pb); }

}  // namespace

int OpenInputContainer(const std::string& FileName, const AVInputFormat* Format, AVDictionary** Options,
                       AVFormatContext* Context, TOpenedInput& Result) {
  TFormatContextPtr unopened(Context);
  Result.Url = std::make_unique<std::string>(FileNameToUrl(FileName));
  const std::string& url = *Result.Url;
  if (!IsNetworkUrl(FileName)) {
    int error = 0;
    Result.IO = TFileIO::Open(url, AVIO_FLAG_READ, error);
    if (!Result.IO) return error;
    Context->pb = Result.IO->Context();
    Context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The only file a local input may open is itself (image formats reopen
    // it): demuxers that follow references to other files or addresses
    // (playlists, concatenation lists) get nothing.
    Context->opaque = Result.Url.get();
    Context->io_open = OpenOnlyTheInputItself;
    Context->io_close2 = CloseDetachedInput;
    ff::av_dict_set(Options, "protocol_whitelist", "none", 0);
  }
  AVFormatContext* opening = unopened.release();
  const int opened = ff::avformat_open_input(&opening, url.c_str(), Format, Options);
  if (opened < 0) return opened;  // the library has freed the context
  Result.Context.reset(opening);
  return 0;
}

}  // namespace trevalo
