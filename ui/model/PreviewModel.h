// The preview pane of the options dialog without widgets: the slider
// arithmetic and the frame search over the media probe's operations.
#pragma once

#include <cstdint>
#include <string>

#include "base/Bitmap.h"

namespace trevalo::model {

// FFmpeg's seek flags as the probe takes them.
inline constexpr int kSeekBackward = 1;
inline constexpr int kSeekAny = 4;

struct TPreviewVideoInfo {
  int64_t DurationUs = -1;  // the stream's own duration, -1 when unknown
  int FrameRateNum = -1;
  int FrameRateDen = -1;
  double DisplayAspectRatio = -1.0;  // width / height as shown, -1 when unknown
};

// Where the picture is drawn inside the preview box.
struct TPictureArea {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// The probe operations the preview uses. The engine's probe implements it;
// tests script it.
class IPreviewProbe {
 public:
  virtual ~IPreviewProbe() = default;
  virtual int64_t FileDuration() const = 0;  // microseconds, -1 when unknown
  virtual std::string InputFormatName() const = 0;
  virtual int VideoStreamCount() const = 0;
  virtual int FirstVideoStream() const = 0;  // -1 when absent
  virtual int FirstAudioStream() const = 0;  // -1 when absent
  virtual TPreviewVideoInfo FirstVideoStreamInfo() const = 0;
  virtual bool Seek(int64_t TimestampUs, int Flags) = 0;
  // Decodes the next frame of the video stream; afterwards FrameTimestamp()
  // is that frame's time stamp in microseconds.
  virtual bool DecodeNextFrame() = 0;
  virtual int64_t FrameTimestamp() const = 0;
  virtual bool CopyToBitmap(TBitmap& Bitmap) = 0;
};

struct TPreviewSlider {
  int Max = 0;
  int Position = 0;
  bool Enabled = false;
  bool ThumbVisible = false;
  int TickFrequency = 1;
  int PageSize = 2;
  int SelStart = 0;
  int SelEnd = 0;
};

class TPreviewModel {
 public:
  static constexpr int kPictureWidth = 228;
  static constexpr int kPictureHeight = 159;

  void Reset();
  // Called before the dialog is shown, with the probe open on the file. The
  // probe must stay open until DialogHidden().
  void PrepareForFile(IPreviewProbe& Probe);
  // The user moved the slider to Position.
  void SliderMoved(int Position);
  void DialogHidden();
  // The largest area of the preview box, centred, that shows the frame at its
  // display aspect ratio (the stream's, else the frame's own shape); the whole
  // box when there is no frame.
  TPictureArea PictureArea() const;

  double PreviewFraction = 0.0;  // slider position / maximum at the last user move
  int64_t PreviewDuration = 0;   // microseconds, 0 when unknown
  int PreviewTicks = 0;          // slider steps for the file, 0 when none
  int64_t PreviewTime = 0;       // time stamp of the frame on display
  int LastPosition = 0;
  bool Updating = false;
  int FirstVideoStream = -1;
  int FirstAudioStream = -1;
  TBitmap FrameBitmap;
  bool PictureShowsFrame = false;  // false: the picture is plain sky blue
  std::string PositionText = "0.000 sec ";
  TPreviewSlider Slider;

 private:
  void ConfigureSlider();
  void ShowFrameAtOrAfter(int64_t Target);
  void ComputeTicks(int64_t FileDuration, bool DurationKnown);

  IPreviewProbe* FProbe = nullptr;  // not owned
  bool FHasVideo = false;
  double FDisplayAspect = -1.0;
};

}  // namespace trevalo::model
