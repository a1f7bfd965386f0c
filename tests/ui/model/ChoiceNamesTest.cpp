#include "ui/model/ChoiceNames.h"

#include <gtest/gtest.h>

#include "ui/model/FormatCatalogue.h"

namespace trevalo::model {
namespace {

// Every item of every list of every catalogue entry has a name of its own
// that leads back to it: two items under one name would restore as the wrong
// one, and an entry added tomorrow is covered the day it lands.
TEST(ChoiceNames, EveryItemOfTheCatalogueComesBackByItsName) {
  for (const TFormatButtonInfo& button : FormatButtons()) {
    const std::vector<TTip>& entries = FormatGroupEntries(button.Group);
    for (int entry = 0; entry < static_cast<int>(entries.size()); ++entry) {
      const TTip& tip = entries[static_cast<size_t>(entry)];
      SCOPED_TRACE(tip.Name);
      const std::pair<int TOutFileData::*, size_t> lists[] = {
          {&TOutFileData::QualityIndex, tip.Qualities.size()},
          {&TOutFileData::FrameSizeIndex, tip.FrameSizes.size()},
          {&TOutFileData::FrameRateIndex, tip.FrameRates.size()},
          {&TOutFileData::VideoCodecIndex, tip.VideoCodecs.size()},
          {&TOutFileData::AudioCodecIndex, tip.AudioCodecs.size()},
          {&TOutFileData::AspectIndex, AspectRatioItems().size()},
          {&TOutFileData::TvTypeIndex, TvTypeItems().size()},
          {&TOutFileData::SampleRateIndex, SampleRateItems().size()},
          {&TOutFileData::ChannelsIndex, ChannelItems().size()},
      };
      for (const auto& [field, count] : lists)
        for (int item = 0; item < static_cast<int>(count); ++item) {
          TOutFileData choices;
          choices.FormatButton = std::string(button.Name);
          choices.FormatIndex = entry;
          choices.*field = item;
          const TMapped<TChoiceNames> names = NamesOfChoices(choices);
          ASSERT_EQ(names.Problem, "") << item;
          EXPECT_EQ(names.Value.Format, tip.Name);
          const TMapped<TOutFileData> back = ChoicesOfNames(names.Value);
          ASSERT_EQ(back.Problem, "") << item;
          EXPECT_EQ(back.Value.FormatButton, button.Name);
          EXPECT_EQ(back.Value.FormatIndex, entry);
          EXPECT_EQ(back.Value.*field, item);
        }
    }
  }
}

TEST(ChoiceNames, NamesAreTheConsolesWords) {
  TOutFileData choices;
  choices.FormatButton = "bAvi";
  choices.FormatIndex = 0;  // avi: "Auto - Original" size, "Auto" codecs and quality
  choices.Volume = 256;
  const TChoiceNames names = NamesOfChoices(choices).Value;
  EXPECT_EQ(names.Format, "avi");
  EXPECT_EQ(names.Size, "auto");
  EXPECT_EQ(names.Rate, "auto");
  EXPECT_EQ(names.VideoCodec, "auto");
  EXPECT_EQ(names.Quality, "auto");
  EXPECT_EQ(names.Aspect, "auto");
  EXPECT_EQ(names.TvType, "pal");
  EXPECT_EQ(names.Volume, "256");
  EXPECT_EQ(names.VideoBitrate, "");  // not checked
  // Read back without regard to case, as a hand-edited list may write them.
  TChoiceNames typed = names;
  typed.Format = "AVI";
  typed.VideoCodec = "LibXvid";
  const TMapped<TOutFileData> back = ChoicesOfNames(typed);
  EXPECT_EQ(back.Problem, "");
  EXPECT_EQ(back.Value.VideoCodecIndex, 2);
  EXPECT_EQ(back.Value.VideoKbps, kNotChecked);
}

}  // namespace
}  // namespace trevalo::model
