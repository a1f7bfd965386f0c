/*
 * Checks how the options dialog's state and a probed source become the engine's input and output
 * options, including how the output file name is chosen. Clip builds one fixed source, and
 * DialogFor presses a format button and then picks an entry in that group. Most tests change
 * controls on such a state before calling TranslateOutputOptions or TranslateInputOptions. The
 * table-driven test runs every catalogue entry twice, once as chosen and once with quality item 1.
 * Tests that look at existing files work in a TTempFolder, so the name checks see only the files
 * they create.
 */
#include "ui/model/OptionTranslation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TempFolder.h"

namespace trevalo::model {
namespace {

using trevalo::test::TTempFolder;

// Clip gives rates in bit/s and a 24000/1001 frame rate, the value "Auto" is expected to pass on.
// Its base name "clip" is what every expected output name starts with.
TProbedSource Clip(const std::string& FileName = "/media/in/clip.flv") {
  TProbedSource source;
  source.FileName = FileName;
  source.VideoBitRate = 800000;
  source.AudioBitRate = 96000;
  source.HasVideo = source.HasAudio = true;
  source.Width = 320;
  source.Height = 240;
  source.FrameRateNum = 24000;
  source.FrameRateDen = 1001;
  return source;
}

// Entry is a position in the pressed group's entry list, counted as FormatGroupEntries lists it.
TOptionsDialogState DialogFor(TFormatGroup Group, int Entry) {
  TOptionsDialogState dialog;
  dialog.PressFormatButton(Group);
  dialog.SelectFormat(Entry);
  return dialog;
}

// The expected translation of every catalogue entry as the dialog leaves it
// after the entry is chosen, and with quality item 1 instead.
struct TEntryCase {
  TFormatGroup Group;
  int Entry;
  // FinalExt includes any suffix that goes before the extension, such as "_vcd", because the
  // expected file name is the base name followed directly by this text.
  const char* FinalExt;
  const char* FileFormat;
  const char* VideoCodec;
  const char* AudioCodec;
  const char* VideoTag;
  const char* VideoPreset;
  // -1 is expected where the translation sets no sample rate or channel count.
  int SampleRate;
  int Channels;
  const char* FrameSize;
  const char* FrameRate;
  // Target is 0 for every entry that is not a disc. A non-zero target also expects the PAL norm in
  // the check below.
  int Target;
  // Default rates are expected with the quality the entry leaves selected. Most of these are
  // Clip's own 800000 and 96000.
  int DefaultVideo, DefaultAudio;
  // Numbered rates are quality item 1's rates in bit/s. AVI's 384000 is the label's 384 kbit/s
  // times 1000, while 3GP's 8000 is already stored in bit/s and passes as is.
  int NumberedVideo, NumberedAudio;
};

constexpr const char* kX264 = "libx264-default";
// "Auto" keeps the source's rate (Clip() is a 23.976 fps film at 320x240)
// where the device plays it.
constexpr const char* kSourceRate = "24000/1001";
// Rows follow catalogue order, one per entry, and the first test checks the count. Example: AVI 0
// expects ".avi", no container name, mpeg4 video, Clip's rates by default and 384000/64000 with
// quality 1.
const TEntryCase kEntryCases[] = {
    {TFormatGroup::Avi, 0, ".avi", "", "mpeg4", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 384000, 64000},
    {TFormatGroup::Avi, 1, ".avi", "", "mpeg4", "libmp3lame", "DIVX", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 384000, 64000},
    {TFormatGroup::Avi, 2, ".avi", "", "libxvid", "libmp3lame", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 384000, 64000},
    {TFormatGroup::Mpeg, 0, ".mpeg", "mpeg", "mpeg1video", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 512000, 96000},
    {TFormatGroup::Mpeg, 1, ".mpeg", "mpeg", "mpeg2video", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 800000, 96000},
    {TFormatGroup::Mpeg, 2, ".m1v", "", "", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 512000, 96000},
    {TFormatGroup::Mpeg, 3, ".m2v", "", "", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 800000, 96000},
    // The VCD target's constant video and audio rates stand: no quality's rate is passed on.
    {TFormatGroup::Mpeg, 4, "_vcd.mpg", "", "mpeg1video", "mp2", "", "", 44100, -1, "352x288", "25", 1, -1, -1, -1, -1},
    {TFormatGroup::Mpeg, 5, "_svcd.mpg", "", "mpeg2video", "mp2", "", "", 44100, -1, "480x576", "25", 2, 2500000, 224000, 1200000, 192000},
    {TFormatGroup::Mpeg, 6, "_dvd.mpg", "", "mpeg2video", "ac3", "", "", 48000, -1, "720x576", "25", 3, 5000000, 224000, 1200000, 112000},
    {TFormatGroup::Wmv, 0, ".wmv", "", "wmv2", "wmav2", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 192000, 64000},
    {TFormatGroup::Mov, 0, ".mov", "", "", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 384000, 64000},
    {TFormatGroup::IPod, 0, ".mp4", "ipod", "mpeg4", "libfaac", "", "", 44100, -1, "", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::IPod, 1, ".mp4", "ipod", "mpeg4", "libfaac", "", "", 44100, -1, "640x480", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::IPod, 2, ".mp4", "ipod", "libx264", "libfaac", "", "libx264-ipod640", 44100, -1, "", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::IPod, 3, ".mp4", "ipod", "mpeg4", "libfaac", "", "", 44100, -1, "", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::IPod, 4, ".mp4", "ipod", "mpeg4", "libfaac", "", "", 44100, -1, "", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::Mp4, 0, ".mp4", "", "mpeg4", "", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 384000, 64000},
    {TFormatGroup::Mp4, 1, ".mp4", "ipod", "mpeg4", "libfaac", "", "", 44100, -1, "", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::Mp4, 2, "_psp.mp4", "psp", "mpeg4", "libfaac", "", "", 24000, -1, "", "30000/1001", 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::Mp4, 3, "_psp.mp4", "psp", "libx264", "libfaac", "", "libx264-main", 48000, -1, "", "30000/1001", 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::Mp4, 4, "_ps3.mp4", "psp", "mpeg4", "libfaac", "", "", 44100, -1, "640x480", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::Mp4, 5, "_ps3.mp4", "psp", "libx264", "libfaac", "", kX264, 48000, -1, "640x480", kSourceRate, 0, 800000, 96000, 325000, 128000},
    {TFormatGroup::ThreeGP, 0, ".3gp", "", "h263", "libopencore_amrnb", "", "", 8000, 1, "128x96", "15000/1001", 0, 64000, 7400, 8000, 4750},
    // "Auto" follows the source's rate, less for a picture of a sixth of its pixels.
    {TFormatGroup::ThreeGP, 1, ".3g2", "", "mpeg4", "libfaac", "", "", 22050, -1, "128x96", kSourceRate, 0, 202386, 7400, 8000, 4750},
    {TFormatGroup::Mp3, 0, ".mp3", "", "", "libmp3lame", "", "", -1, -1, "", kSourceRate, 0, 800000, 96000, 8000000, 32000},
};

// Comparing the table's size with the catalogue's entry count makes a newly added entry without a
// row fail.
TEST(OptionTranslation, EveryCatalogueEntryTranslates) {
  TTempFolder out;
  size_t entries = 0;
  for (const TFormatButtonInfo& button : FormatButtons())
    entries += FormatGroupEntries(button.Group).size();
  ASSERT_EQ(std::size(kEntryCases), entries);

  for (const TEntryCase& c : kEntryCases) {
    // false keeps the quality the entry selects. true picks quality item 1 instead.
    for (const bool numbered : {false, true}) {
      TOptionsDialogState dialog = DialogFor(c.Group, c.Entry);
      if (numbered) dialog.Quality.Select(1);
      SCOPED_TRACE(dialog.SelectedEntry()->Description + (numbered ? " / quality 1" : ""));
      const TProbedSource source = Clip();
      const TOutputOptions o = TranslateOutputOptions(dialog, source, out.Path());
      EXPECT_EQ(o.FileExt, c.FinalExt);
      // The expected name is the folder text followed directly by "clip" and FinalExt, with no
      // separator added.
      EXPECT_EQ(o.FileName, out.Path() + "clip" + c.FinalExt);
      EXPECT_EQ(o.FileFormat, c.FileFormat);
      EXPECT_EQ(o.VideoCodec, c.VideoCodec);
      EXPECT_EQ(o.AudioCodec, c.AudioCodec);
      EXPECT_EQ(o.VideoTag, c.VideoTag);
      EXPECT_EQ(o.VideoPreset, c.VideoPreset);
      EXPECT_EQ(o.AudioSampleRate, c.SampleRate);
      EXPECT_EQ(o.AudioChannels, c.Channels);
      EXPECT_EQ(o.FrameSize, c.FrameSize);
      EXPECT_EQ(o.FrameRate, c.FrameRate);
      EXPECT_EQ(static_cast<int>(o.Target), c.Target);  // 1 VCD, 2 SVCD, 3 DVD
      // Only disc targets expect a target norm. With no TV type clicked it is PAL, the same as the
      // default norm.
      EXPECT_EQ(o.TargetNorm, c.Target ? TTvNorm::Pal : TTvNorm::Auto);
      EXPECT_EQ(o.DefaultNorm, TTvNorm::Pal);
      EXPECT_EQ(o.VideoBitrate, numbered ? c.NumberedVideo : c.DefaultVideo);
      EXPECT_EQ(o.AudioBitrate, numbered ? c.NumberedAudio : c.DefaultAudio);
      EXPECT_EQ(o.FrameAspectRatio, "");
      EXPECT_EQ(o.AudioVolume, -1);
      EXPECT_TRUE(o.DisableSubtitle);
      EXPECT_EQ(o.Info.Timestamp, 0.0);

      const TInputOptions in = TranslateInputOptions(dialog, source);
      EXPECT_EQ(in.FileName, source.FileName);
      EXPECT_EQ(in.FileFormat, "");
      // Only MP3 asks the engine to drop video while reading, through "vn=1". No entry sets a
      // start time.
      EXPECT_EQ(in.ExtOptions, c.Group == TFormatGroup::Mp3 ? "vn=1" : "");
      EXPECT_EQ(in.StartTime, kNoTimestamp);
    }
  }
}

// Codec combos are driven by index. The strings noted beside each call are the choices'
// encoder|label texts.
TEST(OptionTranslation, CodecChoicesAndTheirSpecialNames) {
  TOptionsDialogState avi = DialogFor(TFormatGroup::Avi, 0);
  avi.VideoCodec.Select(1);  // "mpeg4|DivX"
  avi.AudioCodec.Select(2);  // "ac3|AC3"
  TOutputOptions o = TranslateOutputOptions(avi, Clip(), "/out/");
  EXPECT_EQ(o.VideoCodec, "mpeg4");
  // The DivX choice keeps the mpeg4 encoder and adds the DIVX tag.
  EXPECT_EQ(o.VideoTag, "DIVX");
  EXPECT_EQ(o.AudioCodec, "ac3");

  TOptionsDialogState mp4 = DialogFor(TFormatGroup::Mp4, 0);
  mp4.VideoCodec.Select(2);  // "libxvid|XviD"
  EXPECT_EQ(TranslateOutputOptions(mp4, Clip(), "/out/").VideoCodec, "libxvid");

  // Every H264 choice gets the default x264 preset, not only the devices'.
  TOptionsDialogState mov = DialogFor(TFormatGroup::Mov, 0);
  mov.VideoCodec.Select(4);  // "libx264|H264"
  o = TranslateOutputOptions(mov, Clip(), "/out/");
  EXPECT_EQ(o.VideoCodec, "libx264");
  EXPECT_EQ(o.VideoPreset, "libx264-default");

  // WMV always writes the version 2 codecs, whatever the combos say.
  TOptionsDialogState wmv = DialogFor(TFormatGroup::Wmv, 0);
  // Index 2 is picked only to move the combos away from the default. The written codecs stay wmv2
  // and wmav2.
  wmv.VideoCodec.Select(2);
  wmv.AudioCodec.Select(2);
  o = TranslateOutputOptions(wmv, Clip(), "/out/");
  EXPECT_EQ(o.VideoCodec, "wmv2");
  EXPECT_EQ(o.AudioCodec, "wmav2");
}

// In the MPEG group the listed rates are cut to their whole part, so 23.976 gives "23".
TEST(OptionTranslation, MpegEntriesUseIntegralRatesTheirOwnCodecAndTheContainerChoice) {
  const std::pair<int, const char*> rates[] = {
      {1, "23"}, {2, "24"}, {3, "25"}, {4, "29"}, {5, "30"}};  // of "Auto", "23.976", …
  for (const auto& [item, expected] : rates) {
    TOptionsDialogState dialog = DialogFor(TFormatGroup::Mpeg, 0);
    dialog.FrameRate.Select(item);
    EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), "/out/").FrameRate, expected);
  }
  // Outside the MPEG group the rates stay as listed.
  TOptionsDialogState mov = DialogFor(TFormatGroup::Mov, 0);
  // MOV's item 4 passes "14.985" through unchanged.
  mov.FrameRate.Select(4);
  EXPECT_EQ(TranslateOutputOptions(mov, Clip(), "/out/").FrameRate, "14.985");

  TOptionsDialogState mpeg1 = DialogFor(TFormatGroup::Mpeg, 0);
  mpeg1.VideoCodec.Select(0);  // "Auto" still gives the entry's codec
  // The AVI container changes only the format name. The file keeps the entry's ".mpeg" extension,
  // and "Auto" video still gives mpeg1video.
  mpeg1.UseAviContainer = true;
  TOutputOptions o = TranslateOutputOptions(mpeg1, Clip(), "/out/");
  EXPECT_EQ(o.FileFormat, "avi");
  EXPECT_EQ(o.VideoCodec, "mpeg1video");
  EXPECT_EQ(o.FileName, "/out/clip.mpeg");

  // The m2v entry writes no format name on its own, but still takes the AVI container when asked.
  TOptionsDialogState m2v = DialogFor(TFormatGroup::Mpeg, 3);
  m2v.UseAviContainer = true;
  EXPECT_EQ(TranslateOutputOptions(m2v, Clip(), "/out/").FileFormat, "avi");
}

// 3GP forces 8000 Hz mono audio, whatever sample rate and channels the user picked. Quality 4's
// raw bit/s rates, 32000 and 6700, are used as they are.
TEST(OptionTranslation, ThreeGpForcesItsAudioTakesRatesRawAndHonoursTheSize) {
  TOptionsDialogState dialog = DialogFor(TFormatGroup::ThreeGP, 0);
  dialog.VideoCodec.Select(1);  // MPEG-4
  dialog.FrameSize.Select(2);   // "352x288"
  dialog.SampleRate.Select(7);  // 48000
  dialog.Channels.Select(2);
  dialog.SetVideoBitRateChecked(true);  // the raw quality values still win
  dialog.Quality.Select(4);
  TOutputOptions o = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_EQ(o.FrameSize, "352x288");
  EXPECT_EQ(o.AudioSampleRate, 8000);
  EXPECT_EQ(o.AudioChannels, 1);
  EXPECT_EQ(o.VideoBitrate, 32000);
  EXPECT_EQ(o.AudioBitrate, 6700);
  // CIF at 32 kbit/s is MPEG-4 Simple profile level 2, and says so.
  EXPECT_EQ(o.ExtOptions, "level=2");
  EXPECT_TRUE(o.Warnings.empty());

  // The 3GP muxer always signals H.263 level 10 (QCIF, 64 kbit/s): CIF is
  // fitted down to QCIF, with a warning that names the limit.
  dialog.VideoCodec.Select(0);
  o = TranslateOutputOptions(dialog, Clip(), "/out/");
  // The asked 352x288 is fitted down to 176x144. The warning names both the allowed sizes and the
  // asked size.
  EXPECT_EQ(o.FrameSize, "176x144");
  ASSERT_EQ(o.Warnings.size(), 1u);
  EXPECT_NE(o.Warnings[0].find("H.263 Baseline at 128x96 or 176x144"), std::string::npos) << o.Warnings[0];
  EXPECT_NE(o.Warnings[0].find("352x288"), std::string::npos) << o.Warnings[0];
}

TEST(OptionTranslation, Mp3ReadsNoVideoAndUsesItsAudioQuality) {
  TOptionsDialogState dialog = DialogFor(TFormatGroup::Mp3, 0);
  dialog.Quality.Select(4);
  // The label's 96 kbit/s must come out as 96000 bit/s.
  ASSERT_EQ(dialog.QualityText(), "4. Normal Quality  96kbps");
  EXPECT_EQ(TranslateInputOptions(dialog, Clip()).ExtOptions, "vn=1");
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), "/out/").AudioBitrate, 96000);
}

TEST(OptionTranslation, VcdWithNtscTargetsTheDiscNorm) {
  TOptionsDialogState dialog = DialogFor(TFormatGroup::Mpeg, 4);
  // TV type item 1 is NTSC. The target norm follows it, while the default norm stays PAL, and the
  // frame size and rate switch to 352x240 and "29".
  dialog.ClickTvType(1);
  const TOutputOptions o = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_EQ(o.Target, TTarget::Vcd);
  EXPECT_EQ(o.TargetNorm, TTvNorm::Ntsc);
  EXPECT_EQ(o.DefaultNorm, TTvNorm::Pal);
  EXPECT_EQ(o.FrameSize, "352x240");
  EXPECT_EQ(o.FrameRate, "29");
  EXPECT_EQ(o.FileName, "/out/clip_vcd.mpg");
  // The disc fixes its sound: the quality's rate is not passed on to be
  // refused, only one the user asked for.
  EXPECT_LE(o.AudioBitrate, 0);
  // Once the audio bar is checked, its position of 128 is sent as 128000 bit/s.
  dialog.SetAudioBitRateChecked(true);
  dialog.SetAudioBitRatePosition(128);
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), "/out/").AudioBitrate, 128000);
}

// Quality 5 gives 128000 audio, but the checked video bar at 750 overrides its video rate with
// 750000. The volume position is passed unscaled, sample-rate item 6 is 44100, and aspect items 1
// and 2 are "4:3" and "16:9".
TEST(OptionTranslation, AdvancedOptions) {
  TOptionsDialogState dialog = DialogFor(TFormatGroup::Avi, 0);
  dialog.Quality.Select(5);
  dialog.SetVideoBitRateChecked(true);
  dialog.SetVideoBitRatePosition(750);
  dialog.SetAdjustVolume(true);
  dialog.SetVolumePosition(300);
  dialog.SampleRate.Select(6);
  dialog.Channels.Select(2);
  dialog.AspectRatio.Select(2);
  dialog.FrameSize.Select(20);  // "640x480"
  const TOutputOptions o = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_EQ(o.VideoBitrate, 750000);  // the bar wins over the quality
  EXPECT_EQ(o.AudioBitrate, 128000);  // the quality's audio rate
  EXPECT_EQ(o.AudioVolume, 300);
  EXPECT_EQ(o.AudioSampleRate, 44100);
  EXPECT_EQ(o.AudioChannels, 2);
  EXPECT_EQ(o.FrameAspectRatio, "16:9");
  EXPECT_EQ(o.FrameSize, "640x480");

  dialog.AspectRatio.Select(1);
  // Checking the audio bar without moving it replaces the quality's 128000 with the bar's current
  // 64000.
  dialog.SetAudioBitRateChecked(true);
  const TOutputOptions o2 = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_EQ(o2.FrameAspectRatio, "4:3");
  EXPECT_EQ(o2.AudioBitrate, 64000);

  // The expert's engine options reach the engine and win over the typed
  // values they name, as the console's do; they stay with the row.
  dialog.EngineOptions = "r=12\nb=300k";
  const TOutputOptions o3 = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_NE(o3.ExtOptions.find("r=12\nb=300k"), std::string::npos) << o3.ExtOptions;
  EXPECT_EQ(o3.FrameRate, "");
  EXPECT_EQ(o3.VideoBitrate, -1);
  TOutFileData stored;
  // A round trip through TOutFileData must keep the engine options, newline included.
  dialog.StoreChoices(stored);
  TOptionsDialogState restored;
  restored.RestoreChoices(stored);
  EXPECT_EQ(restored.EngineOptions, "r=12\nb=300k");
}

TEST(OptionTranslation, TheDialogNamesTheEncoderReallyUsed) {
  // Libraries without libfaac and libxvid, with aac.
  const TEncoderLookup lookup = [](const std::string& Name) -> std::string {
    if (Name == "libfaac") return "aac";
    if (Name == "libxvid") return "";
    return Name;
  };
  TOptionsDialogState dialog = DialogFor(TFormatGroup::Avi, 0);
  // No note appears while both encoders are available.
  EXPECT_EQ(EncoderNote(dialog, lookup), "");  // "Auto" and "Auto"
  dialog.AudioCodec.Select(3);                  // "AAC", libfaac
  EXPECT_EQ(EncoderNote(dialog, lookup), "Audio: AAC is coded with aac; libfaac is not in this FFmpeg.");
  dialog.VideoCodec.Select(2);                  // "XviD", libxvid
  EXPECT_EQ(EncoderNote(dialog, lookup),
            "Video: XviD cannot be coded; libxvid is not in this FFmpeg. "
            "Audio: AAC is coded with aac; libfaac is not in this FFmpeg.");
  dialog.VideoCodec.Select(1);
  dialog.AudioCodec.Select(1);
  EXPECT_EQ(EncoderNote(dialog, lookup), "");
  EXPECT_EQ(DialogNote(dialog, lookup), "");

  // The VCD's qualities all write the same file, and the dialog says so.
  TOptionsDialogState vcd = DialogFor(TFormatGroup::Mpeg, 4);
  EXPECT_EQ(DialogNote(vcd, lookup),
            "A VCD's video is always 1150 kbit/s and its sound 224 kbit/s: every quality writes the same file.");
  // DialogNote stays empty for SVCD, whose qualities write different files.
  EXPECT_EQ(DialogNote(DialogFor(TFormatGroup::Mpeg, 5), lookup), "");  // SVCD's qualities differ
}

// Text that does not parse falls back rather than failing. A volume of "loud" gives -1, an empty
// video bar 200000, "12k" audio 64000, and the replaced sample-rate item 22050.
TEST(OptionTranslation, NonNumericEditTextsFallBack) {
  TOptionsDialogState dialog = DialogFor(TFormatGroup::Avi, 0);
  dialog.SetAdjustVolume(true);
  dialog.SetVideoBitRateChecked(true);
  dialog.SetAudioBitRateChecked(true);
  dialog.Volume.EditText = "loud";
  dialog.VideoBitRate.EditText = "";
  dialog.AudioBitRate.EditText = "12k";
  dialog.SampleRate.Items[3] = "many";
  dialog.SampleRate.Select(3);
  const TOutputOptions o = TranslateOutputOptions(dialog, Clip(), "/out/");
  EXPECT_EQ(o.AudioVolume, -1);
  EXPECT_EQ(o.VideoBitrate, 200000);
  EXPECT_EQ(o.AudioBitrate, 64000);
  EXPECT_EQ(o.AudioSampleRate, 22050);

  // A huge number does not overflow the record's 32-bit field.
  dialog.VideoBitRate.EditText = "99999999";
  // 99999999 kbit/s times 1000 is 99,999,999,000 bit/s, well past 2^31-1, so the value is clamped
  // to 2147483647.
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), "/out/").VideoBitrate, 2147483647);
}

// Where the probe found no stream, its rate is -1, and "Auto" passes -1 through rather than a
// guessed rate.
TEST(OptionTranslation, SourceWithoutStreamsGivesUnknownAutoRates) {
  TProbedSource audioOnly = Clip();
  audioOnly.VideoBitRate = -1;
  audioOnly.HasVideo = false;
  TProbedSource silent = Clip();
  silent.AudioBitRate = -1;
  silent.HasAudio = false;
  const TOptionsDialogState dialog = DialogFor(TFormatGroup::Avi, 0);
  EXPECT_EQ(TranslateOutputOptions(dialog, audioOnly, "/out/").VideoBitrate, -1);
  EXPECT_EQ(TranslateOutputOptions(dialog, silent, "/out/").AudioBitrate, -1);
}

TEST(OptionTranslation, TheProgramsCopySettingDecidesWhetherFittingStreamsAreCopied) {
  // H.264 and AAC as Flash recorders write them: both fit the MOV entry.
  TProbedSource source = Clip();
  // One stream of each kind is probed, so each has a single stream to copy.
  source.VideoStreams = source.AudioStreams = 1;
  source.VideoCodec = "h264";
  source.VideoProfile = 100;
  source.VideoLevel = 40;
  source.AudioCodec = "aac";
  source.AudioProfile = 1;
  source.AudioSampleRate = 48000;
  source.AudioChannels = 2;
  const TOptionsDialogState dialog = DialogFor(TFormatGroup::Mov, 0);
  // The fourth argument is the program's copy setting. With it off, neither stream is copied even
  // though both fit the entry.
  const TOutputOptions on = TranslateOutputOptions(dialog, source, "/out/", true);
  EXPECT_TRUE(on.CopyVideo);
  EXPECT_TRUE(on.CopyAudio);
  const TOutputOptions off = TranslateOutputOptions(dialog, source, "/out/", false);
  EXPECT_FALSE(off.CopyVideo);
  EXPECT_FALSE(off.CopyAudio);
  // Copying is what a caller gets without saying.
  EXPECT_TRUE(TranslateOutputOptions(dialog, source, "/out/").CopyVideo);
}

// A taken name gets "_(n)" before the extension, with n counting up from 1 until a free name is
// found.
TEST(OptionTranslation, OutputNamesAvoidExistingFiles) {
  TTempFolder out;
  const TOptionsDialogState dialog = DialogFor(TFormatGroup::Avi, 0);
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), out.Path()).FileName, out.Path() + "clip.avi");
  out.Touch("clip.avi");
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), out.Path()).FileName,
            out.Path() + "clip_(1).avi");
  out.Touch("clip_(1).avi");
  EXPECT_EQ(TranslateOutputOptions(dialog, Clip(), out.Path()).FileName,
            out.Path() + "clip_(2).avi");
  // Another extension is a different name.
  EXPECT_EQ(TranslateOutputOptions(DialogFor(TFormatGroup::Mpeg, 1), Clip(), out.Path()).FileName,
            out.Path() + "clip.mpeg");
  // The direct MakeOutputFileName call with true gives the same free name as the translation did.
  EXPECT_EQ(MakeOutputFileName("/in/clip.flv", out.Path(), ".avi", true), out.Path() + "clip.avi");
}

TEST(OptionTranslation, OutputNameKeepsAllButTheLastExtension) {
  const TOptionsDialogState avi = DialogFor(TFormatGroup::Avi, 0);
  EXPECT_EQ(TranslateOutputOptions(avi, Clip("/in/clip.part1.flv"), "/out/").FileName,
            "/out/clip.part1.avi");
  EXPECT_EQ(TranslateOutputOptions(avi, Clip("/in/noext"), "/out/").FileName, "/out/noext.avi");
  // The PSP and DVD suffixes go between the base name and the extension.
  EXPECT_EQ(TranslateOutputOptions(DialogFor(TFormatGroup::Mp4, 3), Clip(), "/out/").FileName,
            "/out/clip_psp.mp4");
  EXPECT_EQ(TranslateOutputOptions(DialogFor(TFormatGroup::Mpeg, 6), Clip(), "/out/").FileName,
            "/out/clip_dvd.mpg");
}

// Only the file-name part is cut, at its last dot. A dot in the folder, as in "/in.d", is ignored.
// "/in/.flv" leaves an empty base name, "clip." loses only its dot, and "..flv" keeps one dot
// before ".avi".
TEST(OptionTranslation, OutputBaseNameIsTheFileNameCutAtItsLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"/in/clip.flv", "/out/clip.avi"},
      {"/in/clip.part1.flv", "/out/clip.part1.avi"},
      {"/in/v1.0.final.flv", "/out/v1.0.final.avi"},
      {"/in/noext", "/out/noext.avi"},
      {"/in.d/noext", "/out/noext.avi"},
      {"/in/.flv", "/out/.avi"},
      {"/in/clip.", "/out/clip.avi"},
      {"/in/..flv", "/out/..avi"},
  };
  for (const auto& [source, expected] : cases)
    EXPECT_EQ(MakeOutputFileName(source, "/out/", ".avi", true), expected) << source;
}

// With an empty output folder, the file goes into the source's own folder, and the free-name
// search runs there too.
TEST(OptionTranslation, EmptyOutputFolderWritesBesideTheSource) {
  TTempFolder in;
  const std::string source = in.Touch("clip.flv");
  const TOptionsDialogState avi = DialogFor(TFormatGroup::Avi, 0);
  EXPECT_EQ(TranslateOutputOptions(avi, Clip(source), "").FileName, in.Path() + "clip.avi");
  in.Touch("clip.avi");
  EXPECT_EQ(TranslateOutputOptions(avi, Clip(source), "").FileName, in.Path() + "clip_(1).avi");
}

// FolderOf keeps the trailing separator. A name without any separator has an empty folder and is
// its own file name.
TEST(OptionTranslation, PathParts) {
  EXPECT_EQ(FolderOf("/a/b/c.flv"), "/a/b/");
  EXPECT_EQ(FileNameOnly("/a/b/c.flv"), "c.flv");
  EXPECT_EQ(FolderOf("c.flv"), "");
  EXPECT_EQ(FileNameOnly("c.flv"), "c.flv");
}

}  // namespace
}  // namespace trevalo::model
