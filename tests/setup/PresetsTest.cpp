/*
 * Checks the built-in libx264 presets in four stages: the table and its case-insensitive lookup,
 * the translation of old option keys into the encoder's current ones, the application of each
 * entry to a real libx264 context, and LoadPreset on a session. On the encoder, preset text goes
 * through ApplyPresetText into TPresetTarget::SetOption on the context; the context is opened and
 * encodes a few frames, and the results are read back from the settings record the encoder writes
 * into its stream and from the level byte of its first SPS. Options must be applied before Open,
 * because the encoder reads them when it opens. LoadPreset tests read their results from the
 * session's codec templates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/Exceptions.h"
#include "engine/FFmpeg.h"
#include "setup/Presets.h"
#include "common/TestSupport.h"

namespace trevalo {
namespace {

using test::TLibraryTest;
using test::TLogCapture;
using test::TTempFolder;

// --- The table -----------------------------------------------------------------

TEST(BuiltinPresets, LookupIgnoresCase) {
  // Each of the 36 entries is checked below: its name starts with "libx264-", its text ends in a
  // newline, and lookup by its own name gives back its text.
  ASSERT_EQ(BuiltinPresets().size(), 36u);
  EXPECT_EQ(FindBuiltinPreset("libx264-baseline"), "coder=0\nbf=0\nflags2=-wpred-dct8x8\nwpredp=0\n");
  EXPECT_EQ(FindBuiltinPreset("LIBX264-Main"), "flags2=-dct8x8\n");
  EXPECT_EQ(FindBuiltinPreset("libx264-ipod320"),
            "coder=0\nbf=0\nflags2=-wpred-dct8x8\nlevel=13\nmaxrate=768000\nbufsize=3000000\nwpredp=0\n");
  EXPECT_EQ(FindBuiltinPreset("libx264-ipod640"),
            "coder=0\nbf=0\nrefs=1\nflags2=-wpred-dct8x8\nlevel=30\nmaxrate=10000000\nbufsize=10000000\nwpredp=0\n");
  EXPECT_EQ(FindBuiltinPreset("libx264-lossless_ultrafast"),
            "coder=0\nflags=+loop\ncmp=+chroma\npartitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\n"
            "me_method=dia\nsubq=0\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\n"
            "b_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\ndirectpred=1\nflags2=+fastpskip\ncqp=0\n");
  // An empty result means not found: the short name "hq", a trailing space and an empty name all
  // miss, since the table is searched with the full name only.
  EXPECT_EQ(FindBuiltinPreset("hq"), "");
  EXPECT_EQ(FindBuiltinPreset("libx264-hq "), "");
  EXPECT_EQ(FindBuiltinPreset(""), "");
  for (const auto& preset : BuiltinPresets()) {
    const std::string text = preset.Options;
    EXPECT_EQ(std::string(preset.Name).rfind("libx264-", 0), 0u) << preset.Name;
    EXPECT_EQ(text.back(), '\n') << preset.Name;
    EXPECT_EQ(FindBuiltinPreset(preset.Name), text) << preset.Name;  // names are unique
  }
}

// One old key may become several pairs, one per flag, in the order written. For example
// "+bpyramid-mixed_refs" gives b-pyramid=normal, then mixed-refs=0. Partition flags are gathered
// into one list in a fixed order, i4x4,i8x8,p4x4,p8x8,b8x8, or "none" when all are off. One
// unknown flag such as partx9 leaves the whole value untouched, while flags with no successor stay
// under their old key one by one.
TEST(BuiltinPresets, OldKeysBecomeTheirSuccessors) {
  struct TCase {
    const char* Key;
    const char* Value;
    std::vector<std::pair<std::string, std::string>> Expected;
  };
  const TCase cases[] = {
      {"flags2",
       "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree",
       {{"b-pyramid", "normal"}, {"mixed-refs", "0"}, {"weightb", "1"}, {"8x8dct", "0"}, {"fast-pskip", "1"},
        {"mbtree", "0"}}},
      {"flags2", "-bpyramid", {{"b-pyramid", "none"}}},
      {"flags2", "+fast-brdo", {{"flags2", "+fast"}, {"flags2", "-brdo"}}},  // flags without successor stay
      {"flags", "-loop", {{"x264-params", "no-deblock=1"}}},
      {"flags", "+loop+global_header", {{"x264-params", "no-deblock=0"}, {"flags", "+global_header"}}},
      {"partitions", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", {{"partitions", "i4x4,p8x8"}}},
      {"partitions", "+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8", {{"partitions", "i4x4,i8x8,p4x4,p8x8,b8x8"}}},
      {"partitions", "-parti8x8-parti4x4-partp8x8-partb8x8", {{"partitions", "none"}}},
      {"partitions", "+parti4x4+partx9", {{"partitions", "+parti4x4+partx9"}}},
      {"me_method", "umh", {{"motion-est", "umh"}}},
      {"directpred", "3", {{"direct-pred", "3"}}},
      {"cqp", "0", {{"qp", "0"}}},
      {"wpredp", "2", {{"weightp", "2"}}},
      {"coder", "1", {{"coder", "1"}}},
      {"level", "13", {{"level", "13"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // The results are copied into std::pair so that EXPECT_EQ can compare them and print them.
    for (const auto& pair : TranslateBuiltinOption(c.Key, c.Value)) got.emplace_back(pair.Key, pair.Value);
    EXPECT_EQ(got, c.Expected) << c.Key << "=" << c.Value;
  }
}

// --- Built-in entries on a real H.264 encoder ------------------------------------

struct TFrameFree {
  // av_frame_free takes the address of a pointer, so the deleter passes its own copy, which the
  // call sets to null.
  void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};

// A libx264 encoder context that options are set on as the file set-up does.
class TX264Encoder {
 public:
  TX264Encoder() : FContext(ff::avcodec_alloc_context3(ff::avcodec_find_encoder_by_name("libx264"))) {}
  AVCodecContext* Context() const { return FContext.get(); }

  // AV_OPT_SEARCH_CHILDREN lets a key reach the options of libx264's private context as well as
  // the generic ones. SelectCodec fails the test, because no built-in entry should choose a codec.
  TPresetTarget Target() {
    TPresetTarget target;
    target.SetOption = [this](const std::string& Key, const std::string& Value) {
      return ff::av_opt_set(FContext.get(), Key.c_str(), Value.c_str(), AV_OPT_SEARCH_CHILDREN) >= 0;
    };
    target.SelectCodec = [](const std::string& Name, const std::string&) { ADD_FAILURE() << Name; };
    return target;
  }

  // Fixed size, pixel format, 25 fps and one thread give each opening the same setup, so only the
  // applied options differ between encoders. The result is avcodec_open2's: 0 on success.
  int Open() {
    FContext->width = 64;
    FContext->height = 64;
    FContext->pix_fmt = AV_PIX_FMT_YUV420P;
    FContext->time_base = {1, 25};
    FContext->framerate = {25, 1};
    FContext->thread_count = 1;
    return ff::avcodec_open2(FContext.get(), nullptr, nullptr);
  }

  // Encodes a few moving frames and returns the whole stream.
  std::string Encode() {
    std::string stream;
    TPacketPtr packet(ff::av_packet_alloc());
    auto drain = [&] {
      while (ff::avcodec_receive_packet(FContext.get(), packet.get()) == 0) {
        stream.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
        ff::av_packet_unref(packet.get());
      }
    };
    for (int i = 0; i < 8; ++i) {
      std::unique_ptr<AVFrame, TFrameFree> frame(ff::av_frame_alloc());
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = 64;
      frame->height = 64;
      if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return {};
      for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes of 4:2:0 are 32 by 32 and luma is 64 by 64, so rows also serves as the
        // column count.
        const int rows = plane ? 32 : 64;
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < rows; ++x)
            frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x * 3 + y + i * 5 + plane * 40);
      }
      frame->pts = i;
      if (ff::avcodec_send_frame(FContext.get(), frame.get()) < 0) return {};
      drain();
    }
    ff::avcodec_send_frame(FContext.get(), nullptr);
    drain();
    return stream;
  }

 private:
  TCodecContextPtr FContext;
};

// The encoder's own record of its settings, which it writes into the stream.
std::string EncoderSettings(const std::string& Stream) {
  // The record runs from "options: " (9 characters) to the next NUL. Spaces are added at both ends
  // so a test can match " key=value " exactly; " ref=1 " then never matches inside " ref=16 ". An
  // empty result means no record was found.
  const size_t start = Stream.find("options: ");
  if (start == std::string::npos) return {};
  const size_t end = Stream.find('\0', start);
  return " " + Stream.substr(start + 9, end == std::string::npos ? std::string::npos : end - start - 9) + " ";
}

// level_idc of the first sequence parameter set.
int StreamLevel(const std::string& Stream) {
  // The explicit length 4 is needed, since the literal begins with NUL bytes. The check against
  // sps + 7 keeps the read at offset 6 inside the stream, and -1 means no match.
  const size_t sps = Stream.find(std::string("\x00\x00\x01\x67", 4));
  return sps == std::string::npos || sps + 7 > Stream.size() ? -1 : static_cast<uint8_t>(Stream[sps + 6]);
}

std::vector<std::string> BuiltinNames() {
  std::vector<std::string> names;
  for (const auto& preset : BuiltinPresets()) names.emplace_back(preset.Name);
  return names;
}

class BuiltinPresetOnEncoder : public TLibraryTest, public testing::WithParamInterface<std::string> {};

// With translation on, no warning may be logged for any entry, so every key is either translated
// or accepted. The encoder must then open and write its settings record.
TEST_P(BuiltinPresetOnEncoder, AppliesOpensAndEncodesWithoutWarnings) {
  TX264Encoder encoder;
  ASSERT_TRUE(encoder.Context()) << "the libx264 encoder is missing";
  TLogCapture log;
  ApplyPresetText(GetParam(), FindBuiltinPreset(GetParam()), true, encoder.Target());
  EXPECT_EQ(log.At(llWarning), std::vector<std::string>{});
  ASSERT_EQ(encoder.Open(), 0);
  EXPECT_NE(EncoderSettings(encoder.Encode()), "");
}

// GoogleTest names allow only letters, digits and underscores, so libx264-hq becomes libx264_hq.
INSTANTIATE_TEST_SUITE_P(All, BuiltinPresetOnEncoder, testing::ValuesIn(BuiltinNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

class PresetEncoderTest : public TLibraryTest {};

// Each token must appear in the preset's record and be absent from the plain encoder's record, so
// a match shows the preset changed that setting.
TEST_F(PresetEncoderTest, TranslatedKeysReachTheEncoder) {
  struct TCase {
    const char* Preset;
    std::vector<const char*> Settings;  // as the encoder records them; none is the encoder's default
  };
  const TCase cases[] = {
      // flags=-loop, me_method, flags2 (mixed_refs, dct8x8, mbtree), partitions, wpredp, coder, sc_threshold
      {"libx264-ultrafast",
       {"deblock=0:0:0", "me=dia", "mixed_ref=0", "8x8dct=0", "mbtree=0", "analyse=0x1:0", "weightp=0", "cabac=0",
        "scenecut=0", "subme=0", "bframes=0"}},
      // cqp, me_method=esa, partitions with p4x4
      {"libx264-lossless_max", {"rc=cqp", "qp=0", "me=esa", "analyse=0x3:0x33", "ref=16", "subme=8"}},
      // directpred=3, b_strategy=2, flags2 without bpyramid, wpred on
      {"libx264-hq", {"direct=3", "b_adapt=2", "me=umh", "subme=8", "ref=4"}},
      // flags2 turning bpyramid and wpred off
      {"libx264-fastfirstpass", {"b_pyramid=0", "weightb=0", "direct=3", "analyse=0x1:0", "me=dia"}},
  };
  // The plain encoder opens with no preset, and its record is the baseline each expected token is
  // checked against.
  TX264Encoder plain;
  ASSERT_EQ(plain.Open(), 0);
  const std::string defaults = EncoderSettings(plain.Encode());
  ASSERT_NE(defaults, "");
  for (const auto& c : cases) {
    TX264Encoder encoder;
    ApplyPresetText(c.Preset, FindBuiltinPreset(c.Preset), true, encoder.Target());
    ASSERT_EQ(encoder.Open(), 0) << c.Preset;
    const std::string settings = EncoderSettings(encoder.Encode());
    for (const char* setting : c.Settings) {
      const std::string token = std::string(" ") + setting + " ";
      EXPECT_NE(settings.find(token), std::string::npos) << c.Preset << ": " << setting << " in" << settings;
      EXPECT_EQ(defaults.find(token), std::string::npos) << setting << " is the encoder's default";
    }
  }
}

// The record gives rates in kbit/s: maxrate=768000 from ipod320 appears as vbv_maxrate=768, and
// bufsize=3000000 as vbv_bufsize=3000. level=13 is expected as 13 in the SPS.
TEST_F(PresetEncoderTest, LevelAndRateLimitsOfThePlayerEntries) {
  struct TCase {
    const char* Preset;
    int Level;
    const char* Rates;
  };
  const TCase cases[] = {
      {"libx264-ipod320", 13, " vbv_maxrate=768 vbv_bufsize=3000 "},
      {"libx264-ipod640", 30, " vbv_maxrate=10000 vbv_bufsize=10000 "},
  };
  for (const auto& c : cases) {
    TX264Encoder encoder;
    ApplyPresetText(c.Preset, FindBuiltinPreset(c.Preset), true, encoder.Target());
    // A target rate of 300000 bit/s is set before Open, below the maxrate of both entries.
    encoder.Context()->bit_rate = 300000;
    ASSERT_EQ(encoder.Open(), 0) << c.Preset;
    const std::string stream = encoder.Encode();
    EXPECT_EQ(StreamLevel(stream), c.Level) << c.Preset;
    EXPECT_NE(EncoderSettings(stream).find(c.Rates), std::string::npos) << EncoderSettings(stream);
    EXPECT_NE(EncoderSettings(stream).find(" cabac=0 "), std::string::npos);
  }
}

// With translation on, a key the library rejects is logged and skipped, and the lines after it
// still apply: bf=2, between the two rejected lines, sets max_b_frames to 2. +brdo has no
// successor, so it stays under flags2 and is rejected.
TEST_F(PresetEncoderTest, BuiltinKeyWithoutSuccessorIsSkippedWithWarning) {
  TX264Encoder encoder;
  TLogCapture log;
  ApplyPresetText("libx264-test", "flags2=+brdo\nbf=2\ndeblockalpha=0\n", true, encoder.Target());
  EXPECT_EQ(encoder.Context()->max_b_frames, 2);
  const std::vector<std::string> warnings = log.At(llWarning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "libx264-test: option \"flags2\" = \"+brdo\" not accepted by the codec library, skipped");
  EXPECT_NE(warnings[1].find("\"deblockalpha\""), std::string::npos);
  ASSERT_EQ(encoder.Open(), 0);

  // The same lines from a file fail on the first one.
  TX264Encoder other;
  // With translation off, the first rejected line throws FFmpegException.
  EXPECT_THROW(ApplyPresetText("x.txt", "flags2=+brdo\n", false, other.Target()), FFmpegException);
}

// --- LoadPreset on a session -------------------------------------------------

class LoadPresetTest : public TLibraryTest {
 protected:
  // Each test starts from a reset session, so options set by an earlier test do not carry over.
  void SetUp() override {
    TLibraryTest::SetUp();
    Session.Reset();
  }
  // "?" means the option could not be read. av_opt_get allocates the text it returns, so it is
  // freed here.
  std::string TemplateOption(TMediaIndex Kind, const char* Name) {
    uint8_t* text = nullptr;
    if (ff::av_opt_get(Session.OptionContexts.CodecTemplates[Kind].get(), Name, 0, &text) < 0) return "?";
    std::string value(reinterpret_cast<char*>(text));
    ff::av_free(text);
    return value;
  }
  // Binary mode keeps the "\r\n" and lone "\r" in the test texts exactly as written.
  std::string File(const std::string& Name, const std::string& Text) {
    const std::string path = Folder.File(Name);
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  // Returns the exception's message, or an empty string when LoadPreset succeeds.
  std::string ErrorOf(const std::string& OptionName, const std::string& PresetName) {
    try {
      Session.LoadPreset(OptionName, PresetName);
    } catch (const FFmpegException& e) {
      return e.what();
    }
    return "";
  }
  TCustomFFmpeg Session{1};
  TTempFolder Folder;
};

// A full name is found whatever the video codec. A short name is completed with the video codec's
// name, or the subtitle codec's when no video codec is set, and case is ignored. In each case the
// hq entry lands in the video template, shown by refs 4 and g 250.
TEST_F(LoadPresetTest, FindsBuiltinsByNameOrCodecPrefix) {
  struct TCase {
    const char* Option;
    const char* Preset;
    const char* VideoCodec;
    const char* SubtitleCodec;
  };
  const TCase cases[] = {
      {"vpre", "libx264-hq", nullptr, nullptr},  // whatever the video codec
      {"vpre", "libx264-hq", "mpeg4", nullptr},
      {"vpre", "hq", "libx264", nullptr},
      {"vpre", "HQ", "libx264", nullptr},
      {"vpre", "hq", nullptr, "libx264"},  // no video codec: the subtitle codec completes the name
      {"spre", "hq", nullptr, "libx264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Option << " " << c.Preset);
    Session.Reset();
    if (c.VideoCodec) Session.SetOption("vcodec", c.VideoCodec);
    if (c.SubtitleCodec) Session.SetOption("scodec", c.SubtitleCodec);
    EXPECT_EQ(ErrorOf(c.Option, c.Preset), "");
    EXPECT_EQ(TemplateOption(miVideo, "refs"), "4");
    EXPECT_EQ(TemplateOption(miVideo, "g"), "250");
  }
}

// The message quotes the name as asked: "nosuch" is not completed to libx264-nosuch. A folder
// given to "fpre" counts as not found. An empty option or preset name loads nothing and raises no
// error.
TEST_F(LoadPresetTest, MissingPresetsNameWhatWasAsked) {
  Session.SetOption("vcodec", "libx264");
  // "fpre" never searches the table, and a file name is never completed.
  EXPECT_EQ(ErrorOf("fpre", "libx264-default"), "Preset \"libx264-default\" not found");
  EXPECT_EQ(ErrorOf("vpre", "nosuch"), "Preset \"nosuch\" not found");
  EXPECT_EQ(ErrorOf("fpre", Folder.Dir()), "Preset \"" + Folder.Dir() + "\" not found");
  EXPECT_EQ(ErrorOf("", "libx264-hq"), "");
  EXPECT_EQ(ErrorOf("vpre", ""), "");
}

// "\r\n" and a lone "\r" both end a line, blank lines are skipped, and a line's outer whitespace
// is trimmed. Space around '=' stays in the key and value, so " b = 500000 " fails as key "b "
// with value " 500000". A line without '=', with an empty key or with an empty value is invalid
// syntax.
TEST_F(LoadPresetTest, FilesApplyTheirLinesInOrder) {
  struct TCase {
    const char* Text;
    const char* Error;  // after "<file>: "; empty when the file applies
    const char* Gop;    // "g" of the video template afterwards
  };
  const TCase cases[] = {
      {"g=11\r\nrefs=5\r\rbf=2", "", "11"},
      {"\n  g=12  \n\n", "", "12"},
      {"", "", "12"},  // the codec's default
      {"g=77\r\n# comment\r\n", "Invalid syntax: \"# comment\"", "77"},  // lines before stay applied
      {"g=78\n=5\n", "Invalid syntax: \"=5\"", "78"},
      {"g=\n", "Invalid syntax: \"g=\"", "12"},
      {" b = 500000 ", "Invalid option or argument: \"b = 500000\", parsed as \"b \" = \" 500000\"", "12"},
      // Files are applied as written: old keys are not translated.
      {"flags2=+mixed_refs", "Invalid option or argument: \"flags2=+mixed_refs\", parsed as \"flags2\" = \"+mixed_refs\"",
       "12"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Session.Reset();
    const std::string path = File("preset" + std::to_string(index++) + ".txt", c.Text);
    const std::string error = ErrorOf("fpre", path);
    // On failure the expected message is "<path>: <reason>"; an empty Error means the file must
    // apply without one.
    EXPECT_EQ(error, *c.Error ? path + ": " + c.Error : "");
    EXPECT_EQ(TemplateOption(miVideo, "g"), c.Gop);
  }
  Session.Reset();
  EXPECT_EQ(ErrorOf("fpre", File("rates.txt", "g=11\r\nrefs=5\r\rbf=2")), "");
  EXPECT_EQ(TemplateOption(miVideo, "refs"), "5");
  EXPECT_EQ(TemplateOption(miVideo, "bf"), "2");
  // "apre" applies to the audio template, and the line ab=128000 shows up there as the option b.
  EXPECT_EQ(ErrorOf("apre", File("audio.txt", "ab=128000\n\n")), "");
  EXPECT_EQ(TemplateOption(miAudio, "b"), "128000");
}

TEST_F(LoadPresetTest, PresetLinesMayChooseTheCodec) {
  // Lines that choose a codec set session options, and their keys ignore case: vcodec=copy turns
  // on video stream copy, and ACodec sets the audio codec name.
  EXPECT_EQ(ErrorOf("fpre", File("copy.txt", "vcodec=copy\nACodec=libmp3lame\n")), "");
  EXPECT_EQ(Session.Options.VideoStreamCopy, 1);
  EXPECT_EQ(Session.Options.AudioCodecName.value_or("none"), "libmp3lame");
}

}  // namespace
}  // namespace trevalo
