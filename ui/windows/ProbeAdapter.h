// The media probe as the preview model sees it.
#pragma once

#include "probe/AVProbe.h"
#include "ui/model/PreviewModel.h"

namespace trevalo::windows {

// Each call of the preview model's probe interface goes to the TAVProbe held by reference. The
// .cpp answers -1, an empty info or false for duration, stream info, seek and decode while the
// probe has nothing loaded.
class TPreviewProbeAdapter : public model::IPreviewProbe {
 public:
  explicit TPreviewProbeAdapter(TAVProbe& Probe) : FProbe(Probe) {}

  int64_t FileDuration() const override;
  std::string InputFormatName() const override { return FProbe.InputFormatName(); }
  int VideoStreamCount() const override { return FProbe.VideoStreamCount(); }
  int FirstVideoStream() const override { return FProbe.FirstVideoStream(); }
  int FirstAudioStream() const override { return FProbe.FirstAudioStream(); }
  model::TPreviewVideoInfo FirstVideoStreamInfo() const override;
  bool Seek(int64_t TimestampUs, int Flags) override;
  bool DecodeNextFrame() override;
  int64_t FrameTimestamp() const override;
  bool CopyToBitmap(TBitmap& Bitmap) override { return FProbe.CopyToBitmap(Bitmap); }

 private:
  // A reference, not an owned probe: the probe must outlive the adapter, and every adapter sees
  // the probe's current file and decoded picture.
  TAVProbe& FProbe;
};

}  // namespace trevalo::windows
