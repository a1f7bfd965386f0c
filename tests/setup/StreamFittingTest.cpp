#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "ffmpeg/FFmpegLoader.h"
#include "ffmpeg/LibraryPtr.h"
#include "setup/StreamFitting.h"

namespace trevalo {
namespace {

class AudioBitRateFitting : public test::TLibraryTest {};

// The MP3 encoder opens at any rate and codes the nearest rate of its MPEG
// version; the context must say the coded one, since the muxers' headers
// (an AVI's stream header) are written from it.
TEST_F(AudioBitRateFitting, Mp3KeepsToTheRatesOfItsMpegVersion) {
  const AVCodec* encoder = ff::avcodec_find_encoder_by_name("libmp3lame");
  if (!encoder) GTEST_SKIP() << "this FFmpeg has no libmp3lame";
  struct TCase {
    int SampleRate;
    int64_t Asked, Expected;
  };
  const TCase cases[] = {
      {48000, 448000, 320000},  // a 5.1 AC-3 source's rate
      {44100, 341000, 320000},
      {44100, 200000, 192000},
      {48000, 192000, 192000},
      {22050, 320000, 160000},  // MPEG-2 stops at 160 kbit/s
      {8000, 20000, 16000},
  };
  for (const TCase& c : cases) {
    TCodecContextPtr codec(ff::avcodec_alloc_context3(encoder));
    ASSERT_TRUE(codec);
    codec->sample_rate = c.SampleRate;
    codec->sample_fmt = encoder->sample_fmts[0];
    ff::av_channel_layout_default(&codec->ch_layout, 2);
    codec->bit_rate = c.Asked;
    FitAudioBitRate(nullptr, codec.get(), encoder);
    EXPECT_EQ(codec->bit_rate, c.Expected) << c.SampleRate << " Hz, " << c.Asked << " bit/s";
  }
}

}  // namespace
}  // namespace trevalo
