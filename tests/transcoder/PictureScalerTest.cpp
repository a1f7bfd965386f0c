// The picture path's scaler: it writes no picture that someone still holds,
// uses the buffers let go of again, keeps what the encoder reads off a
// picture, follows a new source size or pixel format and names what it cannot
// scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "common/TestSupport.h"
#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryPtr.h"
#include "transcoder/PictureScaler.h"

namespace trevalo {
namespace {

constexpr TScaleTarget kTarget{64, 48, AV_PIX_FMT_YUV420P, SWS_BICUBIC, 1};

class PictureScalerTest : public test::TLibraryTest {
 protected:
  // A flat grey picture: every brightness sample Level.
  static TFramePtr Grey(int Width, int Height, uint8_t Level) {
    TFramePtr frame(ff::av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = Width;
    frame->height = Height;
    EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane ? (Height + 1) / 2 : Height;
      for (int y = 0; y < rows; ++y)
        std::fill_n(frame->data[plane] + y * frame->linesize[plane], frame->linesize[plane], plane ? 128 : Level);
    }
    return frame;
  }

  // Whether every brightness sample of Picture is Level.
  static bool IsFlat(const AVFrame& Picture, uint8_t Level) {
    for (int y = 0; y < Picture.height; ++y)
      for (int x = 0; x < Picture.width; ++x)
        if (Picture.data[0][y * Picture.linesize[0] + x] != Level) return false;
    return true;
  }
};

// The encoder holds the pictures it reorders while more are scaled: a held
// picture keeps its content, and the ones it let go of are written again
// rather than a new buffer taken for each.
TEST_F(PictureScalerTest, APictureStillHeldIsNeverWrittenAndOnesLetGoOfAreUsedAgain) {
  TPictureScaler scaler(kTarget);
  TFramePtr source = Grey(128, 96, 40);
  source->pts = 7;
  source->pict_type = AV_PICTURE_TYPE_I;
  source->quality = 300;
  source->interlaced_frame = 1;
  source->top_field_first = 1;
  TFramePtr held = scaler.Scale(*source);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->width, kTarget.Width);
  EXPECT_EQ(held->height, kTarget.Height);
  EXPECT_EQ(held->format, kTarget.Format);
  EXPECT_EQ(held->pts, 7);
  EXPECT_EQ(held->pict_type, AV_PICTURE_TYPE_I);
  EXPECT_EQ(held->quality, 300);
  EXPECT_EQ(held->interlaced_frame, 1);
  EXPECT_EQ(held->top_field_first, 1);
  EXPECT_TRUE(IsFlat(*held, 40));

  std::set<const uint8_t*> buffers;
  TFramePtr bright = Grey(128, 96, 200);
  for (int i = 0; i < 20; ++i) {
    TFramePtr next = scaler.Scale(*bright);
    EXPECT_NE(next->data[0], held->data[0]);
    EXPECT_TRUE(IsFlat(*next, 200));
    buffers.insert(next->data[0]);
  }
  EXPECT_TRUE(IsFlat(*held, 40));
  EXPECT_EQ(buffers.size(), 1u);
}

TEST_F(PictureScalerTest, FollowsANewSourceSizeAndNamesWhatItCannotScale) {
  TPictureScaler scaler(kTarget);
  EXPECT_TRUE(IsFlat(*scaler.Scale(*Grey(128, 96, 60)), 60));
  TFramePtr wider = scaler.Scale(*Grey(320, 180, 90));
  EXPECT_EQ(wider->width, kTarget.Width);
  EXPECT_TRUE(IsFlat(*wider, 90));
  try {
    scaler.Prepare(0, 0, AV_PIX_FMT_YUV420P);
    FAIL() << "a picture without a size was taken";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot get resampling context: the pictures cannot be scaled from 0x0 (yuv420p) to 64x48 (yuv420p); "
              "the input's picture size or pixel format is missing or damaged");
  }
}

// A packed RGB picture in Format of one colour, its bytes in the format's own order.
TFramePtr Packed(AVPixelFormat Format, int Width, int Height, std::array<uint8_t, 3> Bytes) {
  TFramePtr frame(ff::av_frame_alloc());
  frame->format = Format;
  frame->width = Width;
  frame->height = Height;
  EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) std::copy(Bytes.begin(), Bytes.end(), frame->data[0] + y * frame->linesize[0] + 3 * x);
  return frame;
}

// The samples of a 4:2:0 picture, plane after plane, without the padding of its lines.
std::vector<uint8_t> Samples(const AVFrame& Picture) {
  std::vector<uint8_t> samples;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane ? (Picture.width + 1) / 2 : Picture.width;
    const int height = plane ? (Picture.height + 1) / 2 : Picture.height;
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = Picture.data[plane] + y * Picture.linesize[plane];
      samples.insert(samples.end(), line, line + width);
    }
  }
  return samples;
}

// A source that changes its pixel format and keeps its size (a stream whose
// pictures switch from RGB to BGR) is read in its new format: the same bytes
// now mean blue instead of red, and the scaled picture is the one a scaler
// made for the new format gives.
TEST_F(PictureScalerTest, FollowsANewPixelFormatAtTheSameSize) {
  TPictureScaler scaler(kTarget);
  const std::array<uint8_t, 3> bytes{255, 0, 0};
  TFramePtr blueSource = Packed(AV_PIX_FMT_BGR24, 128, 96, bytes);
  const std::vector<uint8_t> red = Samples(*scaler.Scale(*Packed(AV_PIX_FMT_RGB24, 128, 96, bytes)));
  const std::vector<uint8_t> blue = Samples(*scaler.Scale(*blueSource));
  const std::vector<uint8_t> fresh = Samples(*TPictureScaler(kTarget).Scale(*blueSource));
  EXPECT_TRUE(blue == fresh);
  // Blue is the darker of the two: about 41 against 81 in brightness.
  const size_t lumaSize = kTarget.Width * kTarget.Height;
  EXPECT_LT(int{blue[lumaSize / 2]} + 20, int{red[lumaSize / 2]});
}

}  // namespace
}  // namespace trevalo
