// One task's preview window, fed with posted copies of its pictures.
#include "engine/Previewer.h"

#include "base/MainThread.h"

namespace trevalo {

TPreviewer::TPreviewer(TPreviewWindowFactory Factory) : FSlot(std::make_shared<TWindowSlot>()) {
  FSlot->Factory = std::move(Factory);
}

TPreviewer::~TPreviewer() {
  // The window goes on the main thread: at once when this is it (the pictures
  // not shown yet are dropped), else after the pictures posted before. Going
  // at once also keeps a window from outliving the program's window system
  // when the engine is destroyed after the event loop has ended.
  if (IsMainThread()) {
    CancelMainThreadCalls(FSlot.get());
    FSlot->Window.reset();
    return;
  }
  PostToMainThread(FSlot.get(), [slot = FSlot] { slot->Window.reset(); });
}

bool TPreviewer::Show(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (FSlot->ClosedByUser) return false;
  auto picture = std::make_shared<const TBitmap>(Bitmap);
  PostToMainThread(
      FSlot.get(),
      [slot = FSlot, picture, FrameNumber, PTS] {
        if (slot->ClosedByUser) return;
        if (!slot->Window && slot->Factory) {
          std::weak_ptr<TWindowSlot> closed = slot;
          slot->Window = slot->Factory([closed] {
            if (auto owner = closed.lock()) owner->ClosedByUser = true;
          });
        }
        if (slot->Window) slot->Window->ShowPicture(*picture, FrameNumber, PTS);
      },
      FSlot.get());
  return !FSlot->ClosedByUser;
}

}  // namespace trevalo
