// Seeking, picture decoding and bitmap copies of a probe that opened its file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "probe/ProbeSupport.h"
#include "probe/AVProbe.h"

namespace trevalo {
namespace {

using test::Fixture;

// Logged, LinesOf and ClearLines used below come from test::ProbeTest.
class ProbeDecodeTest : public test::ProbeTest {};

// Picture Number of a file as the ffmpeg tool decodes it, in BGR24 rows without padding.
std::vector<uint8_t> ReferencePicture(const test::TTempFolder& Dir, const std::string& File, int Number) {
  const std::string out = Dir.File("frame" + std::to_string(Number) + ".bgr");
  // The select filter keeps only picture Number (counted from 0), and the comma inside eq() is
  // escaped for the filter graph. The picture is written as raw bgr24, and an empty vector means
  // the tool failed.
  if (!test::RunFFmpeg("-i " + Fixture(File) + " -an -vf 'select=eq(n\\," + std::to_string(Number) +
                       ")' -frames:v 1 -pix_fmt bgr24 -f rawvideo " + out))
    return {};
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Mean absolute difference per byte between a bitmap and a picture of the same size.
double MeanDifference(const TBitmap& Bitmap, const std::vector<uint8_t>& Picture) {
  const size_t row = static_cast<size_t>(Bitmap.Width()) * 3;
  // A size mismatch returns 1e9 so it can never pass the below-3.0 check. For 320x240 a row is 960
  // bytes and the picture must be 230400.
  if (Picture.size() != row * static_cast<size_t>(Bitmap.Height())) return 1e9;
  double sum = 0;
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (size_t x = 0; x < row; ++x) sum += std::abs(Bitmap.ScanLine(y)[x] - Picture[y * row + x]);
  return sum / static_cast<double>(Picture.size());
}

TEST_F(ProbeDecodeTest, DecodesEveryPictureInOrderThenReportsTheEnd) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("sorenson_mp3.flv")));
  EXPECT_EQ(probe.StartOffset(), 25);  // the video stream starts at 25 ms

  ASSERT_TRUE(probe.DecodeNextFrame());
  EXPECT_EQ(probe.SelectedVideoStream(), 1);
  // The first picture reads PTS 0 although its packet has DTS 25, so picture times count from the
  // 25 ms start.
  EXPECT_EQ(probe.PicturePTS(), 0);
  EXPECT_TRUE(probe.KeyFrame());
  EXPECT_EQ(probe.PictureType(), AV_PICTURE_TYPE_I);
  EXPECT_EQ(probe.PictureWidth(), 320);
  EXPECT_EQ(probe.PictureHeight(), 240);
  EXPECT_EQ(probe.PicturePixelFormat(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(probe.PacketStreamIndex(), 1);
  EXPECT_EQ(probe.PacketDTS(), 25);
  EXPECT_GE(probe.PicturePosition(), 0);
  // No picture came before the first, so the previous PTS is unset.
  EXPECT_EQ(probe.PreviousPTS(), AV_NOPTS_VALUE);

  int pictures = 1;
  while (probe.DecodeNextFrame()) {
    ASSERT_LT(pictures, 60);
    // At 25 pictures per second each picture is 40000 later: picture 3 is at 120000.
    EXPECT_EQ(probe.PicturePTS(), pictures * 40000);
    EXPECT_EQ(probe.PreviousPTS(), (pictures - 1) * 40000);
    EXPECT_EQ(probe.PictureType() == AV_PICTURE_TYPE_I, probe.KeyFrame());
    ++pictures;
  }
  // 50 pictures, the last at 49 * 40000 = 1960000.
  EXPECT_EQ(pictures, 50);
  EXPECT_TRUE(probe.EndOfStream());
  EXPECT_TRUE(probe.PictureReady());  // the last picture stays
  EXPECT_EQ(probe.PicturePTS(), 49 * 40000);
  EXPECT_TRUE(Logged(&probe, llInfo, "stream eof reached."));

  // At the end it stays at the end until a seek, and says so again.
  ClearLines();
  EXPECT_FALSE(probe.DecodeNextFrame());
  EXPECT_TRUE(Logged(&probe, llInfo, "stream eof reached."));
}

TEST_F(ProbeDecodeTest, SeekThenDecodeFindsTheFirstPictureAtOrAfterTheTime) {
  struct TCase {
    const char* File;
    uint8_t Flags;
    int64_t Target;
    int64_t KeyPTS;  // where the seek lands: the key picture at or before the target, whatever the flags
    int64_t ExpectedPTS;
    int PictureNumber;
  };
  // Key pictures: every 12 pictures in the Sorenson files, every 5 s in keyframes5s.flv, only the
  // first one in the H.264 files.
  const TCase cases[] = {
      {"sorenson_mp3.flv", AVSEEK_FLAG_BACKWARD, 970000, 960000, 1000000, 25},
      {"sorenson_mp3.flv", AVSEEK_FLAG_BACKWARD, 1010000, 960000, 1040000, 26},
      {"sorenson_mp3.flv", 0, 970000, 960000, 1000000, 25},
      {"keyframes5s.flv", 0, 4000000, 0, 4000000, 100},
      {"keyframes5s.flv", 0, 8300000, 5000000, 8320000, 208},
      {"video.f4v", 0, 1500000, 0, 1520000, 38},
      {"h264_aac.flv", AVSEEK_FLAG_BACKWARD, 1000000, 0, 1000000, 25},
      {"video.f4v", AVSEEK_FLAG_BACKWARD, 1500000, 0, 1520000, 38},
      {"ntsc.flv", AVSEEK_FLAG_BACKWARD, 450000, 400000, 467000, 14},  // 29.97 per second, millisecond stamps
  };
  test::TTempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " at " + std::to_string(c.Target));
    TAVProbe probe;
    ASSERT_NO_THROW(probe.LoadFile(Fixture(c.File)));
    ASSERT_TRUE(probe.DecodeNextFrame());  // the seek must also discard what was decoded
    ASSERT_TRUE(probe.Seek(c.Flags, c.Target));
    // The seek drops the picture decoded before it.
    EXPECT_FALSE(probe.PictureReady());
    ASSERT_TRUE(probe.DecodeNextFrame());
    EXPECT_EQ(probe.PicturePTS(), c.KeyPTS);
    EXPECT_TRUE(probe.KeyFrame());
    // Decodes until the picture time reaches the target, checking that the previous picture was
    // still before it, so no picture at or after the target is passed over. The loop is capped at
    // 100 decodes.
    for (int decoded = 0; probe.PicturePTS() < c.Target; ++decoded) {
      ASSERT_TRUE(probe.DecodeNextFrame());
      ASSERT_LT(decoded, 100);
      EXPECT_LT(probe.PreviousPTS(), c.Target);
    }
    EXPECT_EQ(probe.PicturePTS(), c.ExpectedPTS);

    // The picture is the one the ffmpeg tool decodes for that number, not its neighbour.
    TBitmap bitmap;
    ASSERT_TRUE(probe.CopyToBitmap(bitmap));
    // The bitmap must match picture N closely (below 3 per byte) and more closely than picture
    // N-1.
    const auto expected = ReferencePicture(dir, c.File, c.PictureNumber);
    const auto neighbour = ReferencePicture(dir, c.File, c.PictureNumber - 1);
    ASSERT_FALSE(expected.empty());
    const double own = MeanDifference(bitmap, expected);
    EXPECT_LT(own, 3.0);
    EXPECT_LT(own, MeanDifference(bitmap, neighbour));
  }
}

TEST_F(ProbeDecodeTest, SeekToANegativePositionRestartsFromTheBeginning) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("sorenson_mp3.flv")));
  while (probe.DecodeNextFrame()) {
  }
  ASSERT_TRUE(probe.EndOfStream());
  // A negative target restarts from the beginning and clears the end-of-stream state.
  EXPECT_TRUE(probe.Seek(0, -5));
  EXPECT_FALSE(probe.EndOfStream());
  ASSERT_TRUE(probe.DecodeNextFrame());
  EXPECT_EQ(probe.PicturePTS(), 0);
  EXPECT_TRUE(probe.KeyFrame());
}

TEST_F(ProbeDecodeTest, SeekFailuresAreReportedWithTheTarget) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("video.f4v")));
  // The MP4 reader seeks by time only.
  EXPECT_FALSE(probe.Seek(AVSEEK_FLAG_BYTE, 1500));
  // The logged error names the target and its unit.
  EXPECT_TRUE(Logged(&probe, llError, "could not seek to position 1500 bytes"));
}

TEST_F(ProbeDecodeTest, SeekAndDecodeTraceTheirPositionsAtDebugLevel) {
  // Debug level makes seek and decode log their trace lines; rfind with position 0 tests a prefix.
  TFFLogger::Get().SetLogLevel(llDebug);
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("video_only.flv")));
  ASSERT_TRUE(probe.Seek(AVSEEK_FLAG_BACKWARD, 0));
  ASSERT_TRUE(probe.DecodeNextFrame());
  bool current = false, moved = false, packet = false;
  for (const auto& line : LinesOf(&probe)) {
    if (line.Level != llDebug) continue;
    current = current || line.Text.rfind("currunt position ", 0) == 0;
    moved = moved || line.Text.rfind("seek to position ", 0) == 0;
    packet = packet || line.Text == "pkt.st_idx=0, dts=0, pts=0, flags=1, pict_type=1";
  }
  EXPECT_TRUE(current);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(packet);
}

TEST_F(ProbeDecodeTest, VideoStreamSelectionChecksTheIndex) {
  struct TCase {
    const char* File;
    int Index;
    int Selected;
    const char* Error;
  };
  // Index -1 picks the first video stream, which is stream 1 in sorenson_mp3.flv because stream 0
  // is not video.
  const TCase cases[] = {
      {"sorenson_mp3.flv", -1, 1, ""},
      {"sorenson_mp3.flv", 1, 1, ""},
      {"sorenson_mp3.flv", 0, -1, "stream #0 is not video stream."},
      {"sorenson_mp3.flv", 9, -1, "stream index #9 is invalid."},
      {"audio_only.flv", -1, -1, "no video stream."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Index));
    TAVProbe probe;
    ASSERT_NO_THROW(probe.LoadFile(Fixture(c.File)));
    if (c.Selected >= 0) {
      EXPECT_EQ(probe.SelectVideoStream(c.Index), c.Selected);
      EXPECT_TRUE(probe.DecodeNextFrame(c.Index));
      continue;
    }
    // The thrown message and the logged error are the same text, and after a failure nothing is
    // selected or decoded.
    EXPECT_EQ(test::ErrorOf([&] { probe.SelectVideoStream(c.Index); }), c.Error);
    EXPECT_TRUE(Logged(&probe, llError, c.Error));
    EXPECT_EQ(test::ErrorOf([&] { probe.DecodeNextFrame(c.Index); }), c.Error);
    EXPECT_EQ(probe.SelectedVideoStream(), -1);
    EXPECT_FALSE(probe.PictureReady());
  }
}

TEST_F(ProbeDecodeTest, AVideoStreamWithoutAPictureSizeCannotBeDecoded) {
  // A transport stream cut after its tables: the video stream is declared,
  // but no packet ever says its picture size.
  test::TTempFolder dir;
  const std::string whole = dir.File("whole.ts");
  // One second of a 64x48 test pattern at 5 pictures per second, coded as MPEG-2 in a transport
  // stream.
  ASSERT_TRUE(test::RunFFmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v mpeg2video -f mpegts " + whole));
  const std::string tablesOnly = dir.File("tables_only.ts");
  {
    std::ifstream in(whole, std::ios::binary);
    std::string bytes(3 * 188, '\0');  // the service, program and stream tables
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(tablesOnly, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(tablesOnly));
  ASSERT_EQ(probe.VideoStreamCount(), 1);
  // Decoding fails with this message; CopyToBitmap then refuses because no picture is ready.
  EXPECT_EQ(test::ErrorOf([&] { probe.DecodeNextFrame(); }), "frame size of codec is invalid.");
  EXPECT_TRUE(Logged(&probe, llError, "frame size of codec is invalid."));
  EXPECT_FALSE(probe.PictureReady());
  TBitmap bitmap;
  EXPECT_EQ(test::ErrorOf([&] { probe.CopyToBitmap(bitmap); }), "picture not ready, please decode first");
}

TEST_F(ProbeDecodeTest, WithoutAFileNothingMovesAndAWarningIsLogged) {
  TAVProbe probe;
  // Each of the three calls throws and logs one warning, so exactly three lines are expected.
  EXPECT_EQ(test::ErrorOf([&] { probe.Seek(0, 1000000); }), "file not loaded.");
  EXPECT_EQ(test::ErrorOf([&] { probe.SelectVideoStream(-1); }), "file not loaded.");
  EXPECT_EQ(test::ErrorOf([&] { probe.DecodeNextFrame(); }), "file not loaded.");
  EXPECT_FALSE(probe.PictureReady());
  for (const auto& line : LinesOf(&probe)) {
    EXPECT_EQ(line.Level, llWarning);
    EXPECT_EQ(line.Text, "file not loaded.");
  }
  EXPECT_EQ(LinesOf(&probe).size(), 3u);
}

TEST_F(ProbeDecodeTest, StillImageIsDecodedOnceAndCannotBeSeeked) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("still.jpg")));
  EXPECT_EQ(probe.InputFormatName(), "image2");
  for (int i = 0; i < 3; ++i) {
    // A still image returns the same picture at PTS 0 on every call instead of ending.
    ASSERT_TRUE(probe.DecodeNextFrame()) << "call " << i;
    EXPECT_EQ(probe.PicturePTS(), 0);
    EXPECT_EQ(probe.PictureWidth(), 160);
    EXPECT_EQ(probe.PictureHeight(), 120);
  }
  EXPECT_FALSE(probe.Seek(AVSEEK_FLAG_BACKWARD, 0));
  const std::string note = "\"image2\" format cannot to be seeked.";
  EXPECT_TRUE(Logged(&probe, llInfo, note));
  // The picture is still there after the refused seek.
  TBitmap bitmap;
  EXPECT_TRUE(probe.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 160);
  EXPECT_EQ(bitmap.Height(), 120);
}

TEST_F(ProbeDecodeTest, CopyToBitmapGivesABgrPictureOfTheDecodedSize) {
  TAVProbe probe;
  ASSERT_NO_THROW(probe.LoadFile(Fixture("sorenson_mp3.flv")));
  // The bitmap starts at 8x8 so the check below can show that a failed copy leaves it unchanged.
  TBitmap bitmap(8, 8);
  EXPECT_EQ(test::ErrorOf([&] { probe.CopyToBitmap(bitmap); }), "picture not ready, please decode first");
  EXPECT_TRUE(Logged(&probe, llError, "picture not ready, please decode first"));
  EXPECT_EQ(bitmap.Width(), 8);  // left alone

  ASSERT_TRUE(probe.DecodeNextFrame());
  ASSERT_TRUE(probe.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(bitmap.Height(), 240);
  // 320 * 3 = 960 bytes, already a multiple of 4.
  EXPECT_EQ(bitmap.Stride(), 960);
  // The test picture is colourful: the copy holds picture data, not a blank.
  int lowest = 255, highest = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width() * 3; ++x) {
      lowest = std::min<int>(lowest, bitmap.ScanLine(y)[x]);
      highest = std::max<int>(highest, bitmap.ScanLine(y)[x]);
    }
  // A spread above 128 between the lowest and highest byte rules out a blank or uniform copy.
  EXPECT_GT(highest - lowest, 128);

  // Odd sizes get rows padded to whole 32-bit words.
  test::TTempFolder dir;
  const std::string odd = dir.File("odd.flv");
  // A 161x121 test pattern, 0.4 s at 5 pictures per second giving two pictures, coded as flv1.
  ASSERT_TRUE(test::RunFFmpeg("-f lavfi -i testsrc=size=161x121:rate=5:duration=0.4 -c:v flv1 -f flv " + odd));
  ASSERT_NO_THROW(probe.LoadFile(odd));
  ASSERT_TRUE(probe.DecodeNextFrame());
  ASSERT_TRUE(probe.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 161);
  EXPECT_EQ(bitmap.Height(), 121);
  // 161 * 3 = 483 bytes, rounded up to the next multiple of 4, gives 484.
  EXPECT_EQ(bitmap.Stride(), 484);
}

}  // namespace
}  // namespace trevalo
