// What a run needs from whoever runs it: where to stop and pause, where to
// send progress, and the preview and picture hooks. The engine's session
// implements it; the conversion itself knows nothing of threads or events.
#pragma once

#include <cstdint>

#include "base/Bitmap.h"

namespace trevalo {

// Picture flag bits.
inline constexpr uint8_t kPreviewWindowFlag = 1;
inline constexpr uint8_t kPreviewBitmapFlag = 2;

// What a session reports while it converts; the component adds the task index.
struct TSessionProgress {
  int FileIndex = 0;
  int FrameNumber = 0;
  int FPS = 0;
  float Quality = -1.0f;
  float BitRate = 0.0f;
  int64_t CurrentSize = 0;
  int64_t CurrentDuration = 0;
  int64_t TotalDuration = -1;
};

// Called on the thread that runs the conversion.
class TRunControl {
 public:
  virtual ~TRunControl() = default;

  // A stop was asked for: the run ends at its next check.
  virtual bool StopRequested() const = 0;
  // A safe point of the conversion: blocks while the run is paused.
  virtual void CheckPause() = 0;
  // The run has ended; Completed is false when it was stopped.
  virtual void SetCompleted(bool Completed) = 0;

  // Threads for each codec whose thread count was left automatic: the share of
  // the machine's cores that this run may use (0: the codec chooses).
  virtual int CodecThreads() const = 0;

  // Progress reports, at most once per interval.
  virtual bool WantsProgress() const = 0;
  virtual int64_t ProgressIntervalUs() const = 0;
  virtual void ReportProgress(const TSessionProgress& Progress) = 0;

  // Preview flags (kPreviewWindowFlag, kPreviewBitmapFlag) and the preview
  // bitmaps, at most once per interval.
  virtual uint8_t PictureFlags() const = 0;
  virtual void SetPictureFlag(uint8_t Flag, bool Value) = 0;
  virtual bool WantsPreviewBitmaps() const = 0;
  virtual int64_t PreviewIntervalUs() const = 0;
  virtual void PreviewBitmap(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) = 0;
  // The preview window: whether there is one to show pictures in, and a picture
  // for it (never waits for the window). False once the user has closed it.
  virtual bool WantsPreviewWindow() const = 0;
  virtual bool ShowPreviewWindow(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) = 0;

  // The picture hook: synchronous, since it may change the picture. Update
  // says whether the changed bitmap goes back into the picture; StopHook ends
  // the hook calls for the rest of the run.
  virtual bool HasPictureHook() const = 0;
  virtual void PictureHook(TBitmap& Bitmap, int FrameNumber, int64_t PTS, bool& Update, bool& StopHook) = 0;
};

}  // namespace trevalo
