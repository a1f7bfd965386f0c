/*
 * Tests converting decoded pictures into the BGR bitmap held by a TPictureConverter. It covers row
 * order and padding, the direct path that uses a matching BGR24 picture without a scaler, and
 * rejection of bad formats and sizes. It also covers reuse across size changes, the reset that
 * clears every cached part, and agreement with the ffmpeg command-line tool on a decoded JPEG.
 * Helpers build frames with the library's allocator and fill them with known colours or byte
 * patterns. The fixture resets the converter after each test, so state from one test cannot carry
 * into the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "ffmpeg/PictureConverter.h"
#include "ffmpeg/FileIO.h"
#include "common/TestSupport.h"

namespace trevalo {
namespace {

using test::FixturePath;
using test::TLibraryTest;
using test::TTempFolder;

// --- Pictures ----------------------------------------------------------------

struct TFrameDeleterFn {
  // av_frame_free takes the pointer's address, so the deleter passes its local copy.
  void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using TOwnedFrame = std::unique_ptr<AVFrame, TFrameDeleterFn>;

TOwnedFrame MakeFrame(AVPixelFormat Format, int Width, int Height, int Align) {
  TOwnedFrame frame(ff::av_frame_alloc());
  frame->format = Format;
  frame->width = Width;
  frame->height = Height;
  // Align is the row alignment given to the allocator, and 0 lets it choose. A failed allocation
  // returns null, which callers assert against.
  if (ff::av_frame_get_buffer(frame.get(), Align) < 0) return nullptr;
  return frame;
}

// A YUV 4:2:0 picture whose top half is red and bottom half blue (limited range BT.601).
TOwnedFrame RedOverBlue(int Width, int Height) {
  TOwnedFrame frame = MakeFrame(AV_PIX_FMT_YUV420P, Width, Height, 0);
  for (int y = 0; y < Height; ++y) {
    const bool top = y < Height / 2;
    // Luma rows take 81 above the middle and 41 below; only Width bytes are set, leaving any row
    // padding alone.
    memset(frame->data[0] + y * frame->linesize[0], top ? 81 : 41, Width);
    // Chroma has half the rows, so it is written on even luma rows. For a height of 481 the half
    // mark is 240: chroma row 119 (y = 238) gets the top colour and row 120 (y = 240) the bottom
    // one. The last row, 240 at y = 480, is filled because (481 + 1) / 2 = 241.
    if (y % 2 == 0 && y / 2 < (Height + 1) / 2) {
      const bool chromaTop = y + 1 < Height / 2;
      // A chroma width of (Width + 1) / 2 covers the last column when the width is odd, e.g. 9 for
      // 17.
      memset(frame->data[1] + y / 2 * frame->linesize[1], chromaTop ? 90 : 240, (Width + 1) / 2);
      memset(frame->data[2] + y / 2 * frame->linesize[2], chromaTop ? 240 : 110, (Width + 1) / 2);
    }
  }
  return frame;
}

void ExpectPixelNear(const TBitmap& Bitmap, int X, int Y, int B, int G, int R) {
  // Bitmap pixels are three bytes in blue, green, red order, and each channel may differ by up to
  // 6 from the wanted colour.
  const uint8_t* p = Bitmap.ScanLine(Y) + X * 3;
  EXPECT_NEAR(p[0], B, 6) << "blue at " << X << "," << Y;
  EXPECT_NEAR(p[1], G, 6) << "green at " << X << "," << Y;
  EXPECT_NEAR(p[2], R, 6) << "red at " << X << "," << Y;
}

class PictureToBitmapTest : public TLibraryTest {
 protected:
  void TearDown() override { ResetPictureConverter(Converter); }
  TPictureConverter Converter;
};

TEST_F(PictureToBitmapTest, ConvertsRowsTopToBottomWithPaddedRows) {
  // A width of 640 gives rows of 1920 bytes, already a multiple of 4, while 641 and 17 need
  // padding. With 481 rows, the chroma plane rounds up.
  for (const int width : {640, 641, 17}) {
    const int height = 481;
    TOwnedFrame frame = RedOverBlue(width, height);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(PictureToBitmap(Converter, frame->data, frame->linesize, AV_PIX_FMT_YUV420P, width, height));
    const TBitmap& bitmap = Converter.OutputBitmap;
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    EXPECT_EQ(bitmap.Stride() % 4, 0);
    // Corners should be pure red at the top and pure blue at the bottom, given as blue, green,
    // red.
    ExpectPixelNear(bitmap, 0, 0, 0, 0, 255);
    ExpectPixelNear(bitmap, width - 1, 0, 0, 0, 255);
    ExpectPixelNear(bitmap, 0, height - 1, 255, 0, 0);
    ExpectPixelNear(bitmap, width - 1, height - 1, 255, 0, 0);
    // The padding after each row is never filled with picture bytes.
    for (int y = 0; y < height; ++y)
      for (int x = width * 3; x < bitmap.Stride(); ++x) ASSERT_EQ(bitmap.ScanLine(y)[x], 0) << x << "," << y;
    EXPECT_TRUE(Converter.HasLastPicture);
    // After a scaled conversion, the remembered picture is the converter's own converted copy.
    EXPECT_EQ(Converter.LastPicture.Data[0], Converter.ConvertedPicture.Data[0]);
  }
}

TEST_F(PictureToBitmapTest, CopiesMatchingBgrPicturesWithoutScaler) {
  struct TCase {
    int Width;
    int Height;
    int Align;  // 1: rows exactly as the bitmap lays them out (for these widths)
    bool Direct;
  };
  // Direct means the converter's last picture points at the frame's own data, so neither a scaler
  // nor a copy was used.
  const TCase cases[] = {
      {640, 480, 1, true},    // line size 1920, as the bitmap's
      {642, 480, 1, false},   // line size 1926, the bitmap pads to 1928
      {640, 480, 128, true},  // 1920 is already a multiple of 128
      {644, 480, 64, false},  // line size 1984 > 1932
      {641, 480, 4, false},   // odd sizes always go through the scaler
      {640, 481, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " align " << c.Align);
    TOwnedFrame frame = MakeFrame(AV_PIX_FMT_BGR24, c.Width, c.Height, c.Align);
    ASSERT_TRUE(frame);
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width * 3; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + 7 * y);
    ASSERT_TRUE(PictureToBitmap(Converter, frame->data, frame->linesize, AV_PIX_FMT_BGR24, c.Width, c.Height));
    EXPECT_EQ(Converter.LastPicture.Data[0] == frame->data[0], c.Direct);
    const TBitmap& bitmap = Converter.OutputBitmap;
    for (int y = 0; y < c.Height; ++y)
      ASSERT_EQ(memcmp(bitmap.ScanLine(y), frame->data[0] + y * frame->linesize[0], c.Width * 3), 0) << "row " << y;
  }
}

TEST_F(PictureToBitmapTest, RejectsInvalidPicturesWithoutCrashing) {
  TOwnedFrame frame = RedOverBlue(16, 16);
  struct TCase {
    int Format;
    int Width;
    int Height;
  };
  const TCase cases[] = {
      {-1, 16, 16}, {AV_PIX_FMT_NB + 5, 16, 16}, {AV_PIX_FMT_VAAPI, 16, 16}, {AV_PIX_FMT_YUV420P, 0, 16},
      {AV_PIX_FMT_YUV420P, 16, -3}, {AV_PIX_FMT_YUV420P, 100000, 100000}, {AV_PIX_FMT_BGR24, INT32_MAX, 2},
  };
  // Each case breaks one thing: a negative or out-of-range format, a hardware format, a zero or
  // negative size, a huge size, or a width whose row length cannot fit an int.
  for (const auto& c : cases)
    EXPECT_FALSE(PictureToBitmap(Converter, frame->data, frame->linesize, c.Format, c.Width, c.Height))
        << c.Format << " " << c.Width << "x" << c.Height;
  uint8_t* noPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  const int noSizes[4] = {0, 0, 0, 0};
  EXPECT_FALSE(PictureToBitmap(Converter, noPlanes, noSizes, AV_PIX_FMT_YUV420P, 16, 16));
  // A failure leaves the converter usable.
  EXPECT_TRUE(PictureToBitmap(Converter, frame->data, frame->linesize, AV_PIX_FMT_YUV420P, 16, 16));
}

TEST_F(PictureToBitmapTest, FollowsSizeChangesAndResets) {
  TOwnedFrame large = RedOverBlue(64, 48);
  TOwnedFrame small = RedOverBlue(32, 24);
  ASSERT_TRUE(PictureToBitmap(Converter, large->data, large->linesize, AV_PIX_FMT_YUV420P, 64, 48));
  // The buffer size is kept after the larger picture to show that a smaller one does not shrink
  // it.
  const int grownTo = Converter.ConversionBufferSize;
  ASSERT_TRUE(PictureToBitmap(Converter, small->data, small->linesize, AV_PIX_FMT_YUV420P, 32, 24));
  EXPECT_EQ(Converter.OutputBitmap.Width(), 32);
  EXPECT_EQ(Converter.OutputBitmap.Height(), 24);
  EXPECT_EQ(Converter.ConversionBufferSize, grownTo);  // the buffer only grows
  ExpectPixelNear(Converter.OutputBitmap, 31, 23, 255, 0, 0);

  // An extra scaler is set by hand so the reset can be seen to clear it too.
  Converter.ExtraScaler.reset(
      ff::sws_getContext(8, 8, AV_PIX_FMT_BGR24, 8, 8, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  ResetPictureConverter(Converter);
  EXPECT_FALSE(Converter.HasBitmap);
  EXPECT_FALSE(Converter.HasLastPicture);
  EXPECT_FALSE(Converter.ConversionBuffer);
  EXPECT_EQ(Converter.ConversionBufferSize, 0);
  EXPECT_FALSE(Converter.CachedScaler);
  EXPECT_FALSE(Converter.ExtraScaler);
  EXPECT_EQ(Converter.TargetPixelFormat, AV_PIX_FMT_BGR24);
}

// Reads the raw BGR24 bytes that the ffmpeg tool makes of a picture file.
std::vector<uint8_t> ToolBgr24(const std::string& File) {
  // Asks the tool for packed BGR24 on standard output with only errors logged. The byte count is
  // then width × height × 3, with no row padding.
  const std::string command = "ffmpeg -nostdin -v error -i '" + File + "' -f rawvideo -pix_fmt bgr24 -";
  std::vector<uint8_t> bytes;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  // If the tool cannot start, the result is empty and the size check in the test then fails.
  if (!pipe) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

TEST_F(PictureToBitmapTest, DecodedPictureMatchesTheToolsConversion) {
  const std::string file = FixturePath("still.jpg");
  int error = 0;
  std::unique_ptr<TFileIO> io = TFileIO::Open(FileNameToUrl(file), AVIO_FLAG_READ, error);
  ASSERT_TRUE(io) << error;
  AVFormatContext* opening = ff::avformat_alloc_context();
  opening->pb = io->Context();
  // The file is read through TFileIO, so the format context is told it uses custom IO.
  opening->flags |= AVFMT_FLAG_CUSTOM_IO;
  ASSERT_EQ(ff::avformat_open_input(&opening, FileNameToUrl(file).c_str(), nullptr, nullptr), 0);
  TInputFormatContextPtr input(opening);
  ASSERT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0);
  const AVCodecParameters* parameters = input->streams[0]->codecpar;
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(ff::avcodec_find_decoder(parameters->codec_id)));
  ASSERT_GE(ff::avcodec_parameters_to_context(decoder.get(), parameters), 0);
  ASSERT_EQ(ff::avcodec_open2(decoder.get(), nullptr, nullptr), 0);
  TPacketPtr packet(ff::av_packet_alloc());
  ASSERT_EQ(ff::av_read_frame(input.get(), packet.get()), 0);
  ASSERT_EQ(ff::avcodec_send_packet(decoder.get(), packet.get()), 0);
  // A null packet puts the decoder into draining mode, so the single picture is returned without
  // more input.
  ASSERT_EQ(ff::avcodec_send_packet(decoder.get(), nullptr), 0);
  TFramePtr frame(ff::av_frame_alloc());
  ASSERT_EQ(ff::avcodec_receive_frame(decoder.get(), frame.get()), 0);

  ASSERT_TRUE(PictureToBitmap(Converter, frame->data, frame->linesize, frame->format, frame->width, frame->height));
  const std::vector<uint8_t> expected = ToolBgr24(file);
  const TBitmap& bitmap = Converter.OutputBitmap;
  // Comparing sizes first guards the indexing below against a short read from the tool.
  ASSERT_EQ(expected.size(), static_cast<size_t>(bitmap.Width() * bitmap.Height() * 3));
  int worst = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width() * 3; ++x)
      worst = std::max(worst, std::abs(bitmap.ScanLine(y)[x] - expected[(y * bitmap.Width()) * 3 + x]));
  EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace trevalo
