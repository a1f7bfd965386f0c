// A frame-hook plug-in at work in a real conversion, checked by decoding the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "transcoder/ConversionSupport.h"

namespace trevalo {
namespace {

using test::Fixture;

class FrameHookConversionTest : public test::TConversionTest {
 protected:
  // How far the chroma of a 320x240 video lies from grey on average, over all its pictures.
  static double ChromaDistance(const std::string& File) {
    // Decodes every picture to raw planar 4:2:0 with the ffmpeg tool, so the output is read
    // independently of the engine that wrote it.
    const std::string raw = test::CommandOutput("ffmpeg -nostdin -v error -i '" + File +
                                                "' -an -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    // For 320x240 a picture is 76800 brightness bytes plus two colour planes of 19200 bytes each,
    // 115200 bytes in all.
    const size_t luma = 320 * 240, chroma = luma / 4, picture = luma + 2 * chroma;
    // An empty decode, or a length that is not a whole number of pictures, gives -1, which fails
    // the checks that use it.
    if (raw.empty() || raw.size() % picture != 0) return -1;
    double sum = 0;
    size_t count = 0;
    // Only the two colour planes of each picture are summed; 128 is neutral grey, so a fully grey
    // output averages near 0.
    for (size_t start = 0; start < raw.size(); start += picture)
      for (size_t i = start + luma; i < start + picture; ++i, ++count)
        sum += std::abs(static_cast<int>(static_cast<uint8_t>(raw[i])) - 128);
    return sum / static_cast<double>(count);
  }
};

TEST_F(FrameHookConversionTest, TheGreyPlugInTakesTheColourOutOfTheEncodedPictures) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  const std::string plain = Dir.File("plain.avi"), grey = Dir.File("grey.avi"), half = Dir.File("half.avi");
  ExpectConverted(Convert(Fixture("sorenson_mp3.flv"), plain, options));
  // The same source and codec are used each time, so the three outputs differ only in the hook
  // options.
  options.ExtOptions = std::string("vhook=") + TREVALO_GREY_HOOK;
  ExpectConverted(Convert(Fixture("sorenson_mp3.flv"), grey, options));
  options.ExtOptions = std::string("vhook=") + TREVALO_GREY_HOOK + "|strength=50";
  ExpectConverted(Convert(Fixture("sorenson_mp3.flv"), half, options));

  const double colourful = ChromaDistance(plain), none = ChromaDistance(grey), between = ChromaDistance(half);
  EXPECT_GT(colourful, 20.0);
  EXPECT_GE(none, 0.0);
  EXPECT_LT(none, 1.5);
  // Half strength should leave about half the colour distance, within an eighth of the plain one
  // either way; a plain distance of 40 expects 15 to 25.
  EXPECT_NEAR(between, colourful / 2, colourful / 8);
}

TEST_F(FrameHookConversionTest, ACustomHookTakesPrecedenceOverThePlugIns) {
  int offered = 0;
  Engine.OnCustomHook = [&](TFFmpegEngine&, PHookInfo Info) {
    ++offered;
    Info->Update = false;
  };
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CustomHook = true;
  options.ExtOptions = std::string("vhook=") + TREVALO_GREY_HOOK;
  const std::string output = Dir.File("custom.avi");
  ExpectConverted(Convert(Fixture("sorenson_mp3.flv"), output, options));
  // The custom hook must be called fifty times for this source, while the chroma distance stays
  // that of an output in full colour.
  EXPECT_EQ(offered, 50);
  EXPECT_GT(ChromaDistance(output), 20.0);  // the plug-in did not run
}

}  // namespace
}  // namespace trevalo
