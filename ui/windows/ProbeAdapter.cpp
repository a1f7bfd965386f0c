#include "ui/windows/ProbeAdapter.h"

#include "base/Exceptions.h"

namespace trevalo::windows {

int64_t TPreviewProbeAdapter::FileDuration() const {
  if (!FProbe.Loaded()) return -1;
  TFileStreamInfo info;
  FProbe.GetFileStreamInfo(info);
  return info.Duration;
}

model::TPreviewVideoInfo TPreviewProbeAdapter::FirstVideoStreamInfo() const {
  model::TPreviewVideoInfo result;
  if (!FProbe.Loaded() || FProbe.FirstVideoStream() < 0) return result;
  TVideoStreamInfo info;
  FProbe.GetVideoStreamInfo(-1, info);
  result.DurationUs = info.DurationUs;
  result.FrameRateNum = info.FrameRateNum;
  result.FrameRateDen = info.FrameRateDen;
  result.DisplayAspectRatio = info.DisplayAspectRatio;
  return result;
}

bool TPreviewProbeAdapter::Seek(int64_t TimestampUs, int Flags) {
  return FProbe.Loaded() && FProbe.Seek(static_cast<uint8_t>(Flags), TimestampUs);
}

bool TPreviewProbeAdapter::DecodeNextFrame() {
  // A picture the probe cannot decode (no decoder for the stream, one that
  // does not open) leaves the preview as it stands; the probe logged why.
  try {
    return FProbe.Loaded() && FProbe.DecodeNextFrame(-1);
  } catch (const FFmpegException&) {
    return false;
  }
}

int64_t TPreviewProbeAdapter::FrameTimestamp() const {
  const int64_t pts = FProbe.PicturePTS();
  return pts == AV_NOPTS_VALUE ? 0 : pts;
}

}  // namespace trevalo::windows
