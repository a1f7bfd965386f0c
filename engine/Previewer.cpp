// One task's preview window, fed with queued copies of its pictures.
#include "engine/Previewer.h"

namespace trevalo {

TPreviewer::TPreviewer(TPreviewWindowFactory Factory, TNoticeQueue* Notices)
    : FSlot(std::make_shared<TWindowSlot>()), FNotices(Notices) {
  FSlot->Factory = std::move(Factory);
}

TPreviewer::~TPreviewer() {
  // The window goes on the delivering thread: at once when this is it (the
  // pictures not shown yet are dropped), else after the pictures queued
  // before. Going at once also keeps a window from outliving the program's
  // window system when the engine is destroyed after the event loop has ended.
  if (!FNotices || FNotices->OnClientThread()) {
    if (FNotices) FNotices->Drop(Key(nkPicture));
    FSlot->Window.reset();
    return;
  }
  FNotices->Push([slot = FSlot] { slot->Window.reset(); }, Key(nkClose));
}

bool TPreviewer::Show(const TBitmap& Bitmap, int FrameNumber, int64_t PTS) {
  if (FSlot->ClosedByUser) return false;
  auto show = [slot = FSlot, picture = std::make_shared<const TBitmap>(Bitmap), FrameNumber, PTS] {
    if (slot->ClosedByUser) return;
    if (!slot->Window && slot->Factory) {
      std::weak_ptr<TWindowSlot> closed = slot;
      slot->Window = slot->Factory([closed] {
        if (auto owner = closed.lock()) owner->ClosedByUser = true;
      });
    }
    if (slot->Window) slot->Window->ShowPicture(*picture, FrameNumber, PTS);
  };
  if (FNotices)
    FNotices->Push(std::move(show), Key(nkPicture), true);
  else
    show();
  return !FSlot->ClosedByUser;
}

}  // namespace trevalo
