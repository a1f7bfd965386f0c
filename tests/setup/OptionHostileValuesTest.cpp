// Every option against a table of hostile values: no value crashes the
// session, and a value that fails changes nothing (beyond the few handlers
// that are documented to change a field before their check).
#include <string>
#include <vector>

#include "setup/OptionTestSupport.h"
#include "base/Exceptions.h"

namespace trevalo::testing {
namespace {

const char* const kOptionNames[] = {
    "L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "loglevel", "f", "i", "y", "map",
    "map_meta_data", "t", "fs", "ss", "itsoffset", "itsscale", "timestamp", "metadata", "dframes", "benchmark",
    "timelimit", "dump", "hex", "re", "loop_input", "loop_output", "v", "threads", "vsync", "async",
    "adrift_threshold", "vglobal", "copyts", "shortest", "dts_delta_threshold", "programid", "xerror", "copyinkf",
    "b", "vb", "vframes", "r", "s", "aspect", "pix_fmt", "croptop", "cropbottom", "cropleft", "cropright", "padtop",
    "padbottom", "padleft", "padright", "padcolor", "intra", "vn", "vdt", "qscale", "rc_override", "vcodec",
    "me_threshold", "sameq", "pass", "passlogfile", "deinterlace", "psnr", "vstats", "vstats_file", "vhook",
    "vfilters", "vf", "intra_matrix", "inter_matrix", "top", "dc", "vtag", "newvideo", "vlang", "qphist",
    "force_fps", "streamid", "ab", "aframes", "aq", "ar", "ac", "an", "acodec", "atag", "vol", "newaudio", "alang",
    "sample_fmt", "sn", "scodec", "newsubtitle", "slang", "stag", "vc", "tvstd", "isync", "muxdelay", "muxpreload",
    "absf", "vbsf", "sbsf",
    // Names the table does not know go to the codec, format and scaler templates.
    "g", "flags", "packetsize", "sws_flags", "bt", "abt", "foo", ""};

std::vector<std::string> HostileValues() {
  return {"",
          " ",
          "\t\n",
          "0",
          "-1",
          "abc",
          "99999999999999999999",
          "-99999999999999999999",
          "9223372036854775807",
          "-9223372036854775808",
          "1e400",
          "-1e-400",
          "nan",
          "inf",
          ":",
          "::",
          "1:",
          ":1",
          "1:2:3:4:5",
          "=",
          "==",
          "a=b=c",
          "0x",
          "0x.",
          ",",
          ",,,",
          "1,2,3",
          "%s%s%n%x",
          "\xff\xfe\xfd",
          std::string("a\0b", 3),
          "-",
          "+",
          "+-1",
          "1 2",
          "copy",
          "list",
          "pgmyuv",
          "XVIDX",
          std::string(100000, '9'),
          std::string(100000, 'a'),
          std::string(100000, ':'),
          std::string(100000, ',')};
}

// What a failing option may have changed before its check.
void AllowDocumentedChanges(const std::string& Name, const TOptionState& After, TOptionState& Expected) {
  if (Name == "pix_fmt") Expected.FramePixelFormat = After.FramePixelFormat;
  if (Name == "intra_matrix") Expected.IntraMatrix = After.IntraMatrix;
  if (Name == "inter_matrix") Expected.InterMatrix = After.InterMatrix;
}

TEST_F(SessionOptionTest, HostileValuesNeitherCrashNorLeaveHalfChanges) {
  const auto values = HostileValues();
  for (const char* name : kOptionNames) {
    Session.Reset();
    Session.SetOption("s", "320x240");  // so that the crop options get past their first check
    for (const auto& value : values) {
      SCOPED_TRACE(std::string(name) + " [" + value.substr(0, 24) + "] of " + std::to_string(value.size()));
      const TOptionState before = Session.Options;
      const size_t namesBefore = Session.OptionContexts.OptionNames.size();
      bool failed = false;
      try {
        Session.SetOption(name, value);
      } catch (const FFmpegException& e) {
        failed = true;
        EXPECT_STRNE(e.what(), "");
      } catch (const EAssertionFailed& e) {
        failed = true;
        EXPECT_STRNE(e.what(), "");
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception type: " << e.what();
        failed = true;
      }
      if (!failed) continue;
      TOptionState expected = before;
      AllowDocumentedChanges(name, Session.Options, expected);
      EXPECT_TRUE(Session.Options == expected);
      EXPECT_EQ(Session.OptionContexts.OptionNames.size(), namesBefore);
    }
  }
}

}  // namespace
}  // namespace trevalo::testing
