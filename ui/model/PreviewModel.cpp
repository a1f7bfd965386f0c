/*
 * Keeps the preview pane's state without widgets. PrepareForFile resets everything, stores the
 * probe, and sizes the slider from the video's frame rate or the file's duration. It then shows
 * the first frame. SliderMoved turns a slider position into a media time: a single step forward
 * decodes the next frame, and other moves seek with an ordered list of flags before decoding up to
 * the target. ShowFrameAtOrAfter sets the slider to the shown frame's time only outside the
 * Updating flag, so that this move never starts another seek. The probe is used from
 * PrepareForFile until DialogHidden, which drops it.
 */
#include "ui/model/PreviewModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "base/Text.h"

namespace trevalo::model {
namespace {

// A NaN gives 0, and values outside the int range are clamped before rounding, so 3e10 gives
// INT_MAX.
int RoundToInt(double Value) {
  if (!(Value == Value)) return 0;  // NaN
  const double limited = std::clamp(Value, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(std::llround(limited));
}

// Clears Updating when the handling ends, whatever happened inside it.
class TUpdatingScope {
 public:
  explicit TUpdatingScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TUpdatingScope() { FFlag = false; }
  TUpdatingScope(const TUpdatingScope&) = delete;
  TUpdatingScope& operator=(const TUpdatingScope&) = delete;

 private:
  bool& FFlag;
};

// One step back tries the backward flags first, so that the frame just
// before the current one is reached; other moves try a plain seek first.
constexpr std::array<int, 4> kStepBackSeekOrder = {kSeekBackward, kSeekBackward | kSeekAny, 0,
                                                   kSeekAny};
constexpr std::array<int, 3> kJumpSeekOrder = {0, kSeekBackward, kSeekAny};

}  // namespace

void TPreviewModel::Reset() {
  PreviewFraction = 0.0;
  PreviewDuration = 0;
  PreviewTicks = 0;
  PreviewTime = 0;
  FrameBitmap.SetSize(0, 0);
  PictureShowsFrame = false;
  Slider.Enabled = false;
  Slider.Position = 0;
  ConfigureSlider();
  Slider.SelStart = 0;
  Slider.SelEnd = 0;
  PositionText = FormatTimestamp(0);
  // A negative aspect means unknown, so PictureArea falls back to the bitmap's own width over
  // height.
  FDisplayAspect = -1.0;
}

void TPreviewModel::PrepareForFile(IPreviewProbe& Probe) {
  Reset();
  FProbe = &Probe;
  FirstVideoStream = Probe.FirstVideoStream();
  FirstAudioStream = Probe.FirstAudioStream();
  FHasVideo = Probe.VideoStreamCount() > 0;

  FDisplayAspect = FHasVideo ? Probe.FirstVideoStreamInfo().DisplayAspectRatio : -1.0;
  const int64_t duration = Probe.FileDuration();
  const bool durationKnown = duration >= 0;
  // A picture sequence cannot be seeked, so its slider stays off.
  Slider.Enabled = durationKnown && Probe.InputFormatName() != "image2";
  if (durationKnown) PreviewDuration = duration;
  ComputeTicks(duration, durationKnown);
  // Target 0 ends the decode loop after exactly one frame.
  if (FHasVideo) ShowFrameAtOrAfter(0);
  ConfigureSlider();
}

// One tick per frame: a 10 s stream at 25/1 gives 250 ticks, and without a frame rate 10 s gives
// 100. When a rate is known but neither duration is, PreviewTicks stays at its reset value of 0.
void TPreviewModel::ComputeTicks(int64_t FileDuration, bool DurationKnown) {
  const TPreviewVideoInfo video = FHasVideo ? FProbe->FirstVideoStreamInfo() : TPreviewVideoInfo{};
  if (FHasVideo && video.FrameRateDen >= 1) {
    // One step per frame.
    const int64_t duration = video.DurationUs > 0 ? video.DurationUs : FileDuration;
    if (video.DurationUs > 0 || DurationKnown)
      PreviewTicks = RoundToInt(static_cast<double>(duration) / 1e6 * video.FrameRateNum /
                                video.FrameRateDen);
  } else if (DurationKnown) {
    // Without a frame rate: one step per tenth of a second.
    PreviewTicks = RoundToInt(static_cast<double>(FileDuration) / 1e6 * 10);
  }
}

void TPreviewModel::ConfigureSlider() {
  const bool wasEnabled = Slider.Enabled;
  Slider.Enabled = false;
  // With zero ticks, Max keeps whatever value it had before.
  if (PreviewTicks > 0) Slider.Max = PreviewTicks;
  const int max = Slider.Max;
  Slider.TickFrequency = max > 10 ? max / 10 : 1;
  // With Max 250 this gives tick frequency 25 and page size 12; with Max 50 it gives 5 and 5; with
  // Max 8 it gives 1 and 2.
  Slider.PageSize = max < 10 ? 2 : max < 100 ? 5 : max / 20;
  Slider.Position = std::clamp(RoundToInt(max * PreviewFraction), 0, std::max(max, 0));
  // LastPosition is synced so that the next user move is compared against this position.
  LastPosition = Slider.Position;
  Slider.Enabled = wasEnabled;
  Slider.ThumbVisible = Slider.Enabled;
}

void TPreviewModel::SliderMoved(int Position) {
  if (!Slider.Enabled) return;  // a disabled slider does not move
  Slider.Position = std::clamp(Position, 0, std::max(Slider.Max, 0));
  // Updating is true while ShowFrameAtOrAfter sets the position itself, so that change is ignored
  // here.
  if (Slider.Position == LastPosition || Updating || !FHasVideo || !FProbe) return;

  PreviewFraction = Slider.Max > 0 ? static_cast<double>(Slider.Position) / Slider.Max : 0.0;
  {
    TUpdatingScope updating(Updating);
    // Declared after the updating scope, so it is destroyed first: LastPosition is recorded on
    // every exit while Updating is still set.
    struct TRemember {
      TPreviewModel& Model;
      ~TRemember() { Model.LastPosition = Model.Slider.Position; }
    } remember{*this};

    if (Slider.Position == LastPosition + 1) {
      // One step forward: exactly the next frame, without seeking.
      ShowFrameAtOrAfter(0);
      return;
    }
    // For example, a duration of 10,000,000 µs at fraction 0.5 gives a target of 5,000,000 µs.
    const int64_t target = std::llround(static_cast<double>(PreviewDuration) * PreviewFraction);
    const std::span<const int> order =
        LastPosition == Slider.Position + 1 ? std::span<const int>(kStepBackSeekOrder)
                                            : std::span<const int>(kJumpSeekOrder);
    // If every seek fails, nothing is decoded and the display keeps its last frame.
    for (int flags : order) {
      if (FProbe->Seek(target, flags)) {
        ShowFrameAtOrAfter(target);
        return;
      }
    }
  }
}

void TPreviewModel::ShowFrameAtOrAfter(int64_t Target) {
  int64_t timestamp = 0;
  do {
    // At the end of the file the display keeps its last state.
    if (!FProbe->DecodeNextFrame()) return;
    timestamp = FProbe->FrameTimestamp();
  } while (timestamp < Target && Target > 0);

  PreviewTime = timestamp;
  PositionText = FormatTimestamp(timestamp) + " sec";
  // During a user move the slider stays where the user put it. Otherwise, with Max 250 and a frame
  // at 4 s of 10 s, it moves to 100.
  if (!Updating && PreviewDuration != 0) {
    TUpdatingScope updating(Updating);
    const double position = static_cast<double>(Slider.Max) * static_cast<double>(timestamp) /
                            static_cast<double>(PreviewDuration);
    Slider.Position = std::clamp(RoundToInt(position), 0, std::max(Slider.Max, 0));
  }
  // PictureShowsFrame is only ever set to true here; a later failed copy does not clear it.
  if (FProbe->CopyToBitmap(FrameBitmap) && !FrameBitmap.Empty()) PictureShowsFrame = true;
}

TPictureArea TPreviewModel::PictureArea() const {
  TPictureArea area{0, 0, kPictureWidth, kPictureHeight};
  double aspect = FDisplayAspect;
  if (!(aspect > 0) && !FrameBitmap.Empty())
    aspect = static_cast<double>(FrameBitmap.Width()) / FrameBitmap.Height();
  if (!PictureShowsFrame || !(aspect > 0)) return area;
  const double boxAspect = static_cast<double>(kPictureWidth) / kPictureHeight;
  // The box is 228/159, about 1.43 wide. A 16:9 frame gives height round(228/1.778) = 128 and Y =
  // (159 − 128)/2 = 15.
  if (aspect > boxAspect) {
    // Wider than the box: full width, bars above and below.
    area.Height = std::clamp(RoundToInt(kPictureWidth / aspect), 1, kPictureHeight);
    area.Y = (kPictureHeight - area.Height) / 2;
  } else {
    area.Width = std::clamp(RoundToInt(kPictureHeight * aspect), 1, kPictureWidth);
    area.X = (kPictureWidth - area.Width) / 2;
  }
  return area;
}

void TPreviewModel::DialogHidden() {
  Slider.Max = 0;
  Slider.Position = 0;
  // With no probe, SliderMoved does nothing until the next PrepareForFile.
  FProbe = nullptr;
}

}  // namespace trevalo::model
