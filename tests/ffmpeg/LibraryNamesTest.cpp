/*
 * Checks the text helpers that turn library codes and objects into readable strings: error
 * messages prefixed by a file name, media type names, codec display names and metadata lookups.
 * Each test builds a table of inputs with the exact string expected and loops over it. The input
 * is streamed into the failure message, so a broken row names itself. The codec and metadata tests
 * use real library objects, so they run in a fixture derived from TLibraryTest.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "ffmpeg/LibraryNames.h"
#include "ffmpeg/LibraryPtr.h"
#include "common/TestSupport.h"

namespace trevalo {
namespace {

using test::FixturePath;
using test::TLibraryTest;
using test::TTempFolder;

class LibraryNamesTest : public TLibraryTest {};

// --- Texts -------------------------------------------------------------------

TEST_F(LibraryNamesTest, FormatErrorTextNamesOldAndCurrentCodes) {
  struct TCase {
    int Code;
    const char* Expected;
  };
  // Rows cover codes with a text of the program's own and codes whose text comes from the system
  // or the library. The file name and a colon always come first, and code 0 still yields a
  // message.
  const TCase cases[] = {
      {-2, "a.flv: No such file or directory"},
      {-5, "a.flv: I/O error"},
      {-12, "a.flv: Not enough memory"},
      {-22, "a.flv: Invalid data found when processing input"},
      {-1163346256, "a.flv: Not yet implemented in FFmpeg"},
      {AVERROR_INVALIDDATA, "a.flv: Invalid data found when processing input"},
      {AVERROR_EOF, "a.flv: End of file"},
      {AVERROR_PROTOCOL_NOT_FOUND, "a.flv: Unsupported network protocol"},
      {AVERROR_DEMUXER_NOT_FOUND, "a.flv: Unknown format"},
      {AVERROR_MUXER_NOT_FOUND, "a.flv: Unknown format"},
      {AVERROR_DECODER_NOT_FOUND, "a.flv: Unknown format"},
      // Codes without a text of ours: the system's or the library's own.
      {-7, "a.flv: Argument list too long"},
      {AVERROR(ENOSPC), "a.flv: No space left on device"},
      {AVERROR(EACCES), "a.flv: Permission denied"},
      {AVERROR(EROFS), "a.flv: Read-only file system"},
      {AVERROR(EISDIR), "a.flv: Is a directory"},
      {kErrorNotRegularFile, "a.flv: Not a regular file"},
      {AVERROR_ENCODER_NOT_FOUND, "a.flv: Encoder not found"},
      {0, "a.flv: Error number 0 occurred"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatErrorText("a.flv", c.Code), c.Expected) << c.Code;
}

TEST(LibraryNamesText, MediaTypeNames) {
  const char* expected[] = {"Unknown", "Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown"};
  // Each type from -1 to 5 indexes expected at type + 1, so both ends of that range and the int32
  // extremes all read Unknown.
  for (int type = -1; type <= 5; ++type) EXPECT_EQ(MediaTypeName(type), expected[type + 1]) << type;
  EXPECT_EQ(MediaTypeName(INT32_MIN), "Unknown");
  EXPECT_EQ(MediaTypeName(INT32_MAX), "Unknown");
}

TEST_F(LibraryNamesTest, CodecDisplayNameFromCodecIdOrTag) {
  TCodecContextPtr context(ff::avcodec_alloc_context3(nullptr));
  ASSERT_TRUE(context);
  struct TCase {
    AVCodecID Id;
    uint32_t Tag;
    bool Encoder;
    const char* Expected;
  };
  // A known id shows as name(long name), with the encoder's name taken when Encoder is true. With
  // no id, a printable tag shows as its four characters and then its hex value. A tag with a
  // non-printable byte, as in the 0x7F row, or a zero tag shows hex only.
  const TCase cases[] = {
      {AV_CODEC_ID_H264, 0, false, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
      {AV_CODEC_ID_H264, 0, true, "libx264(libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
      {AV_CODEC_ID_FLV1, 0, true, "flv(FLV / Sorenson Spark / Sorenson H.263 (Flash Video))"},
      {AV_CODEC_ID_MPEG2TS, 0, false, "mpeg2ts"},
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), false, "XVID / 0x44495658"},
      {AV_CODEC_ID_NONE, 0x00000001, false, "0x0001"},
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 0x7F), false, "0x7f495658"},
      {AV_CODEC_ID_NONE, 0, false, "0x0000"},
  };
  for (const auto& c : cases) {
    context->codec_id = c.Id;
    context->codec_tag = c.Tag;
    EXPECT_EQ(CodecDisplayName(context.get(), c.Encoder), c.Expected) << c.Expected;
  }

  // The parameters are freed through a lambda because the free function takes the address of the
  // pointer.
  std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> parameters(
      ff::avcodec_parameters_alloc(), [](AVCodecParameters* p) { ff::avcodec_parameters_free(&p); });
  parameters->codec_id = AV_CODEC_ID_NONE;
  parameters->codec_tag = MKTAG('F', 'L', 'V', '1');
  EXPECT_EQ(CodecDisplayName(parameters.get(), false), "FLV1 / 0x31564C46");
  // A null context gives an empty name rather than a crash.
  EXPECT_EQ(CodecDisplayName(static_cast<const AVCodecContext*>(nullptr), false), "");
}

TEST_F(LibraryNamesTest, MetadataLookupIgnoresCaseAndFallsBack) {
  AVDictionary* metadata = nullptr;
  ff::av_dict_set(&metadata, "title", "Проба \"1\"", 0);
  ff::av_dict_set(&metadata, "empty", "", 0);
  // Lookups ignore key case. An empty stored value comes back as it is, while a missing key or a
  // null dictionary gives the fallback.
  EXPECT_EQ(GetMetadataValue(metadata, "title", "x"), "Проба \"1\"");
  EXPECT_EQ(GetMetadataValue(metadata, "TITLE", "x"), "Проба \"1\"");
  EXPECT_EQ(GetMetadataValue(metadata, "empty", "x"), "");
  EXPECT_EQ(GetMetadataValue(metadata, "artist", "none"), "none");
  EXPECT_EQ(GetMetadataValue(nullptr, "title", "none"), "none");
  ff::av_dict_free(&metadata);
}

}  // namespace
}  // namespace trevalo
