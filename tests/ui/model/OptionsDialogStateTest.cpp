/*
 * Exercises TOptionsDialogState, the dialog's model of output choices, through its public controls
 * alone, with no window. A test presses a format button to load a group, picks an entry with
 * SelectFormat, and then checks how combos, visibility and enabled flags follow. TV type clicks,
 * bars, check boxes and the advanced section are driven the same way. The last test stores the
 * choices into a TOutFileData, changes the dialog, restores, and stores again to prove the round
 * trip. Each test builds its own dialog, so no state passes from one test to the next.
 */
#include "ui/model/OptionsDialogState.h"

#include <gtest/gtest.h>

namespace trevalo::model {
namespace {

// kDvd and kVcd are entry indices in the MPEG group's format list. kNtsc is the TV type item whose
// cases below give 480-line sizes at 29.97.
constexpr int kDvd = 6;
constexpr int kVcd = 4;
constexpr int kNtsc = 1;

// The volume bar runs from 0 to 512, so its start of 256 is the middle, which the label calls 0.
// Height 388 is the height expected with the advanced section up.
TEST(OptionsDialogState, StartsWithTheAviGroupAndTheInitialControls) {
  TOptionsDialogState dialog;
  ASSERT_NE(dialog.SelectedEntry(), nullptr);
  EXPECT_EQ(dialog.SelectedEntry()->Description, "AVI Format (*.avi)");
  EXPECT_EQ(dialog.FormatButtonName(), "bAvi");
  EXPECT_EQ(dialog.Formats.Count(), 3);
  EXPECT_EQ(dialog.QualityText(), "Auto");
  EXPECT_EQ(dialog.FrameSizeText(), "Auto - Original");
  EXPECT_EQ(dialog.VideoCodecText(), "Auto");
  EXPECT_FALSE(dialog.TvType.Visible);
  EXPECT_FALSE(dialog.AspectRatio.Visible);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 0);
  EXPECT_EQ(dialog.Channels.ItemIndex, 0);
  EXPECT_FALSE(dialog.Volume.Bar.Enabled);
  EXPECT_FALSE(dialog.Volume.EditEnabled);
  EXPECT_EQ(dialog.Volume.Bar.Position, 256);
  EXPECT_EQ(dialog.Volume.EditText, "256");
  EXPECT_EQ(dialog.Volume.Label, "Volume: 0 - Normal");
  EXPECT_EQ(dialog.VideoBitRate.Label, "200 kbps");
  EXPECT_EQ(dialog.AudioBitRate.Label, "64 kbps");
  EXPECT_EQ(dialog.Height(), 388);
}

// Only the group's first entry is loaded, so the combos must match the MP3 entry before any
// SelectFormat call.
TEST(OptionsDialogState, LoadingAGroupFillsTheCombosFromItsFirstEntry) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::Mp3);
  EXPECT_EQ(dialog.FormatButtonName(), "bMP3");
  EXPECT_EQ(dialog.SelectedEntry()->Description, "MP3 Audio Format (*.mp3)");
  // No video output: codec, size and rate are off and the aspect is hidden.
  EXPECT_FALSE(dialog.VideoCodec.Enabled);
  EXPECT_FALSE(dialog.FrameSize.Enabled);
  EXPECT_FALSE(dialog.FrameRate.Enabled);
  EXPECT_FALSE(dialog.AspectRatio.Visible);
  EXPECT_TRUE(dialog.AudioCodec.Enabled);
  EXPECT_EQ(dialog.AudioCodecText(), "MP3");
  // Selected() must give the codec entry behind the shown text, so "MP3" maps to the libmp3lame
  // codec name.
  EXPECT_EQ(dialog.AudioCodec.Selected()->Codec.Name, "libmp3lame");
  EXPECT_EQ(dialog.Quality.Count(), 9);
}

// Entry 2 of the MPEG group has no audio, so the audio combo is cut to its single Auto item rather
// than only being disabled.
TEST(OptionsDialogState, AnM1vEntryOffersOnlyAutoAudioAndDisablesIt) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  dialog.SelectFormat(2);
  EXPECT_EQ(dialog.SelectedEntry()->Description, "M1V Format no audio (*.m1v)");
  EXPECT_FALSE(dialog.AudioCodec.Enabled);
  ASSERT_EQ(dialog.AudioCodec.Count(), 1);
  EXPECT_EQ(dialog.AudioCodecText(), "Auto");
}

// The visible flag is worked out again on each group and entry change, not only on group change,
// as the DVD-then-M2V steps show.
TEST(OptionsDialogState, TheAviContainerChoiceIsOfferedWhereItChangesTheOutput) {
  TOptionsDialogState dialog;
  EXPECT_FALSE(dialog.AviContainerVisible);  // AVI already
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  EXPECT_TRUE(dialog.AviContainerVisible);
  dialog.SelectFormat(6);  // DVD: the disc decides its container
  EXPECT_FALSE(dialog.AviContainerVisible);
  dialog.SelectFormat(3);  // M2V
  EXPECT_TRUE(dialog.AviContainerVisible);
  dialog.PressFormatButton(TFormatGroup::Mp3);
  EXPECT_FALSE(dialog.AviContainerVisible);
}

// Sample rate items used here: 0 is Auto, 1 is 8000, 4 is 24000, 6 is 44100 and 7 is another rate.
// A forced rate also disables the combo, as the PSP step shows.
TEST(OptionsDialogState, EachEntryStartsFromItsOwnSampleRate) {
  // A rate forced by one entry (8000 Hz of 3GP, 44100 of the iPod, 24000 of
  // the PSP) never reaches the next entry: without a preset it is "Auto".
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::ThreeGP);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 1);  // 8000
  dialog.PressFormatButton(TFormatGroup::Avi);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 0);
  EXPECT_TRUE(dialog.SampleRate.Enabled);

  dialog.PressFormatButton(TFormatGroup::IPod);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 6);  // 44100
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  dialog.SelectFormat(6);  // DVD
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 0);

  dialog.PressFormatButton(TFormatGroup::Mp4);
  dialog.SelectFormat(2);  // PSP
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 4);  // 24000
  EXPECT_FALSE(dialog.SampleRate.Enabled);
  dialog.SelectFormat(0);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 0);
  EXPECT_TRUE(dialog.SampleRate.Enabled);

  // A rate the user picks for the entry stays until another entry is chosen.
  dialog.SampleRate.Select(3);
  // Changing another control must not reset the user's rate. Only a new entry does.
  dialog.Quality.Select(2);
  EXPECT_EQ(dialog.SampleRate.ItemIndex, 3);
}

// Each disc entry and TV type pair fixes size and rate and raises quality to that entry's best
// item. That item is 4 for kVcd and entry 5, and 5 for kDvd.
TEST(OptionsDialogState, TvTypeRuleSelectsTheDiscSizeRateAndBestQuality) {
  struct TCase {
    int Format;
    int Tv;
    const char* Size;
    const char* Rate;
    int Quality;
  };
  const TCase cases[] = {
      {kVcd, 0, "352x288", "25", 4},    {kVcd, 1, "352x240", "29.97", 4},
      {5, 0, "480x576", "25", 4},       {5, 1, "480x480", "29.97", 4},
      {kDvd, 0, "720x576", "25", 5},    {kDvd, 1, "720x480", "29.97", 5},
  };
  for (const TCase& c : cases) {
    TOptionsDialogState dialog;
    dialog.PressFormatButton(TFormatGroup::Mpeg);
    dialog.SelectFormat(c.Format);
    EXPECT_TRUE(dialog.TvType.Visible);
    // Quality is set to 1 first, so the expected value can only come from the TV type rule
    // overwriting it.
    dialog.Quality.Select(1);
    dialog.ClickTvType(c.Tv);
    // The trace names the entry, so a failing row of the table can be told apart.
    SCOPED_TRACE(dialog.SelectedEntry()->Description);
    EXPECT_EQ(dialog.FrameSizeText(), c.Size);
    EXPECT_EQ(dialog.FrameRateText(), c.Rate);
    EXPECT_EQ(dialog.Quality.ItemIndex, c.Quality);
    EXPECT_FALSE(dialog.FrameSize.Enabled);
    EXPECT_FALSE(dialog.FrameRate.Enabled);
  }
}

// The TV type is kept in the dialog, so picking VCD after NTSC was clicked for DVD gives 352x240
// at 29.97 with no new click.
TEST(OptionsDialogState, TheTvTypeAlreadyChosenAppliesWhenADiscEntryIsSelected) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  dialog.SelectFormat(kDvd);
  dialog.ClickTvType(kNtsc);
  dialog.SelectFormat(kVcd);
  EXPECT_EQ(dialog.FrameSizeText(), "352x240");
  EXPECT_EQ(dialog.FrameRateText(), "29.97");
  // A non-disc entry of the same group is left alone.
  dialog.SelectFormat(0);
  EXPECT_EQ(dialog.FrameSizeText(), "Auto - Original");
  EXPECT_TRUE(dialog.FrameSize.Enabled);
  EXPECT_FALSE(dialog.TvType.Visible);
}

// iPod entry 4 has the same index as kDvd, so this shows the rule checks that TvType is visible,
// not the entry index. Nothing moves: TV type, frame size and quality stay as they were.
TEST(OptionsDialogState, HiddenTvTypeCannotBeClicked) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::IPod);
  dialog.SelectFormat(4);  // the fifth iPod entry sits where DVD sits in MPEG
  dialog.ClickTvType(kNtsc);
  EXPECT_EQ(dialog.TvType.ItemIndex, 0);
  EXPECT_TRUE(dialog.FrameSize.Enabled);
  EXPECT_EQ(dialog.Quality.ItemIndex, 0);
}

// The label shows position minus 256 with a sign. For example, 200 gives -56, 272 gives +16 and
// 256 gives "0 - Normal". Out-of-range positions are clamped first: 999 becomes 512, or +256, and
// the edit text shows the clamped value.
TEST(OptionsDialogState, VolumeAndBitRateBarsUpdateEditAndLabel) {
  TOptionsDialogState dialog;
  const std::pair<int, const char*> volumes[] = {
      {200, "Volume: -56"}, {257, "Volume: +1"}, {272, "Volume: +16"},
      {256, "Volume: 0 - Normal"}, {0, "Volume: -256"}, {999, "Volume: +256"}};
  for (const auto& [position, label] : volumes) {
    dialog.SetVolumePosition(position);
    EXPECT_EQ(dialog.Volume.Label, label);
    EXPECT_EQ(dialog.Volume.EditText, std::to_string(dialog.Volume.Bar.Position));
  }
  EXPECT_EQ(dialog.Volume.Bar.Position, 512);  // kept within the bar's range

  dialog.SetVideoBitRatePosition(750);
  EXPECT_EQ(dialog.VideoBitRate.Label, "750 kbps");
  EXPECT_EQ(dialog.VideoBitRate.EditText, "750");
  // Bit rate bars clamp too: -5 becomes 0, so the label reads "0 kbps".
  dialog.SetAudioBitRatePosition(-5);
  EXPECT_EQ(dialog.AudioBitRate.Label, "0 kbps");
}

// Each check box switches both the bar and its edit box together, and it leaves the other bit rate
// bar alone.
TEST(OptionsDialogState, CheckBoxesEnableTheirControls) {
  TOptionsDialogState dialog;
  dialog.SetAdjustVolume(true);
  EXPECT_TRUE(dialog.Volume.Bar.Enabled);
  EXPECT_TRUE(dialog.Volume.EditEnabled);
  EXPECT_FALSE(dialog.VideoBitRate.Bar.Enabled);
  dialog.SetVideoBitRateChecked(true);
  dialog.SetAudioBitRateChecked(true);
  EXPECT_TRUE(dialog.VideoBitRate.Bar.Enabled);
  EXPECT_TRUE(dialog.AudioBitRate.EditEnabled);
  dialog.SetAdjustVolume(false);
  EXPECT_FALSE(dialog.Volume.Bar.Enabled);
  EXPECT_FALSE(dialog.Volume.EditEnabled);
}

// Closed() puts the advanced section back up, and Shown() also gives 388 even after
// SetAdvanced(true). So each showing starts collapsed.
TEST(OptionsDialogState, AdvancedSectionHeight) {
  TOptionsDialogState dialog;
  dialog.SetAdvanced(true);
  EXPECT_EQ(dialog.Height(), 630);
  dialog.Closed();
  EXPECT_FALSE(dialog.AdvancedDown());
  EXPECT_EQ(dialog.Height(), 388);
  dialog.SetAdvanced(true);
  dialog.Shown();
  EXPECT_EQ(dialog.Height(), 388);
}

// Button names match without regard to case: "B3gp" finds "b3GP". An unknown name returns false
// and leaves both group and button as they were.
TEST(OptionsDialogState, RemembersTheLastPressedButtonByName) {
  TOptionsDialogState dialog;
  EXPECT_TRUE(dialog.PressFormatButton("B3gp"));
  EXPECT_EQ(dialog.FormatButtonName(), "b3GP");
  EXPECT_EQ(dialog.Group(), TFormatGroup::ThreeGP);
  EXPECT_FALSE(dialog.PressFormatButton("bNothing"));
  EXPECT_EQ(dialog.FormatButtonName(), "b3GP");
  EXPECT_EQ(dialog.Group(), TFormatGroup::ThreeGP);
}

// The MPEG list has entries 0 to 6, so 7 and -1 are both outside it and leave entry 1 selected.
// Quality.Select reports the refusal by returning false.
TEST(OptionsDialogState, SelectionsOutsideTheListsChangeNothing) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  dialog.SelectFormat(1);
  dialog.SelectFormat(7);
  dialog.SelectFormat(-1);
  EXPECT_EQ(dialog.Formats.ItemIndex, 1);
  EXPECT_FALSE(dialog.Quality.Select(99));
  EXPECT_EQ(dialog.Quality.ItemIndex, 0);
  dialog.ClickTvType(5);
  EXPECT_EQ(dialog.TvType.ItemIndex, 0);
}

// Quality is picked after the TV type, so restoring must not let the TV type rule raise it to the
// disc's best again.
TEST(OptionsDialogState, StoredChoicesPutTheDialogBackExactly) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(TFormatGroup::Mpeg);
  dialog.SelectFormat(kDvd);
  dialog.ClickTvType(kNtsc);
  dialog.Quality.Select(2);  // chosen after the TV type
  dialog.AspectRatio.Select(2);
  dialog.SampleRate.Select(7);
  dialog.Channels.Select(2);
  dialog.SetVolumePosition(300);
  dialog.SetAdjustVolume(true);
  // Switched off, the bit rate is stored as kNotChecked, not as 900.
  dialog.SetVideoBitRatePosition(900);  // moved, then switched off again
  dialog.SetVideoBitRateChecked(false);
  dialog.SetAudioBitRatePosition(160);
  dialog.SetAudioBitRateChecked(true);
  dialog.UseAviContainer = true;

  TOutFileData data;
  dialog.StoreChoices(data);
  EXPECT_EQ(data.FormatButton, "bMpeg");
  EXPECT_EQ(data.Volume, 300);
  EXPECT_EQ(data.VideoKbps, kNotChecked);
  EXPECT_EQ(data.AudioKbps, 160);

  // Another file changed everything since.
  dialog.PressFormatButton(TFormatGroup::Mp4);
  dialog.SelectFormat(3);
  dialog.SetAdjustVolume(false);
  dialog.SetVideoBitRateChecked(true);
  dialog.SetVideoBitRatePosition(1500);
  dialog.SetAudioBitRateChecked(false);
  dialog.UseAviContainer = false;
  dialog.Channels.Select(1);

  dialog.RestoreChoices(data);
  TOutFileData again;
  dialog.StoreChoices(again);
  EXPECT_EQ(again.FormatButton, "bMpeg");
  EXPECT_EQ(again.FormatIndex, kDvd);
  EXPECT_EQ(again.QualityIndex, 2);
  // Index 1 for size and rate is what DVD with NTSC forces, not something stored separately.
  EXPECT_EQ(again.FrameSizeIndex, 1);
  EXPECT_EQ(again.FrameRateIndex, 1);
  EXPECT_EQ(again.TvTypeIndex, kNtsc);
  EXPECT_EQ(again.AspectIndex, 2);
  EXPECT_EQ(again.SampleRateIndex, 7);
  EXPECT_EQ(again.ChannelsIndex, 2);
  EXPECT_EQ(again.Volume, 300);
  EXPECT_EQ(again.VideoKbps, kNotChecked);
  EXPECT_EQ(again.AudioKbps, 160);
  EXPECT_TRUE(again.UseAviContainer);
  // 300 minus 256 gives +44.
  EXPECT_EQ(dialog.Volume.Label, "Volume: +44");
  EXPECT_TRUE(dialog.Volume.Bar.Enabled);
  // The unchecked bar is disabled again and keeps the value it had.
  EXPECT_FALSE(dialog.VideoBitRate.Bar.Enabled);
  // Restore leaves an unchecked bar's position alone, so the 1500 set by the other file stays
  // rather than 900.
  EXPECT_EQ(dialog.VideoBitRate.Bar.Position, 1500);
  EXPECT_FALSE(dialog.FrameSize.Enabled);
}

}  // namespace
}  // namespace trevalo::model
