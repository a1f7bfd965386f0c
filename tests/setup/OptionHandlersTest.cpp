// Option values with a syntax of their own.
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "setup/OptionTestSupport.h"
#include "base/Exceptions.h"
#include "setup/OptionHandlers.h"

namespace trevalo::testing {
namespace {

// Builds a comma-separated run of Count consecutive integers starting at First, e.g. Numbers(3, 5)
// gives "5,6,7"; the matrix tests use it to supply exactly 63 or 64 coefficients.
std::string Numbers(int Count, int First = 1) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += (i ? "," : "") + std::to_string(First + i);
  return text;
}

// Expected messages are compared for exact equality, so any change of wording in the handlers must
// be matched here.
const char* const kVerticalCrop =
    "Vertical crop dimensions are outside the range of the original image. "
    "Remember to crop first and scale second.";
const char* const kHorizontalCrop =
    "Horizontal crop dimensions are outside the range of the original image. "
    "Remember to crop first and scale second.";
const char* const kCropWarning = "CropXXX is deprecated in favor of the crop avfilter";

// The strict converters must consume the whole text: surrounding blanks and one sign are allowed,
// but hex, a second sign, trailing letters, inner blanks, non-ASCII digits and anything beyond the
// target range must throw. 2147483648 is one past the 32-bit maximum, and 1e39 is beyond what a
// float can hold.
TEST(OptionConversions, StrictNumbersTakeTheWholeText) {
  EXPECT_EQ(StrToIntStrict("42"), 42);
  EXPECT_EQ(StrToIntStrict(" -7 "), -7);
  EXPECT_EQ(StrToIntStrict("+8"), 8);
  EXPECT_EQ(StrToIntStrict("2147483647"), 2147483647);
  // The 64-bit variant must reach the most negative value without overflowing on the way.
  EXPECT_EQ(StrToInt64Strict("-9223372036854775808"), INT64_MIN);
  EXPECT_FLOAT_EQ(StrToFloatStrict("0.5"), 0.5f);
  EXPECT_FLOAT_EQ(StrToFloatStrict("1e3"), 1000.0f);
  for (const char* bad : {"", " ", "+", "-", "+-1", "12abc", "1 2", "0x10", "2147483648", "1.0", "١"})
    EXPECT_THROW(StrToIntStrict(bad), FFmpegException) << bad;
  for (const char* bad : {"", "abc", "1,5", "inf", "-nan", "1e39", "0.5s"})
    EXPECT_THROW(StrToFloatStrict(bad), FFmpegException) << bad;
}

TEST_F(SessionOptionTest, AspectRatios) {
  // A ratio of 0.0f marks a text expected to fail rather than a ratio to compare; 1.7777778f is 16
  // divided by 9.
  const std::pair<const char*, float> accepted[] = {{"16:9", 1.7777778f}, {"4:3", 4.0f / 3.0f}, {"1.5", 1.5f},
                                                    {"2.35:1", 0.0f}};
  for (const auto& [text, ratio] : accepted) {
    SCOPED_TRACE(text);
    if (ratio == 0.0f) {
      // "2.35" is no integer, so it counts as 0 and the ratio is rejected.
      EXPECT_EQ(FailureOf("aspect", text), "Incorrect aspect ratio specification.");
      continue;
    }
    Session.SetOption("aspect", text);
    EXPECT_FLOAT_EQ(Session.Options.FrameAspectRatio, ratio);
  }
  // A known value is set first so each rejected text can be shown to leave the stored ratio
  // untouched.
  Session.SetOption("aspect", "16:9");
  for (const char* bad : {"4:0", "0", "abc", "4:-3", ":", "16:abc", "1e-50", "0:9"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FailureOf("aspect", bad), "Incorrect aspect ratio specification.");
    EXPECT_FLOAT_EQ(Session.Options.FrameAspectRatio, 1.7777778f);
  }
  // Calling the setter directly with empty text is a no-op, just like an empty option value
  // elsewhere in this file.
  Session.SetFrameAspect("");
  EXPECT_FLOAT_EQ(Session.Options.FrameAspectRatio, 1.7777778f);
}

// Each band is subtracted from the current frame size, e.g. height 480 minus croptop 8 gives 472,
// then minus cropbottom 2 gives 470. Width 640 minus cropright 10 gives 630. A band equal to the
// whole dimension is refused, and a refused band changes neither the band nor the size.
TEST_F(SessionOptionTest, CropTakesBandsOffTheCurrentFrameSize) {
  Session.SetOption("s", "640x480");
  Session.SetOption("croptop", "0");
  EXPECT_EQ(Session.Options.FrameHeight, 480);
  // A zero band logs nothing; the deprecation warning appears only once a nonzero band is set, and
  // the refused bands above add no warning.
  EXPECT_TRUE(Log.Lines().empty());

  EXPECT_EQ(FailureOf("croptop", "480"), kVerticalCrop);
  EXPECT_EQ(FailureOf("cropleft", "640"), kHorizontalCrop);
  EXPECT_EQ(Session.Options.CropTop, 0);
  EXPECT_EQ(Session.Options.FrameHeight, 480);

  Session.SetOption("croptop", "8");
  EXPECT_EQ(Session.Options.CropTop, 8);
  EXPECT_EQ(Session.Options.FrameHeight, 472);
  EXPECT_EQ(Log.Count(llWarning, kCropWarning), 1);

  Session.SetOption("cropbottom", "2");
  // A negative band gets its own message instead of the range message, and CropLeft stays 0.
  EXPECT_EQ(FailureOf("cropleft", "-4"), "Invalid value \"-4\" for option \"cropleft\": a crop band must not be negative");
  Session.SetOption("cropright", "10");
  EXPECT_EQ(Session.Options.FrameHeight, 470);
  EXPECT_EQ(Session.Options.CropLeft, 0);
  EXPECT_EQ(Session.Options.FrameWidth, 630);
  EXPECT_EQ(Session.Options.CropRight, 10);

  // Before any frame size is known every band is outside the picture.
  Session.Reset();
  EXPECT_EQ(FailureOf("cropright", "1"), kHorizontalCrop);
  // A zero band is accepted even when no frame size is known.
  Session.SetCropBottom(0);
  EXPECT_EQ(Session.Options.CropBottom, 0);
}

// The first character lands in the lowest byte, so the four bytes read right to left in the hex
// value. Empty text keeps the previous tag. Three or five characters are refused for video, audio
// and subtitle alike, with a message beginning with the stream kind; rfind at position 0 checks
// only that prefix.
TEST_F(SessionOptionTest, CodecTagsAreLittleEndianFourCharacterCodes) {
  Session.SetOption("vtag", "XVID");
  EXPECT_EQ(Session.Options.VideoCodecTag, 0x44495658u);
  Session.SetOption("vtag", "");
  EXPECT_EQ(Session.Options.VideoCodecTag, 0x44495658u);
  for (const auto& [name, kind] : {std::pair{"vtag", "video"}, {"atag", "audio"}, {"stag", "subtitle"}}) {
    for (const char* bad : {"XVI", "XVIDX"}) {
      const std::string message = FailureOf(name, bad);
      EXPECT_EQ(message.rfind(std::string(kind) + " tag parameter must be 4 chars", 0), 0u) << message;
    }
  }
  EXPECT_EQ(Session.Options.VideoCodecTag, 0x44495658u);
  EXPECT_EQ(Session.Options.AudioCodecTag, 0u);
  // Bytes count as unsigned, so 0xff fills the low byte without spreading into the higher ones.
  Session.SetAudioTag("\xff\x01\x02\x03");
  EXPECT_EQ(Session.Options.AudioCodecTag, 0x030201ffu);
}

TEST_F(SessionOptionTest, CodecSelection) {
  // "copy" sets the copy flag and clears any codec name given before it.
  Session.SetOption("vcodec", "mpeg4");
  Session.SetOption("vcodec", "copy");
  EXPECT_EQ(Session.Options.VideoStreamCopy, 1);
  EXPECT_FALSE(Session.Options.VideoCodecName.has_value());
  // Naming a codec later does not undo the copy.
  Session.SetOption("vcodec", "mpeg4");
  EXPECT_EQ(Session.Options.VideoCodecName, "mpeg4");
  EXPECT_EQ(Session.Options.VideoStreamCopy, 1);
  // Empty text keeps the stored codec name.
  Session.SetOption("vcodec", "");
  EXPECT_EQ(Session.Options.VideoCodecName, "mpeg4");

  // The direct setters follow the same rules as the option names, including "copy" for subtitles.
  Session.SetAudioCodec("mp2");
  Session.SetSubtitleCodec("copy");
  EXPECT_EQ(Session.Options.AudioCodecName, "mp2");
  EXPECT_EQ(Session.Options.SubtitleStreamCopy, 1);
}

TEST_F(SessionOptionTest, StreamMapsReadBase0Numbers) {
  struct TCase {
    const char* Text;
    TStreamMap Map;
  };
  // Numbers are read with base 0, so "0x1" is hex and "010" is octal 8. A missing stream number
  // counts as 0. When only one pair is given, the last two fields repeat the first two;
  // "1.1:0x10.07" supplies both pairs.
  const TCase cases[] = {
      {"0.1", {0, 1, 0, 1}},        {"0:1:1:0", {0, 1, 1, 0}},
      {"0x1.2", {1, 2, 1, 2}},      {"010.2", {8, 2, 8, 2}},
      {"1", {1, 0, 1, 0}},          {"2:3", {2, 3, 2, 3}},
      {"1.1:0x10.07", {1, 1, 16, 7}},
      // An index beyond the 32-bit range stays out of range instead of wrapping round.
      {"4294967296.0", {2147483647, 0, 2147483647, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Cleared before each case so that the size check sees only the map just added.
    Session.Options.StreamMaps.clear();
    Session.SetOption("map", c.Text);
    ASSERT_EQ(Session.Options.StreamMaps.size(), 1u);
    EXPECT_TRUE(Session.Options.StreamMaps[0] == c.Map);
  }
  // No input is open yet, so only a negative index is plainly wrong now.
  EXPECT_EQ(FailureOf("map", "-1.5"),
            "Stream map \"-1:5\" asks for input stream #-1.5, but there is no input file #-1 (the task has 0 input files)");
  // The meta-data map accepts a comma separator and hex numbers as well.
  Session.SetOption("map_meta_data", "0x2,1");
  ASSERT_EQ(Session.Options.MetaDataMaps.size(), 1u);
  EXPECT_TRUE((Session.Options.MetaDataMaps[0] == TMetaDataMap{2, 1}));
}

TEST(OptionMapLimits, MapsStopAtTheSessionCapacity) {
  // A plain test has no fixture, so the libraries are loaded here; ASSERT stops the test if
  // loading fails.
  ASSERT_NO_THROW(TFFmpegLoader::Instance().Load(kRequiredLibraries));
  TCustomFFmpeg session(2);
  session.Reset();
  // 2 * kMaxStreams maps fill the list; with kMaxStreams at 20 that is the 40 entries checked
  // below, and the next map throws without being added.
  for (int i = 0; i < 2 * kMaxStreams; ++i) session.SetOption("map", "0." + std::to_string(i));
  EXPECT_THROW(session.SetOption("map", "0.0"), FFmpegException);
  EXPECT_EQ(session.Options.StreamMaps.size(), 40u);
  // Two meta-data maps are accepted in this session built with 2, and a third throws and is not
  // stored.
  session.SetOption("map_meta_data", "0:0");
  session.SetOption("map_meta_data", "1:0");
  EXPECT_THROW(session.SetOption("map_meta_data", "0:1"), FFmpegException);
  EXPECT_EQ(session.Options.MetaDataMaps.size(), 2u);
}

TEST_F(SessionOptionTest, QuantisationMatrices) {
  Session.SetOption("intra_matrix", Numbers(64));
  ASSERT_TRUE(Session.Options.IntraMatrix.has_value());
  EXPECT_EQ((*Session.Options.IntraMatrix)[63], 64);

  // A short matrix names the last coefficient read; what was read before stays.
  const std::string short63 = Numbers(63);
  EXPECT_EQ(FailureOf("intra_matrix", short63), "Syntax error in matrix \"" + short63 + "\" at coeff 62");
  // The slot after the last one read is 0, not the 64 from the earlier matrix, so nothing of the
  // old matrix survives a failed parse.
  EXPECT_EQ((*Session.Options.IntraMatrix)[62], 63);
  EXPECT_EQ((*Session.Options.IntraMatrix)[63], 0);

  // Text after the 64th coefficient is ignored; fields are read as their leading number.
  Session.SetOption("inter_matrix", Numbers(64) + ",65,junk");
  EXPECT_EQ((*Session.Options.InterMatrix)[63], 64);
  // This gives 64 fields: 70000 keeps only its low 16 bits (4464), the leading blank before 7x is
  // skipped and "7x" reads as 7. The 61 numbers fill slots 2 to 62, and "abc" reads as 0 into slot
  // 63 without an error, because 64 fields were found.
  Session.SetOption("inter_matrix", "70000, 7x," + Numbers(61) + ",abc");
  EXPECT_EQ((*Session.Options.InterMatrix)[0], 70000 & 0xFFFF);
  EXPECT_EQ((*Session.Options.InterMatrix)[1], 7);
  EXPECT_EQ((*Session.Options.InterMatrix)[63], 0);

  // Empty text and a single number both report coeff 0. After "5" only slot 0 holds a value.
  EXPECT_EQ(FailureOf("inter_matrix", ""), "Syntax error in matrix \"\" at coeff 0");
  EXPECT_EQ(FailureOf("inter_matrix", "5"), "Syntax error in matrix \"5\" at coeff 0");
  EXPECT_EQ((*Session.Options.InterMatrix)[0], 5);
  EXPECT_EQ((*Session.Options.InterMatrix)[1], 0);
}

TEST_F(SessionOptionTest, InputTimestampScales) {
  // The input number and scale may be split by ':' or ',', the number is read with base 0, and a
  // missing scale stores 0.0.
  Session.SetOption("itsscale", "1:2.5");
  Session.SetOption("itsscale", "0x2,0.5");
  Session.SetOption("itsscale", "3");
  EXPECT_EQ(Session.Options.InputTsScales[1], 2.5);
  EXPECT_EQ(Session.Options.InputTsScales[2], 0.5);
  EXPECT_EQ(Session.Options.InputTsScales[3], 0.0);
  // Indexes from 20 up, negatives and numbers too large for any integer share one message.
  for (const char* bad : {"20:2", "-1:2", "99999999999999999999:1"})
    EXPECT_EQ(FailureOf("itsscale", bad), "stream index over MAX_STREAMS(20)") << bad;
  // bad + 2 skips the "0:" prefix, so the message quotes only the scale text; overflow, NaN and
  // infinity are all refused.
  for (const char* bad : {"0:1e400", "0:nan", "0:-inf"})
    EXPECT_EQ(FailureOf("itsscale", bad), "'" + std::string(bad + 2) + "' is not a valid floating point value");
  EXPECT_EQ(Session.Options.InputTsScales[0], 0.0);
}

TEST(OptionInputLimit, AScaleForAnInputBeyondTheCapacityIsRefused) {
  ASSERT_NO_THROW(TFFmpegLoader::Instance().Load(kRequiredLibraries));
  TCustomFFmpeg session(1);
  session.Reset();
  // TREVALO_FIXTURE_DIR comes from the build; one input is opened so the session holds as many
  // inputs as its capacity.
  ASSERT_NO_THROW(session.OpenInputFile(std::string(TREVALO_FIXTURE_DIR) + "/video_only.flv"));
  EXPECT_THROW(session.SetOption("itsscale", "0:2"), FFmpegException);
  // The refused scale must leave every slot at its initial 0.0.
  for (double scale : session.Options.InputTsScales) EXPECT_EQ(scale, 0.0);
}

TEST_F(SessionOptionTest, MetadataPairs) {
  // The text is split at the first '=', so the value may itself contain '='; an empty value is
  // kept. Pairs are kept in the order given.
  Session.SetOption("metadata", "title=A=B");
  Session.SetOption("metadata", "comment=");
  // SetMetadata takes key and value apart, so no '=' is looked for.
  Session.SetMetadata("author", "no=parsing");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"title", "A=B"}, {"comment", ""}, {"author", "no=parsing"}};
  EXPECT_EQ(Session.Options.Metadata, expected);
  // A text without '=' is refused and adds no pair.
  EXPECT_EQ(FailureOf("metadata", "title"), "Missing =");
  EXPECT_EQ(Session.Options.Metadata.size(), 3u);
}

TEST_F(SessionOptionTest, StreamIdentifiers) {
  // The text is "index:value"; indexes 1 and 19 are accepted, and empty text is ignored.
  Session.SetOption("streamid", "1:300");
  Session.SetOption("streamid", "19:7");
  Session.SetOption("streamid", "");
  EXPECT_EQ(Session.Options.StreamIdMap[1], 300);
  EXPECT_EQ(Session.Options.StreamIdMap[19], 7);
  for (const char* bad : {"300", ":5", "5:"})
    EXPECT_EQ(FailureOf("streamid", bad), "Invalid value \"" + std::string(bad) +
                                              "\" for option \"streamid\", required syntax is \"index:value\"");
  // Indexes outside 0 to 19, non-numbers and a value too big for 32 bits are refused. Only a
  // non-empty message is required here.
  for (const char* bad : {"20:1", "-1:1", "a:1", "1:b", "1:99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FailureOf("streamid", bad).empty());
  }
  EXPECT_EQ(Session.Options.StreamIdMap[1], 300);
}

TEST_F(SessionOptionTest, TimesAndDates) {
  // Durations are stored in microseconds, so 90 seconds is 90000000 whether written as seconds,
  // h:mm:ss, m:ss or milliseconds.
  for (const char* text : {"90", "00:01:30", "1:30", "90000ms"}) {
    Session.SetOption("t", text);
    EXPECT_EQ(Session.Options.RecordingTime, 90000000) << text;
  }
  // One microsecond is the smallest step that survives the conversion.
  EXPECT_EQ(ParseTime("ss", "0.000001", true), 1);
  EXPECT_EQ(FailureOf("t", "abc"), "Invalid duration specification for t: abc");
  EXPECT_EQ(Session.Options.RecordingTime, 90000000);

  // The timestamp is stored in whole seconds since the Unix epoch; the ".4" fraction below is
  // dropped, giving 0.
  Session.SetOption("timestamp", "2010-05-01 12:00:00Z");
  EXPECT_EQ(Session.Options.RecordTimestamp, 1272715200);
  Session.SetOption("timestamp", "1970-01-01T00:00:00.4Z");
  EXPECT_EQ(Session.Options.RecordTimestamp, 0);
  // "now" is compared with a time taken just before, allowing two seconds of drift.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  Session.SetOption("timestamp", "now");
  EXPECT_NEAR(static_cast<double>(Session.Options.RecordTimestamp), static_cast<double>(before), 2.0);
}

TEST_F(SessionOptionTest, BitRateWarnsWhenGivenInKilobits) {
  const char* const warning =
      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  // 64000 passes quietly while 64 triggers the warning; the value is stored as given, not scaled.
  Session.SetOption("b", "64000");
  EXPECT_EQ(Log.Count(llWarning, warning), 0);
  Session.SetOption("b", "64");
  EXPECT_EQ(Log.Count(llWarning, warning), 1);
  EXPECT_EQ(CodecTemplate(miVideo)->bit_rate, 64);
  Session.SetOption("ab", "32");
  EXPECT_EQ(Log.Count(llWarning, warning), 2);
  // The audio check reads the audio template, whatever the video one holds.
  Session.SetOption("ab", "128000");
  EXPECT_EQ(Log.Count(llWarning, warning), 2);
  // Empty text changes nothing, and a value that fails to parse logs no warning.
  Session.SetOption("vb", "");
  EXPECT_NE(FailureOf("b", "abc"), "");
  EXPECT_EQ(Log.Count(llWarning, warning), 2);
}

TEST_F(SessionOptionTest, BitstreamFilterChains) {
  Session.SetOption("vbsf", "h264_mp4toannexb");
  // Only the text before a later '=' names the filter, so "dump_extra" is stored without its
  // arguments. "=null" and empty text leave the subtitle list empty without an error.
  Session.SetOption("vbsf", "dump_extra=freq=k");
  Session.SetOption("absf", "aac_adtstoasc");
  Session.SetOption("sbsf", "=null");
  Session.SetOption("sbsf", "");
  EXPECT_EQ(Session.Options.VideoBitstreamFilters, (std::vector<std::string>{"h264_mp4toannexb", "dump_extra"}));
  EXPECT_EQ(Session.Options.AudioBitstreamFilters, (std::vector<std::string>{"aac_adtstoasc"}));
  EXPECT_TRUE(Session.Options.SubtitleBitstreamFilters.empty());
  // Surrounding blanks are trimmed from the name in the message. An unknown filter is not
  // appended.
  EXPECT_EQ(FailureOf("absf", " nosuch "), "Unknown bitstream filter nosuch");
  EXPECT_EQ(FailureOf("absf", "h264_mp4toannexb_x=1"), "Unknown bitstream filter h264_mp4toannexb_x=1");
  EXPECT_EQ(Session.Options.AudioBitstreamFilters.size(), 1u);
}

TEST_F(SessionOptionTest, FormatListsAreLoggedWithoutChangingAnything) {
  Session.SetOption("pix_fmt", "yuv422p");
  int pixelFormats = 0;
  while (ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormats))) ++pixelFormats;
  Session.SetOption("pix_fmt", "list");
  auto lines = Log.Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(pixelFormats) + 1);
  EXPECT_EQ(lines[0].Text.rfind("name", 0), 0u);
  EXPECT_EQ(lines[1].Text.rfind("yuv420p", 0), 0u);
  // Each listed line is logged at info level, and listing leaves the chosen format as it was.
  for (const auto& line : lines) EXPECT_EQ(line.Level, llInfo);
  EXPECT_EQ(Session.Options.FramePixelFormat, AV_PIX_FMT_YUV422P);

  Log.Clear();
  // Sample formats are counted the same way, by name lookup until it returns null; each line pads
  // the name to a column, then gives the bits.
  int sampleFormats = 0;
  while (ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(sampleFormats))) ++sampleFormats;
  Session.SetOption("sample_fmt", "list");
  lines = Log.Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(sampleFormats) + 1);
  EXPECT_EQ(lines[1].Text, "u8        8");
  EXPECT_EQ(Session.Options.AudioSampleFormat, -1);

  // An unknown pixel format is stored as "none" before the error.
  EXPECT_EQ(FailureOf("pix_fmt", "nonsense"), "Unknown pixel format requested: nonsense");
  EXPECT_EQ(Session.Options.FramePixelFormat, -1);
}

TEST_F(SessionOptionTest, FrameRateAndSize) {
  Session.SetOption("r", "25");
  EXPECT_TRUE((Session.Options.FrameRate == TRational{25, 1}));
  // Empty text keeps the frame rate; refused size and rate texts keep the earlier values.
  Session.SetOption("r", "");
  EXPECT_TRUE((Session.Options.FrameRate == TRational{25, 1}));
  Session.SetOption("s", "352x288");
  EXPECT_EQ(FailureOf("s", "352x"), "Incorrect frame size");
  EXPECT_EQ(FailureOf("r", "0"), "Incorrect frame rate");
  EXPECT_EQ(Session.Options.FrameWidth, 352);
  EXPECT_EQ(Session.Options.FrameHeight, 288);
  EXPECT_TRUE((Session.Options.FrameRate == TRational{25, 1}));
}

TEST_F(SessionOptionTest, VstatsNamesAFileBesideTheProgram) {
  // Empty text asks for a default name: vstats_ followed by six digits and .log, placed in the
  // folder of the running program, found here through /proc/self/exe.
  Session.SetOption("vstats", "");
  ASSERT_TRUE(Session.Options.VstatsFileName.has_value());
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_TRUE(std::regex_match(*Session.Options.VstatsFileName, std::regex(folder + "/vstats_[0-9]{6}\\.log")))
      << *Session.Options.VstatsFileName;
}

TEST_F(SessionOptionTest, NewStreamsGoToTheLastOutputFile) {
  // The process id keeps parallel runs from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() / ("trevalo-newstream-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // An audio codec is named before each file is opened, so both files get a stream to count.
  Session.SetOption("acodec", "mp2");
  ASSERT_GE(Session.OpenOutputFile((folder / "first.mkv").string(), false), 0);
  Session.SetOption("acodec", "mp2");
  ASSERT_GE(Session.OpenOutputFile((folder / "second.mkv").string(), false), 0);
  ASSERT_EQ(Session.OutputCount(), 2);
  const unsigned firstStreams = Session.OutputFile(0).Context->nb_streams;
  const unsigned secondStreams = Session.OutputFile(1).Context->nb_streams;

  // newaudio adds one stream to the last opened output only, using the codec and language given
  // just before it.
  Session.SetOption("acodec", "ac3");
  Session.SetOption("alang", "ger");
  Session.SetOption("newaudio", "");
  EXPECT_EQ(Session.OutputFile(0).Context->nb_streams, firstStreams);
  ASSERT_EQ(Session.OutputFile(1).Context->nb_streams, secondStreams + 1);
  ASSERT_EQ(Session.OutputFile(1).Streams.size(), secondStreams + 1);
  const TOutputStream& added = Session.OutputFile(1).Streams.back();
  ASSERT_TRUE(added.Codec);
  EXPECT_EQ(added.Codec->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(added.Codec->codec_id, AV_CODEC_ID_AC3);
  // The new stream used up the audio options given for it.
  EXPECT_FALSE(Session.Options.AudioCodecName.has_value());
  EXPECT_TRUE(Session.Options.AudioLanguage.empty());

  // The session is freed before the folder is removed, so the written files are closed first.
  Session.FreeSession();
  std::filesystem::remove_all(folder);
}

TEST_F(SessionOptionTest, TargetNormPrefixes) {
  // A pal-, ntsc- or film- prefix picks the norm: pal-vcd gives height 288 at 25 fps, and film-dvd
  // gives 480 at 24000/1001. "cd" is not a known type.
  Session.SetOption("target", "pal-vcd");
  EXPECT_EQ(Session.Options.FrameHeight, 288);
  EXPECT_TRUE((Session.Options.FrameRate == TRational{25, 1}));
  Session.SetOption("target", "film-dvd");
  EXPECT_EQ(Session.Options.FrameHeight, 480);
  EXPECT_TRUE((Session.Options.FrameRate == TRational{24000, 1001}));
  EXPECT_EQ(FailureOf("target", "ntsc-cd"), "Unknown target type");

  // Without a prefix (and the prefix is case-sensitive) the norm comes from the frame rate.
  Session.Reset();
  // After Reset no frame rate is set, so the norm cannot be guessed from it.
  EXPECT_EQ(FailureOf("target", "PAL-dvd"), "frame_rate is invalid.");
  Session.SetOption("r", "25");
  EXPECT_EQ(FailureOf("target", "PAL-dvd"), "Unknown target type");
  // Surrounding blanks and tabs are trimmed; with 25 fps, svcd takes the 576-line size.
  Session.SetOption("target", " \tsvcd ");
  EXPECT_EQ(Session.Options.FrameHeight, 576);
}

// An '=' splits the name only when it is not the first character, so "=noise" is returned whole.
TEST(OptionBitstreamFilterName, NameIsTheTextBeforeALaterEquals) {
  EXPECT_EQ(BitstreamFilterName("noise=amount=1"), "noise");
  EXPECT_EQ(BitstreamFilterName("noise"), "noise");
  EXPECT_EQ(BitstreamFilterName("=noise"), "=noise");
}

}  // namespace
}  // namespace trevalo::testing
