/*
 * Tests TPreviewModel, which turns slider positions over a media file into decoded frames, using
 * TScriptedProbe as a fake IPreviewProbe. PrepareForFile reads durations, stream info and frame
 * rate to choose a step count, sets up the slider, and decodes the first frame. SliderMoved turns
 * a position into a time, seeks, and decodes forward to it. DialogHidden and Reset drop the probe
 * and clear the display. The probe records every seek with its flags and counts decodes, so tests
 * can assert the exact calls made. Scripted seek failures drive the model's fallback order.
 */
#include "ui/model/PreviewModel.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Text.h"
#include "ui/model/DisplayText.h"

namespace trevalo::model {
namespace {

// Time stamps are in microseconds: FormatTimestamp(83456789) reads 00:01:23.456.
constexpr int64_t kSecond = 1000000;

// A probe over a scripted file: frames at fixed time stamps; a seek places
// the decoder on the last frame at or before the target, as a key-frame seek
// does; seeks succeed or fail as scripted per call.
class TScriptedProbe : public IPreviewProbe {
 public:
  int64_t FileDuration() const override { return Duration; }
  std::string InputFormatName() const override { return Format; }
  int VideoStreamCount() const override { return HasVideo ? 1 : 0; }
  int FirstVideoStream() const override { return HasVideo ? 0 : -1; }
  int FirstAudioStream() const override { return HasVideo ? 1 : 0; }
  TPreviewVideoInfo FirstVideoStreamInfo() const override { return Video; }
  // Scripted results are used front first, and an empty list means success. With frames {0, 2 s, 4
  // s, 4.96 s, 5.04 s, 6 s}, a seek to 5 s leaves Next at 3, so the next decode gives 4.96 s.
  bool Seek(int64_t Timestamp, int Flags) override {
    SeekCalls.push_back({Timestamp, Flags});
    const bool ok = SeekResults.empty() ? true : SeekResults.front();
    if (!SeekResults.empty()) SeekResults.erase(SeekResults.begin());
    if (!ok) return false;
    Next = 0;
    while (Next + 1 < Frames.size() && Frames[Next + 1] <= Timestamp) ++Next;
    return true;
  }
  // Every call is counted, including the failing one past the last frame.
  bool DecodeNextFrame() override {
    ++Decodes;
    if (Next >= Frames.size()) return false;
    Current = Frames[Next++];
    return true;
  }
  int64_t FrameTimestamp() const override { return Current; }
  // The bitmap is always 16 x 9 pixels, which the aspect test relies on when no display aspect is
  // known.
  bool CopyToBitmap(TBitmap& Bitmap) override {
    Bitmap.SetSize(16, 9);
    return true;
  }

  // A file of Seconds seconds at 25 frames per second.
  static TScriptedProbe Video25(int Seconds) {
    TScriptedProbe probe;
    probe.Duration = Seconds * kSecond;
    // The stream's own duration is -1, meaning unknown, with a rate of 25/1.
    probe.Video = {-1, 25, 1};
    for (int64_t t = 0; t < probe.Duration; t += 40000) probe.Frames.push_back(t);
    return probe;
  }

  // -1 here means the file duration is unknown, which leaves the slider disabled.
  int64_t Duration = -1;
  std::string Format = "flv";
  bool HasVideo = true;
  TPreviewVideoInfo Video;
  std::vector<int64_t> Frames;
  // Each entry answers one Seek call in order.
  std::vector<bool> SeekResults;
  struct TSeek {
    int64_t Timestamp;
    int Flags;
    bool operator==(const TSeek&) const = default;
  };
  std::vector<TSeek> SeekCalls;
  // Index of the frame the next decode returns. Seek resets it.
  size_t Next = 0;
  int64_t Current = 0;
  int Decodes = 0;
};

// 250 frames give 250 ticks, a tick mark every 25 steps and a page of 12.
TEST(PreviewModel, PreparesATenSecondFileWithOneStepPerFrame) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  EXPECT_EQ(preview.PreviewTicks, 250);
  EXPECT_EQ(preview.PreviewDuration, 10 * kSecond);
  EXPECT_EQ(preview.Slider.Max, 250);
  EXPECT_EQ(preview.Slider.TickFrequency, 25);
  EXPECT_EQ(preview.Slider.PageSize, 12);
  EXPECT_EQ(preview.Slider.Position, 0);
  EXPECT_TRUE(preview.Slider.Enabled);
  EXPECT_TRUE(preview.Slider.ThumbVisible);
  // The first frame is on display.
  EXPECT_EQ(probe.Decodes, 1);
  EXPECT_TRUE(probe.SeekCalls.empty());
  EXPECT_TRUE(preview.PictureShowsFrame);
  EXPECT_EQ(preview.PositionText, "00:00:00.000 sec");
  EXPECT_EQ(preview.FirstVideoStream, 0);
  EXPECT_EQ(preview.FirstAudioStream, 1);
}

// Position 125 of 250 targets 5 s. The seek lands on 4.96 s, which is still before the target, so
// decoding goes on to 5.04 s. That is the first frame at or after the target. PreviewFraction is
// 125 / 250.
TEST(PreviewModel, DraggingSeeksAndDecodesForwardToTheTarget) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  probe.Frames = {0, 2 * kSecond, 4 * kSecond, 4960000, 5040000, 6 * kSecond};
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  probe.Decodes = 0;

  preview.SliderMoved(125);
  ASSERT_EQ(probe.SeekCalls.size(), 1u);
  EXPECT_EQ(probe.SeekCalls[0], (TScriptedProbe::TSeek{5 * kSecond, 0}));
  EXPECT_EQ(probe.Decodes, 2);  // the seek lands on 4.96 s, before the target
  EXPECT_EQ(preview.PreviewTime, 5040000);
  EXPECT_EQ(preview.PositionText, "00:00:05.040 sec");
  EXPECT_DOUBLE_EQ(preview.PreviewFraction, 0.5);
  // The slider stays where the user put it while the move is handled.
  EXPECT_EQ(preview.Slider.Position, 125);
  EXPECT_EQ(preview.LastPosition, 125);
  EXPECT_FALSE(preview.Updating);

  // The same position again is no move.
  preview.SliderMoved(125);
  EXPECT_EQ(probe.SeekCalls.size(), 1u);
}

// Position 100 is 4 s, and one step is 40000 microseconds.
TEST(PreviewModel, ArrowKeysStepOneFrame) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  preview.SliderMoved(100);
  probe.SeekCalls.clear();
  probe.Decodes = 0;

  // One step forward decodes exactly the next frame without seeking.
  preview.SliderMoved(101);
  EXPECT_TRUE(probe.SeekCalls.empty());
  EXPECT_EQ(probe.Decodes, 1);
  EXPECT_EQ(preview.PreviewTime, 4040000);
  EXPECT_EQ(preview.LastPosition, 101);

  // One step back seeks backward first and decodes forward to the target.
  probe.SeekResults = {false, false, true};
  // A backward move tries the backward flag, then backward with any, then plain, and stops at the
  // first success.
  preview.SliderMoved(100);
  const std::vector<TScriptedProbe::TSeek> expected = {
      {4 * kSecond, kSeekBackward}, {4 * kSecond, kSeekBackward | kSeekAny}, {4 * kSecond, 0}};
  EXPECT_EQ(probe.SeekCalls, expected);
  EXPECT_EQ(preview.PreviewTime, 4 * kSecond);
}

// A forward jump tries plain, backward, then any. When all three fail, nothing is decoded and the
// time stays 0, though LastPosition still takes the new position.
TEST(PreviewModel, NoSuccessfulSeekShowsNothing) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  probe.Decodes = 0;
  probe.SeekResults = {false, false, false};
  preview.SliderMoved(200);
  const std::vector<TScriptedProbe::TSeek> expected = {
      {8 * kSecond, 0}, {8 * kSecond, kSeekBackward}, {8 * kSecond, kSeekAny}};
  EXPECT_EQ(probe.SeekCalls, expected);
  EXPECT_EQ(probe.Decodes, 0);
  EXPECT_EQ(preview.PreviewTime, 0);
  EXPECT_EQ(preview.LastPosition, 200);
}

// The target at 200 is 8 s, and decoding runs out after the 2 s frame. The model then keeps the
// time and text of the last shown frame, 1 s.
TEST(PreviewModel, DecodingPastTheEndKeepsTheDisplay) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  probe.Frames = {0, 1 * kSecond, 2 * kSecond};  // the stream ends early
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  preview.SliderMoved(25);
  EXPECT_EQ(preview.PreviewTime, 1 * kSecond);
  preview.SliderMoved(200);
  EXPECT_EQ(preview.PreviewTime, 1 * kSecond);
  EXPECT_EQ(preview.PositionText, "00:00:01.000 sec");
  EXPECT_EQ(preview.LastPosition, 200);
}

// With no video stream the count is in tenths of a second: 7.5 s gives 75, a page of 5 and ticks
// every 7. Moves only update the position.
TEST(PreviewModel, AudioOnlyFileCountsTenthsAndNeverDecodes) {
  TScriptedProbe probe;
  probe.HasVideo = false;
  probe.Duration = 7500000;
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  EXPECT_EQ(preview.PreviewTicks, 75);
  EXPECT_EQ(preview.Slider.Max, 75);
  EXPECT_EQ(preview.Slider.PageSize, 5);
  EXPECT_EQ(preview.Slider.TickFrequency, 7);
  EXPECT_TRUE(preview.Slider.Enabled);
  preview.SliderMoved(30);
  EXPECT_EQ(probe.Decodes, 0);
  EXPECT_TRUE(probe.SeekCalls.empty());
  EXPECT_FALSE(preview.PictureShowsFrame);
  EXPECT_EQ(preview.FirstVideoStream, -1);
}

// An image2 input shows its first frame, but the slider is locked. A move neither decodes again
// nor moves the thumb.
TEST(PreviewModel, PictureSequenceShowsItsFirstFrameWithTheSliderOff) {
  TScriptedProbe probe = TScriptedProbe::Video25(1);
  probe.Format = "image2";
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  EXPECT_TRUE(preview.PictureShowsFrame);
  EXPECT_FALSE(preview.Slider.Enabled);
  EXPECT_FALSE(preview.Slider.ThumbVisible);
  preview.SliderMoved(10);
  EXPECT_EQ(probe.Decodes, 1);
  EXPECT_EQ(preview.Slider.Position, 0);
}

// The stream duration is used before the file duration: 4 s at 30000/1001 gives 119.88, expected
// as 120, and 10 s gives 300. A zero rate denominator falls back to tenths of a second.
TEST(PreviewModel, StepCountSources) {
  struct TCase {
    int64_t FileDuration;
    TPreviewVideoInfo Video;
    bool HasVideo;
    int Ticks;
  };
  const TCase cases[] = {
      {10 * kSecond, {4 * kSecond, 30000, 1001}, true, 120},  // the stream's own duration wins
      {10 * kSecond, {-1, 30000, 1001}, true, 300},
      {-1, {-1, 25, 1}, true, 0},          // nothing known
      {-1, {2 * kSecond, 25, 1}, true, 50},
      {3 * kSecond, {-1, 25, 0}, true, 30},  // no usable rate: tenths of seconds
      {-1, {}, false, 0},
  };
  for (const TCase& c : cases) {
    TScriptedProbe probe;
    probe.Duration = c.FileDuration;
    probe.Video = c.Video;
    probe.HasVideo = c.HasVideo;
    probe.Frames = {0};
    TPreviewModel preview;
    preview.PrepareForFile(probe);
    EXPECT_EQ(preview.PreviewTicks, c.Ticks) << c.FileDuration << " " << c.Video.DurationUs;
    // Enabling depends only on the file duration. The case with a -1 file and a 2 s stream gets 50
    // steps with the slider still off.
    EXPECT_EQ(preview.Slider.Enabled, c.FileDuration >= 0);
  }
}

TEST(PreviewModel, SliderConfigurationFollowsTheStepCount) {
  // At one frame a second, Max equals the seconds, and the table pins the tick and page for small
  // and large counts.
  const std::tuple<int, int, int> cases[] = {  // seconds at 1 frame/s: max, tick, page
      {5, 1, 2}, {10, 1, 5}, {50, 5, 5}, {100, 10, 5}, {400, 40, 20}};
  for (const auto& [seconds, tick, page] : cases) {
    TScriptedProbe probe;
    probe.Duration = seconds * kSecond;
    probe.Video = {-1, 1, 1};
    probe.Frames = {0};
    TPreviewModel preview;
    preview.PrepareForFile(probe);
    EXPECT_EQ(preview.Slider.Max, seconds);
    EXPECT_EQ(preview.Slider.TickFrequency, tick) << seconds;
    EXPECT_EQ(preview.Slider.PageSize, page) << seconds;
  }
}

// DialogHidden leaves the slider empty and drops the probe, so the later move makes no seek.
TEST(PreviewModel, ResetAndHide) {
  TScriptedProbe probe = TScriptedProbe::Video25(10);
  TPreviewModel preview;
  preview.PrepareForFile(probe);
  preview.SliderMoved(125);
  preview.DialogHidden();
  EXPECT_EQ(preview.Slider.Max, 0);
  preview.SliderMoved(3);  // no probe any more: nothing happens
  EXPECT_EQ(probe.SeekCalls.size(), 1u);

  preview.Reset();
  // After Reset the text has no " sec" suffix, unlike a shown frame's.
  EXPECT_EQ(preview.PositionText, "00:00:00.000");
  EXPECT_FALSE(preview.PictureShowsFrame);
  EXPECT_TRUE(preview.FrameBitmap.Empty());
  EXPECT_FALSE(preview.Slider.Enabled);
  EXPECT_EQ(preview.PreviewDuration, 0);
  EXPECT_EQ(preview.PreviewFraction, 0.0);

  // A second file starts at the beginning again.
  TScriptedProbe other = TScriptedProbe::Video25(4);
  preview.PrepareForFile(other);
  EXPECT_EQ(preview.Slider.Max, 100);
  EXPECT_EQ(preview.Slider.Position, 0);
  EXPECT_EQ(preview.LastPosition, 0);
}

// Sub-millisecond parts are cut, not rounded: one hour plus 999 microseconds reads .000. Hours go
// past 99 without wrapping.
TEST(PreviewModel, TimeText) {
  EXPECT_EQ(FormatTimestamp(83456789), "00:01:23.456");
  EXPECT_EQ(FormatTimestamp(0), "00:00:00.000");
  EXPECT_EQ(FormatTimestamp(3600 * kSecond + 999), "01:00:00.000");
  EXPECT_EQ(FormatTimestamp(100LL * 3600 * kSecond), "100:00:00.000");
}

// The box is 228 x 159. At 4:3 the height fills 159 and the width is 212, centred at x 8. At 16:9
// the width fills 228 and the height is 128, at y 15.
TEST(PreviewModel, ThePictureKeepsItsDisplayShapeInThePreviewBox) {
  struct TCase {
    double DisplayAspect;  // of the stream; the scripted frame itself is 16 x 9 pixels
    TPictureArea Expected;
  };
  const TCase cases[] = {
      {4.0 / 3.0, {8, 0, 212, 159}},     // narrower than the box: bars left and right
      {16.0 / 9.0, {0, 15, 228, 128}},   // wider: bars above and below
      {228.0 / 159.0, {0, 0, 228, 159}}, // the box's own shape fills it
      {-1.0, {0, 15, 228, 128}},         // unknown: the frame's own shape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DisplayAspect);
    TScriptedProbe probe = TScriptedProbe::Video25(2);
    probe.Video.DisplayAspectRatio = c.DisplayAspect;
    TPreviewModel preview;
    preview.PrepareForFile(probe);
    const TPictureArea area = preview.PictureArea();
    EXPECT_EQ(area.X, c.Expected.X);
    EXPECT_EQ(area.Y, c.Expected.Y);
    EXPECT_EQ(area.Width, c.Expected.Width);
    EXPECT_EQ(area.Height, c.Expected.Height);
  }
  // Without a frame the sky blue fills the whole box.
  TPreviewModel empty;
  const TPictureArea area = empty.PictureArea();
  // With no frame decoded, the area is the whole box.
  EXPECT_EQ(area.Width, TPreviewModel::kPictureWidth);
  EXPECT_EQ(area.Height, TPreviewModel::kPictureHeight);
}

}  // namespace
}  // namespace trevalo::model
