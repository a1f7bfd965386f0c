/*
 * Checks the format catalogue that the options dialog reads. It covers each group's entries in
 * combo order, the texts stored for frame sizes, frame rates and quality labels, the column names,
 * the enable and visibility flags, the codec strings, the sample-rate presets and the button
 * lookup. EntryOf reaches one entry by group and position through at(), so a wrong position raises
 * an exception that gtest reports as a failure instead of reading past the list. The tests only
 * read the catalogue and share no state, so their order does not matter.
 */
#include "ui/model/FormatCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trevalo::model {
namespace {

const TTip& EntryOf(TFormatGroup Group, int Index) { return FormatGroupEntries(Group).at(Index); }

// The position of each description in its list is the entry index that EntryOf takes in the other
// tests. For example, Mpeg 4 is the VCD entry, Mpeg 6 the DVD entry and ThreeGP 1 the 3GP2 entry.
TEST(FormatCatalogue, GroupsHoldTheirEntriesInComboOrder) {
  const std::vector<std::pair<TFormatGroup, std::vector<std::string>>> expected = {
      {TFormatGroup::Avi,
       {"AVI Format (*.avi)", "AVI Format DivX Codec (*.avi)", "AVI Format XviD Codec (*.avi)"}},
      {TFormatGroup::Mpeg,
       {"MPEG1 Format (*.mpeg)", "MPEG2 Format (*.mpeg)", "M1V Format no audio (*.m1v)",
        "M2V Format no audio (*.m2v)", "VCD compatible MPEG1 Format (*.mpg)",
        "SVCD compatible MPEG2 Format (*.mpg)", "DVD compatible MPEG2 Format (*.mpg)"}},
      {TFormatGroup::Wmv, {"WMV - Windows Media Video (*.wmv)"}},
      {TFormatGroup::Mov, {"MOV Video Format (*.mov)"}},
      {TFormatGroup::IPod,
       {"iPOD Mpeg-4 Video (*.mp4)", "iPOD Mpeg-4 Video 2 (640x480) (*.mp4)",
        "iPOD AVC(H264)Video (*.mp4)", "iPOD Nano 3rd Video (*.mp4)", "iPOD Touch Video (*.mp4)"}},
      {TFormatGroup::Mp4,
       {"MP4 MPEG-4 Video Format (*.mp4)", "iPhone MPEG-4 Video Format (*.mp4)",
        "PSP MPEG-4 Format (*.mp4)", "PSP AVC(H264) Format (*.mp4)", "PS3 MPEG-4 Format (*.mp4)",
        "PS3 H264 Format (*.mp4)"}},
      {TFormatGroup::ThreeGP, {"3GP Video (*.3gp)", "3GP2 Video (*.3g2)"}},
      {TFormatGroup::Mp3, {"MP3 Audio Format (*.mp3)"}},
  };
  for (const auto& [group, descriptions] : expected) {
    const auto& entries = FormatGroupEntries(group);
    // The ASSERT ends the whole test on a size mismatch, before the inner loop could index
    // descriptions past its end. The button's Name in the message says which group differed.
    ASSERT_EQ(entries.size(), descriptions.size()) << FormatButton(group).Name;
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Description, descriptions[i]);
  }
}

// Texts are compared character for character, so any normalising of the stored sizes, rates or
// labels fails here.
TEST(FormatCatalogue, KeepsTheCataloguesOwnOddTexts) {
  const TTip& avi = EntryOf(TFormatGroup::Avi, 0);
  ASSERT_EQ(avi.FrameSizes.size(), 26u);  // the 24 standard sizes, 1280x720, 1920x1080
  // Position 19 is pinned to the exact stored text, so reordering the size list is caught as well.
  EXPECT_EQ(avi.FrameSizes[19], "642x352");
  EXPECT_EQ(avi.FrameSizes.back(), "1920x1080");

  const TTip& gp3 = EntryOf(TFormatGroup::ThreeGP, 0);
  // The two 3GP entries keep different rate lists: the 3GP2 one has "25" right after "Auto" and is
  // otherwise the same.
  EXPECT_EQ(gp3.FrameRates, (std::vector<std::string>{"Auto", "15", "14.958", "10", "20", "23.976"}));
  EXPECT_EQ(EntryOf(TFormatGroup::ThreeGP, 1).FrameRates,
            (std::vector<std::string>{"Auto", "25", "15", "14.958", "10", "20", "23.976"}));

  // The sixth AVI quality says 192 kbit/s audio but carries 128.
  const TQuality& good = avi.Qualities.at(6);
  EXPECT_EQ(good.Label, "6. Good Quality  Video:1200kbps /Audio:192kbps");
  EXPECT_EQ(good.BitRate.VideoRate, 1200);
  EXPECT_EQ(good.BitRate.AudioRate, 128);
  // This label has three spaces before "Video", where the sixth quality has two.
  EXPECT_EQ(avi.Qualities.at(8).Label, "8. High Quality   Video:2000kbps /Audio:192kbps");

  // WMV quality 2's label is pinned exactly, double space included.
  EXPECT_EQ(EntryOf(TFormatGroup::Wmv, 0).Qualities.at(2).Label,
            "2. Lower Quality  Video:256kbps /Audio:64kbps");
  // SVCD pictures are 480 wide: 480x576 for PAL, 480x480 for NTSC.
  EXPECT_EQ(EntryOf(TFormatGroup::Mpeg, 5).FrameSizes,
            (std::vector<std::string>{"480x576", "480x480"}));
}

// Every numbered quality says what it gives, in kbit/s as the user reads it,
// whatever unit the entry keeps its rates in (3GP: bit/s, MP3: audio only).
TEST(FormatCatalogue, EveryQualityNamesItsBitRates) {
  // Each group is checked in the unit it stores. 3GP rates are kept in bit/s but shown in kbit/s,
  // so 32000 must appear as "32kbps". MP3 labels name only the audio rate, after a space.
  for (const TTip* tip : profiles::AllProfiles()) {
    const bool bitsPerSecond = tip->Group == TFormatGroup::ThreeGP;
    const bool audioOnly = tip->Group == TFormatGroup::Mp3;
    for (const TQuality& quality : tip->Qualities) {
      if (quality.Label == "Auto") continue;
      SCOPED_TRACE(tip->Name + ": " + quality.Label);
      // For bit/s rates the thousands give the whole part and the remainder a three-digit fraction
      // with its trailing zeros cut. For example, 4750 gives "4", then 1000+750 = "1750", then
      // "750", then "75", so "4.75kbps". 7400 gives "7.4kbps" and 8000 gives "8kbps". Adding 1000
      // pads a small remainder: 50 becomes "1050", then "050", then "05".
      const auto kbps = [&](int Rate) {
        if (!bitsPerSecond) return std::to_string(Rate) + "kbps";
        std::string text = std::to_string(Rate / 1000);
        if (Rate % 1000) {
          std::string fraction = std::to_string(1000 + Rate % 1000).substr(1);
          fraction.erase(fraction.find_last_not_of('0') + 1);
          text += "." + fraction;
        }
        return text + "kbps";
      };
      if (audioOnly) {
        EXPECT_NE(quality.Label.find(" " + kbps(quality.BitRate.AudioRate)), std::string::npos);
        continue;
      }
      EXPECT_NE(quality.Label.find("Video:" + kbps(quality.BitRate.VideoRate)), std::string::npos);
      // A carried audio rate of 128 under a label saying "Audio:192kbps" is let through. Every
      // other video quality must name the audio rate it actually carries.
      if (quality.BitRate.AudioRate != 128 || quality.Label.find("Audio:192kbps") == std::string::npos) {
        EXPECT_NE(quality.Label.find("Audio:" + kbps(quality.BitRate.AudioRate)), std::string::npos);
      }
    }
  }
}

// The list's Format column tells every entry apart, and the MPEG entries
// alone can go into an AVI container.
TEST(FormatCatalogue, ColumnNamesAndTheAviContainer) {
  // Every profile's column name must be shorter than 20 characters and unique. After sorting, any
  // duplicate sits next to its twin, and adjacent_find finds it.
  std::vector<std::string> names;
  for (const TTip* tip : profiles::AllProfiles()) {
    names.push_back(FormatColumnName(*tip));
    EXPECT_LT(names.back().size(), 20u) << names.back();
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(FormatColumnName(EntryOf(TFormatGroup::Avi, 1)), "AVI DivX");
  EXPECT_EQ(FormatColumnName(EntryOf(TFormatGroup::Avi, 2)), "AVI XviD");
  // The second argument is the TV type. The DVD entry appends it to its column name.
  EXPECT_EQ(FormatColumnName(EntryOf(TFormatGroup::Mpeg, 6), "NTSC"), "DVD NTSC");
  EXPECT_EQ(FormatColumnName(EntryOf(TFormatGroup::Avi, 0), "PAL"), "AVI");  // no TV type there

  // The expected names follow catalogue order. The VCD, SVCD and DVD entries of the MPEG group are
  // not among them.
  std::vector<std::string> withContainer;
  for (const TTip* tip : profiles::AllProfiles())
    if (TakesAviContainer(*tip)) withContainer.push_back(tip->Name);
  EXPECT_EQ(withContainer, (std::vector<std::string>{"mpeg1", "mpeg2", "m1v", "m2v"}));
}

TEST(FormatCatalogue, QualityListsMatchTheirEntries) {
  // The VCD list is the MPEG1 list without "Auto".
  const auto& m1 = EntryOf(TFormatGroup::Mpeg, 0).Qualities;
  const auto& vcd = EntryOf(TFormatGroup::Mpeg, 4).Qualities;
  ASSERT_EQ(vcd.size(), m1.size() - 1);
  for (size_t i = 0; i < vcd.size(); ++i) EXPECT_EQ(vcd[i].Label, m1[i + 1].Label);
  EXPECT_EQ(vcd.back().BitRate.VideoRate, 1152);

  // The DVD entry has six qualities, and the last carries 5000 for video.
  EXPECT_EQ(EntryOf(TFormatGroup::Mpeg, 6).Qualities.size(), 6u);
  EXPECT_EQ(EntryOf(TFormatGroup::Mpeg, 6).Qualities.at(5).BitRate.VideoRate, 5000);
  // The 3GP2 "Auto" quality also stores bit/s: 224000 video and 7400 audio.
  const TQuality& gpAuto = EntryOf(TFormatGroup::ThreeGP, 1).Qualities.at(0);
  EXPECT_EQ(gpAuto.BitRate.VideoRate, 224000);
  EXPECT_EQ(gpAuto.BitRate.AudioRate, 7400);
  const TQuality& mp3High = EntryOf(TFormatGroup::Mp3, 0).Qualities.back();
  EXPECT_EQ(mp3High.Label, "8. High Quality  320kbps");
  EXPECT_EQ(mp3High.BitRate.AudioRate, 320);
  // All five iPod entries share quality 5's video rate.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(EntryOf(TFormatGroup::IPod, i).Qualities.at(5).BitRate.VideoRate, 836);
}

// Each row gives the expected flags of one entry. V, A, T, R, S, F and H are compared below with
// VideoCodecEnabled, AudioCodecEnabled, TvTypeVisible, AspectVisible, FrameSizeEnabled,
// FrameRateEnabled and SampleRateEnabled, in that order.
TEST(FormatCatalogue, FlagsAndSampleRatePresets) {
  struct TCase {
    TFormatGroup Group;
    int Index;
    bool V, A, T, R, S, F, H;
    int Preset;
  };
  // Preset is the radio item the entry's preset Hz maps to. The last test shows 8000 as 1, 44100
  // as 6 and 48000 as 7, while 0 means no item. So the iPod H264 entry presets 44100, and the PS3
  // H264 entry presets 48000.
  const TCase cases[] = {
      {TFormatGroup::Avi, 0, true, true, false, false, true, true, true, 0},
      {TFormatGroup::Avi, 1, false, false, false, false, true, true, true, 0},
      {TFormatGroup::Mpeg, 2, true, false, false, true, true, true, true, 0},
      {TFormatGroup::Mpeg, 6, false, false, true, true, true, true, true, 0},
      {TFormatGroup::IPod, 2, false, false, false, true, true, true, true, 6},
      {TFormatGroup::Mp4, 2, false, false, false, true, true, true, false, 4},
      {TFormatGroup::Mp4, 5, false, false, false, true, true, true, false, 7},
      {TFormatGroup::ThreeGP, 0, true, true, false, true, true, true, false, 1},
      {TFormatGroup::ThreeGP, 1, true, true, false, true, true, true, true, 3},
      {TFormatGroup::Mp3, 0, false, true, false, false, false, false, true, 0},
  };
  for (const TCase& c : cases) {
    const TTip& tip = EntryOf(c.Group, c.Index);
    SCOPED_TRACE(tip.Description);
    EXPECT_EQ(tip.VideoCodecEnabled, c.V);
    EXPECT_EQ(tip.AudioCodecEnabled, c.A);
    EXPECT_EQ(tip.TvTypeVisible, c.T);
    EXPECT_EQ(tip.AspectVisible, c.R);
    EXPECT_EQ(tip.FrameSizeEnabled, c.S);
    EXPECT_EQ(tip.FrameRateEnabled, c.F);
    EXPECT_EQ(tip.SampleRateEnabled, c.H);
    EXPECT_EQ(SampleRateItemOf(tip.SampleRatePresetHz), c.Preset);
  }
}

// Every entry of every group must have non-empty codec, frame size, frame rate and quality lists.
// Each codec choice must turn into an item with both an encoder name and a display text.
TEST(FormatCatalogue, EveryCodecStringCarriesANameAndALabel) {
  for (const TFormatButtonInfo& button : FormatButtons())
    for (const TTip& tip : FormatGroupEntries(button.Group)) {
      // Looping over the two lists' addresses lets one body check video and audio codecs alike.
      for (const auto* list : {&tip.VideoCodecs, &tip.AudioCodecs}) {
        ASSERT_FALSE(list->empty()) << tip.Description;
        for (const profiles::TCodecChoice& codec : *list) {
          const TCodecItem item = CodecItem(codec);
          EXPECT_FALSE(item.Codec.Name.empty()) << codec.Label;
          EXPECT_FALSE(item.Text.empty()) << codec.Name;
        }
      }
      EXPECT_FALSE(tip.FrameSizes.empty()) << tip.Description;
      EXPECT_FALSE(tip.FrameRates.empty()) << tip.Description;
      EXPECT_FALSE(tip.Qualities.empty()) << tip.Description;
    }
  // The encoder names are the catalogue's, whatever the engine substitutes.
  EXPECT_EQ(EntryOf(TFormatGroup::ThreeGP, 0).AudioCodecs.at(0).Name, "libopencore_amrnb");
  EXPECT_EQ(EntryOf(TFormatGroup::ThreeGP, 0).AudioCodecs.at(0).Label, "AMR NB");
  // AVI's fourth audio choice keeps libfaac as its name, even where that encoder is absent.
  EXPECT_EQ(EntryOf(TFormatGroup::Avi, 0).AudioCodecs.at(3).Name, "libfaac");
}

// CodecItem shows the choice's label but carries its encoder. So the DivX item runs mpeg4, and
// "H264" runs libx264.
TEST(FormatCatalogue, CodecItemsShowTheLabelAndCarryTheCodec) {
  const TCodecItem divx = CodecItem(EntryOf(TFormatGroup::Avi, 0).VideoCodecs.at(1));
  EXPECT_EQ(divx.Text, "DivX");
  EXPECT_EQ(divx.Codec.Name, "mpeg4");
  const TCodecItem h264 = CodecItem(EntryOf(TFormatGroup::Mov, 0).VideoCodecs.at(4));
  EXPECT_EQ(h264.Text, "H264");
  EXPECT_EQ(h264.Codec.Name, "libx264");
}

// Item 0 answers both a zero rate and any rate not on the list, so it doubles as "no preset".
TEST(FormatCatalogue, SampleRatePresetsNameARadioItem) {
  EXPECT_EQ(SampleRateItemOf(8000), 1);
  EXPECT_EQ(SampleRateItemOf(44100), 6);
  EXPECT_EQ(SampleRateItemOf(48000), 7);
  EXPECT_EQ(SampleRateItemOf(0), 0);
  EXPECT_EQ(SampleRateItemOf(12345), 0);
}

// Button names match in any letter case. An unknown or empty name gives an empty optional rather
// than a default group.
TEST(FormatCatalogue, FindsButtonsByNameWithoutCase) {
  EXPECT_EQ(FindFormatButton("bIPod"), TFormatGroup::IPod);
  EXPECT_EQ(FindFormatButton("bipod"), TFormatGroup::IPod);
  EXPECT_EQ(FindFormatButton("B3GP"), TFormatGroup::ThreeGP);
  EXPECT_EQ(FindFormatButton("bmp3"), TFormatGroup::Mp3);
  EXPECT_EQ(FindFormatButton("bmp4"), TFormatGroup::Mp4);
  EXPECT_FALSE(FindFormatButton("bFlash").has_value());
  EXPECT_FALSE(FindFormatButton("").has_value());
  // The caption is compared with its padding spaces kept.
  EXPECT_EQ(FormatButton(TFormatGroup::Avi).Caption, "       To AVI        ");
}

}  // namespace
}  // namespace trevalo::model
