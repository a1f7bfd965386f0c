/*
 * Checks how TranslateOutputOptions decides, for each stream, between copying the source's packets
 * and encoding them again, and how device profiles limit the sound they receive. Each case looks
 * up a named profile with FindProfile and turns it into user settings with DefaultChoice. A lambda
 * may then alter those settings or the probed source before the translation runs. The table test
 * expects a stream to be copied only when the target accepts its codec, profile, level and sound
 * parameters, and every related user choice is left automatic or equals the source's value. No
 * case shares anything with another, because each one rebuilds both inputs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "profiles/OutputProfiles.h"
#include "profiles/ProfileTranslation.h"

namespace trevalo::profiles {
namespace {

// A Flash video as recorders write it: H.264 High 4.0 at 640x480 and 29.97
// fps with AAC LC at 48 kHz stereo.
TProbedSource FlashSource() {
  // Every field that a copy decision reads is filled, so a case only needs to change the fields it
  // is about.
  TProbedSource source;
  source.FileName = "/in/clip.flv";
  source.HasVideo = source.HasAudio = true;
  source.VideoStreams = source.AudioStreams = 1;
  source.VideoCodec = "h264";
  source.VideoProfile = 100;
  source.VideoLevel = 40;
  source.Width = 640;
  source.Height = 480;
  // 30000/1001 is the 29.97 fps that the "source's own rate, chosen" case writes as text and
  // expects to match.
  source.FrameRateNum = 30000;
  source.FrameRateDen = 1001;
  source.VideoBitRate = 900000;
  source.AudioCodec = "aac";
  source.AudioProfile = 1;
  source.AudioSampleRate = 48000;
  source.AudioChannels = 2;
  source.AudioBitRate = 96000;
  source.Duration = 60000000;
  source.FileSize = 7500000;
  return source;
}

// One row holds the profile name to look up, the change to apply, and the expected CopyVideo and
// CopyAudio results.
struct TCase {
  const char* Name;
  const char* Profile;
  std::function<void(TProfileChoice&, TProbedSource&)> Change;
  bool Video, Audio;
};

TEST(StreamCopy, AStreamIsCopiedOnlyWhenTheTargetTakesItAndEveryChoiceIsAutoOrTheSources) {
  // This change leaves both the defaults and the Flash source as they are, for cases where the
  // profile alone decides.
  const auto none = [](TProfileChoice&, TProbedSource&) {};
  const std::vector<TCase> cases = {
      {"both fit the MOV entry", "mov", none, true, true},
      {"both fit the PS3's H.264 entry", "ps3-h264", none, true, true},
      {"MP4 takes MPEG-4 pictures only: the sound alone is copied", "mp4", none, false, true},
      {"the iPod plays Baseline H.264 and 44.1 kHz sound", "ipod-h264", none, false, false},
      {"44.1 kHz AAC fits the iPod's sound", "ipod-h264",
       [](TProfileChoice&, TProbedSource& S) { S.AudioSampleRate = 44100; }, false, true},
      {"the PS3's H.264 decoder stops at level 4.1", "ps3-h264",
       [](TProfileChoice&, TProbedSource& S) { S.VideoLevel = 42; }, false, true},
      {"the iPod plays stereo only", "ipod-h264",
       [](TProfileChoice&, TProbedSource& S) {
         // The rate moves to 44.1 kHz first so the iPod's rate limit is met, and the six channels
         // alone must refuse the sound copy.
         S.AudioSampleRate = 44100;
         S.AudioChannels = 6;
       },
       false, false},
      {"the iPod plays AAC up to 160 kbit/s", "ipod-h264",
       [](TProfileChoice&, TProbedSource& S) {
         // As above, 44.1 kHz clears the rate limit, so 256 kbit/s, which is above the iPod's 160
         // kbit/s, is the only reason the sound is not copied.
         S.AudioSampleRate = 44100;
         S.AudioBitRate = 256000;
       },
       false, false},
      {"the PS3 plays surround", "ps3-h264", [](TProfileChoice&, TProbedSource& S) { S.AudioChannels = 6; }, true,
       true},
      {"HE-AAC is not the devices' AAC", "ps3-h264",
       [](TProfileChoice&, TProbedSource& S) { S.AudioProfile = 4; }, true, false},
      {"a chosen size that is not the source's", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.FrameSize = "320x240"; }, false, true},
      {"the source's own size, chosen", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.FrameSize = "640x480"; }, true, true},
      {"a chosen rate that is not the source's", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.FrameRate = "25"; }, false, true},
      {"the source's own rate, chosen", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.FrameRate = "29.97"; }, true, true},
      {"a numbered quality", "mov", [](TProfileChoice& C, TProbedSource&) { C.QualityItem = 5; }, false, false},
      {"the source's own bit rates", "mov",
       [](TProfileChoice& C, TProbedSource&) {
         // 900 and 96 kbit/s equal the source's 900000 and 96000 bit/s, so naming them still lets
         // both streams be copied.
         C.VideoKbps = 900;
         C.AudioKbps = 96;
       },
       true, true},
      {"another video codec", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.VideoCodec = {"mpeg4", "MPEG4"}; }, false, true},
      {"the source's codec, chosen", "mov",
       [](TProfileChoice& C, TProbedSource&) { C.VideoCodec = {"libx264", "H264"}; }, true, true},
      {"a volume", "mov", [](TProfileChoice& C, TProbedSource&) { C.Volume = 300; }, true, false},
      {"normal volume", "mov", [](TProfileChoice& C, TProbedSource&) { C.Volume = 256; }, true, true},
      {"a sample rate", "mov", [](TProfileChoice& C, TProbedSource&) { C.SampleRateHz = 44100; }, true, false},
      {"mono", "mov", [](TProfileChoice& C, TProbedSource&) { C.Channels = 1; }, true, false},
      {"an aspect", "mov", [](TProfileChoice& C, TProbedSource&) { C.Aspect = TAspectChoice::Wide; }, false, true},
      {"engine option lines", "mov", [](TProfileChoice& C, TProbedSource&) { C.ExtOptions = "g=12"; }, false, false},
      {"the setting is off", "mov", [](TProfileChoice& C, TProbedSource&) { C.CopyStreams = false; }, false, false},
      {"two video streams", "mov", [](TProfileChoice&, TProbedSource& S) { S.VideoStreams = 2; }, false, true},
      {"an unknown codec", "mov", [](TProfileChoice&, TProbedSource& S) { S.VideoCodec.clear(); }, false, true},
      {"MP3 sound into an MP3 file", "mp3",
       [](TProfileChoice&, TProbedSource& S) {
         // Both the codec and the rate change in this case, and the sound is expected to be copied
         // while the pictures are not.
         S.AudioCodec = "mp3";
         S.AudioSampleRate = 44100;
       },
       false, true},
      {"MP3 sound into AVI beside encoded pictures", "avi",
       [](TProfileChoice&, TProbedSource& S) { S.AudioCodec = "mp3"; }, false, true},
      {"AAC where the format wants MP3", "avi-xvid", none, false, false},
      {"Sorenson pictures fit no entry", "mov", [](TProfileChoice&, TProbedSource& S) { S.VideoCodec = "flv1"; },
       false, true},
  };
  // Every case builds its own choice and source, so a change made by one row never leaks into the
  // next.
  for (const TCase& c : cases) {
    // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
    SCOPED_TRACE(c.Name);
    TProfileChoice choice = DefaultChoice(*FindProfile(c.Profile));
    TProbedSource source = FlashSource();
    c.Change(choice, source);
    // The translation reads the choice and the probed source, and the two copy flags are the only
    // outputs this test checks.
    const TOutputOptions out = TranslateOutputOptions(choice, source, "/o/");
    EXPECT_EQ(out.CopyVideo, c.Video);
    EXPECT_EQ(out.CopyAudio, c.Audio);
  }
}

// Six channels at 340 kbit/s exceed what the iPod entry plays. The automatic choice is expected to
// be brought down silently, and an explicit one with a warning.
TEST(StreamCopy, DeviceSoundIsMixedDownAndCappedToWhatTheDevicePlays) {
  TProbedSource source = FlashSource();
  source.AudioChannels = 6;
  source.AudioBitRate = 340000;
  TProfileChoice ipod = DefaultChoice(*FindProfile("ipod"));
  TOutputOptions out = TranslateOutputOptions(ipod, source, "/o/");
  EXPECT_EQ(out.AudioChannels, 2);
  EXPECT_EQ(out.AudioBitrate, 160000);  // "Auto" follows the source as far as the device goes
  EXPECT_TRUE(out.Warnings.empty());
  // A rate the user asks for beyond the device's is written at its highest, with a word.
  ipod.AudioKbps = 224;
  out = TranslateOutputOptions(ipod, source, "/o/");
  EXPECT_EQ(out.AudioBitrate, 160000);
  // ASSERT stops the test if the count is wrong, so Warnings[0] is never read from an empty
  // vector.
  ASSERT_EQ(out.Warnings.size(), 1u);
  EXPECT_EQ(out.Warnings[0], "The iPod plays sound up to 160 kbit/s: the chosen 224 kbit/s is written at 160 kbit/s.");
  // The PS3 plays surround as it comes.
  EXPECT_EQ(TranslateOutputOptions(DefaultChoice(*FindProfile("ps3")), source, "/o/").AudioChannels, -1);
}

}  // namespace
}  // namespace trevalo::profiles
