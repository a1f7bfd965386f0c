// Subtitle output: a text track converted and read back with ffprobe, and the
// timing rules of the subtitle encoding with real encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "common/LogCapture.h"
#include "transcoder/ConversionSupport.h"
#include "transcoder/SubtitleOutput.h"

namespace trevalo {
namespace {

using test::Fixture;

class SubtitleConversionTest : public test::TConversionTest {};

TEST_F(SubtitleConversionTest, ATextTrackIsEncodedWithItsTiming) {
  struct TCase {
    const char* Output;
    const char* Encoder;
    const char* CodecName;  // as ffprobe names the stream's codec
  };
  const TCase cases[] = {{"subtitles.mkv", "srt", "subrip"}, {"subtitles.mp4", "mov_text", "mov_text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.SubtitleCodec = c.Encoder;
    const std::string output = Dir.File(c.Output);
    ExpectConverted(Convert(Fixture("subtitles.mkv"), output, options));
    EXPECT_EQ(test::ProbeLines(output, "s:0", "stream=codec_name"), std::vector<std::string>{c.CodecName});
    // The cues of the source: 0.5 s for 1 s, and 2 s for 1.25 s. MP4 fills the gaps between them
    // with empty samples of two bytes, which show nothing.
    std::vector<std::string> cues;
    for (const std::string& line : test::ProbeLines(output, "s:0", "packet=pts_time,duration_time,size"))
      if (line.substr(line.rfind(',') + 1) != "2") cues.push_back(line.substr(0, line.rfind(',')));
    EXPECT_EQ(cues, (std::vector<std::string>{"0.500000,1.000000", "2.000000,1.250000"}));
  }
}

TEST_F(SubtitleConversionTest, SubtitlesWithoutAFittingEncoderAreRefusedBeforeTheFileIsMade) {
  TOutputOptions options;
  options.VideoCodec = "mpeg2video";
  options.SubtitleCodec = "dvbsub";
  const std::string output = Dir.File("pictures.ts");
  const TTerminateInfo info = Convert(Fixture("subtitles.mkv"), output, options);
  EXPECT_TRUE(info.Failed);
  EXPECT_EQ(info.ErrorMessage,
            "Subtitle stream #0.1 holds text subtitles, which the dvbsub encoder cannot take: it encodes picture "
            "subtitles only");
  EXPECT_FALSE(std::filesystem::exists(output));

  // Matroska takes subtitles, but none has been named for it.
  options.VideoCodec = "mpeg4";
  options.SubtitleCodec.clear();
  const TTerminateInfo unnamed = Convert(Fixture("subtitles.mkv"), Dir.File("unnamed.mkv"), options);
  EXPECT_TRUE(unnamed.Failed);
  EXPECT_EQ(unnamed.ErrorMessage, "Subtitle stream #0.1 has no encoder: name a subtitle encoder or copy the stream");
}

// A subtitle encoder opened by itself, and what EncodeSubtitle hands on.
class SubtitleEncodingTest : public test::TLibraryTest {
 protected:
  void Open(const char* Name, AVRational TimeBase, AVCodecContext* HeaderFrom = nullptr) {
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(Name);
    ASSERT_NE(codec, nullptr);
    Encoder.reset(ff::avcodec_alloc_context3(codec));
    ASSERT_TRUE(Encoder);
    Encoder->time_base = TimeBase;
    if (HeaderFrom && HeaderFrom->subtitle_header) {
      Encoder->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(HeaderFrom->subtitle_header_size + 1));
      std::memcpy(Encoder->subtitle_header, HeaderFrom->subtitle_header, HeaderFrom->subtitle_header_size);
      Encoder->subtitle_header_size = HeaderFrom->subtitle_header_size;
    }
    ASSERT_GE(ff::avcodec_open2(Encoder.get(), codec, nullptr), 0);
    Target.Encoder = Encoder.get();
  }
  void Encode(int64_t PacketPts, AVSubtitle& Subtitle) {
    EncodeSubtitle(Target, PacketPts, Subtitle, Buffer, [this](AVPacket& Packet) {
      Written.push_back({Packet.pts, Packet.duration, Packet.size, Packet.stream_index});
    });
  }

  struct TWritten {
    int64_t Pts, Duration;
    int Size, StreamIndex;
  };
  TCodecContextPtr Encoder;
  TSubtitleTarget Target;
  std::vector<uint8_t> Buffer;
  std::vector<TWritten> Written;
};

TEST_F(SubtitleEncodingTest, DvbSubtitlesGetAShowingAndAClearingPacket) {
  Open("dvbsub", {1, 90000});
  Target.InputTimeBase = {1, 1000};
  Target.OutputTimeBase = {1, 90000};
  Target.StreamIndex = 3;
  // A 4 x 2 picture in four colours, shown for 2 s.
  std::vector<uint8_t> indexes = {0, 1, 2, 3, 3, 2, 1, 0};
  uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.w = 4;
  rect.h = 2;
  rect.nb_colors = 4;
  rect.data[0] = indexes.data();
  rect.linesize[0] = 4;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle subtitle{};
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  subtitle.end_display_time = 2000;

  Encode(10000, subtitle);  // 10 s
  ASSERT_EQ(Written.size(), 2u);
  EXPECT_EQ(Written[0].Pts, 900000);
  EXPECT_EQ(Written[1].Pts, 1080000);
  EXPECT_EQ(Written[0].StreamIndex, 3);
  EXPECT_GT(Written[0].Size, Written[1].Size);  // the second one only clears the page
  EXPECT_EQ(Buffer.size(), 1048576u);
  EXPECT_EQ(subtitle.num_rects, 1u);
}

TEST_F(SubtitleEncodingTest, TextSubtitlesAreShiftedByTheirStartAndWrittenOnce) {
  // The text encoder takes its styles from a decoder's header.
  const AVCodec* decoderCodec = ff::avcodec_find_decoder(AV_CODEC_ID_SUBRIP);
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(decoderCodec));
  ASSERT_GE(ff::avcodec_open2(decoder.get(), decoderCodec, nullptr), 0);
  Open("srt", {1, 1000000}, decoder.get());
  Target.InputTimeBase = {1, 1000};
  Target.OutputTimeBase = {1, 1000};
  char text[] = "0,0,Default,,0,0,0,,Hello";
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_ASS;
  rect.ass = text;
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle subtitle{};
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  subtitle.start_display_time = 500;
  subtitle.end_display_time = 1500;

  Encode(3000, subtitle);
  ASSERT_EQ(Written.size(), 1u);
  EXPECT_EQ(Written[0].Pts, 3500);
  EXPECT_EQ(Written[0].Duration, 1000);
  EXPECT_EQ(subtitle.pts, 3500000);
  EXPECT_EQ(subtitle.start_display_time, 0u);
  EXPECT_EQ(subtitle.end_display_time, 1000u);

  // Without a time stamp: logged and skipped, or the end of the run under "xerror".
  test::TLogCapture log(llError);
  Written.clear();
  Encode(AV_NOPTS_VALUE, subtitle);
  EXPECT_TRUE(Written.empty());
  EXPECT_EQ(log.Count(llError, "Subtitle packets must have a pts"), 1);
  Target.ExitOnError = true;
  EXPECT_THROW(Encode(AV_NOPTS_VALUE, subtitle), FFmpegException);
  EXPECT_TRUE(Written.empty());
}

}  // namespace
}  // namespace trevalo
