// Picture pre-processing: the application's custom hook sees every decoded
// (and deinterlaced) picture as a bitmap and may draw on it; without it, the
// frame-hook plug-ins change the picture in its own format.
#include <algorithm>
#include <cstring>

#include "base/Logger.h"
#include "transcoder/Transcoder.h"

namespace trevalo {

void TTranscoder::PreprocessPicture(int InputIndex, AVFrame& Picture) {
  ++FPreprocessedCount;
  if (!FHookStopped) {
    // The application's hook takes precedence over the plug-ins.
    if (FControl.HasPictureHook())
      CustomHook(*FInputStreams[InputIndex], Picture);
    else if (FOptions.UseVideoHooks && !FSession.FrameHooks.Empty())
      FrameHooks(*FInputStreams[InputIndex], Picture);
  }
  FilterPicture(InputIndex, Picture);
}

void TTranscoder::FrameHooks(const TInputStreamState& In, AVFrame& Picture) {
  // The decoder may still refer to its picture: the hooks work on a copy of our own.
  if (ff::av_frame_make_writable(&Picture) < 0) {
    TFFLogger::Get().Log(&FSession, llError, "hook buf malloc error.");
    return;
  }
  TrevaloHookPicture picture{};
  for (int p = 0; p < 4; ++p) {
    picture.data[p] = Picture.data[p];
    picture.linesize[p] = Picture.linesize[p];
  }
  FSession.FrameHooks.Process(picture, Picture.format, Picture.width, Picture.height, In.Pts);
}

void TTranscoder::CustomHook(const TInputStreamState& In, AVFrame& Picture) {
  TFFLogger& log = TFFLogger::Get();
  if (!PictureToBitmap(FHookConverter, Picture.data, Picture.linesize, Picture.format, Picture.width,
                       Picture.height)) {
    log.Log(&FSession, llError, "Cannot initialize the toRGB conversion context");
    FHookStopped = true;
    return;
  }
  TBitmap& bitmap = FHookConverter.OutputBitmap;
  bool update = true;
  bool stop = false;
  try {
    FControl.PictureHook(bitmap, FPreprocessedCount, In.Pts, update, stop);
  } catch (const std::exception& e) {
    log.Log(&FSession, llError, std::string("Error occurs OnCustomHook: ") + e.what());
    update = false;
  }
  if (update && !WriteBackBitmap(bitmap, Picture)) stop = true;
  if (stop) FHookStopped = true;
}

bool TTranscoder::WriteBackBitmap(const TBitmap& Bitmap, AVFrame& Picture) {
  // The decoder may still refer to its picture: the drawing goes into a copy of our own.
  if (Bitmap.Width() != Picture.width || Bitmap.Height() != Picture.height ||
      ff::av_frame_make_writable(&Picture) < 0) {
    TFFLogger::Get().Log(&FSession, llError, "Cannot initialize the fromRGB conversion context");
    return false;
  }
  if (Picture.format == AV_PIX_FMT_BGR24) {
    const size_t row = std::min<size_t>(static_cast<size_t>(Bitmap.Width()) * 3, Picture.linesize[0]);
    for (int y = 0; y < Bitmap.Height(); ++y)
      std::memcpy(Picture.data[0] + static_cast<ptrdiff_t>(y) * Picture.linesize[0], Bitmap.ScanLine(y), row);
    return true;
  }
  FHookScaler.reset(ff::sws_getCachedContext(FHookScaler.release(), Bitmap.Width(), Bitmap.Height(),
                                             AV_PIX_FMT_BGR24, Picture.width, Picture.height,
                                             static_cast<AVPixelFormat>(Picture.format), SWS_BICUBIC, nullptr,
                                             nullptr, nullptr));
  if (!FHookScaler) {
    TFFLogger::Get().Log(&FSession, llError, "Cannot initialize the fromRGB conversion context");
    return false;
  }
  const uint8_t* planes[4] = {Bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {Bitmap.Stride(), 0, 0, 0};
  ff::sws_scale(FHookScaler.get(), planes, strides, 0, Bitmap.Height(), Picture.data, Picture.linesize);
  return true;
}

}  // namespace trevalo
