// The preview window of a running task: the engine decides when a picture is
// shown and keeps one window per task; the front end makes the window, since
// the engine has no toolkit of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>

#include "base/Bitmap.h"
#include "base/NoticeQueue.h"

namespace trevalo {

// A small always-on-top window that shows one task's pictures with their time
// in its caption. Made, used and destroyed on the thread that delivers the
// engine's notices only.
class IPreviewWindow {
 public:
  virtual ~IPreviewWindow() = default;
  // Shows the picture (FrameNumber counts from 1; PTS in microseconds).
  virtual void ShowPicture(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) = 0;
};

// Makes a preview window (on the delivering thread); the window calls
// ClosedByUser (on that thread) when the user closes it. A front end without windows sets none.
using TPreviewWindowFactory =
    std::function<std::unique_ptr<IPreviewWindow>(std::function<void()> ClosedByUser)>;
// The same for the engine's user, who also learns which file the task
// converts, so that the window can name it.
using TNamedPreviewWindowFactory = std::function<std::unique_ptr<IPreviewWindow>(
    const std::string& FileName, std::function<void()> ClosedByUser)>;

// One task's preview window. Show is called on the task's thread and never
// waits for the window: with a notice queue each picture is queued as a copy
// for the thread that delivers the queue, and a picture not yet shown is
// replaced by the next one; without one (a run in the front end's own thread)
// it is shown at once. The window is made on the first picture and freed on
// the delivering thread after the previewer goes.
class TPreviewer {
 public:
  TPreviewer(TPreviewWindowFactory Factory, TNoticeQueue* Notices);
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // False once the user has closed the window (the picture is then dropped).
  bool Show(const TBitmap& Bitmap, int FrameNumber, int64_t PTS);

 private:
  // What the queued notices share with the previewer; lives until the last of them has run.
  struct TWindowSlot {
    TPreviewWindowFactory Factory;
    std::unique_ptr<IPreviewWindow> Window;  // the delivering thread's only
    std::atomic<bool> ClosedByUser{false};
  };
  enum TNoticeKind { nkPicture = 1, nkClose };
  TNoticeKey Key(TNoticeKind Kind) const { return {reinterpret_cast<uintptr_t>(FSlot.get()), Kind}; }
  std::shared_ptr<TWindowSlot> FSlot;
  TNoticeQueue* FNotices;  // the component's, which outlives its tasks; null: show at once
};

}  // namespace trevalo
