// Every option against a table of hostile values: no value crashes the
// session, and a value that fails changes nothing (beyond the few handlers
// that are documented to change a field before their check).
#include <string>
#include <vector>

#include "setup/OptionTestSupport.h"
#include "base/Exceptions.h"
#include "setup/OptionTable.h"

namespace trevalo::testing {
namespace {

// Every option of the table, so that a new option is covered the day it
// lands, and names the table does not know, which go to the codec, format and
// scaler templates.
std::vector<std::string> OptionNames() {
  std::vector<std::string> names = OptionTableNames();
  for (const char* generic : {"g", "flags", "packetsize", "sws_flags", "bt", "abt", "foo", ""}) names.push_back(generic);
  return names;
}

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
  for (const std::string& name : OptionNames()) {
    Session.Reset();
    Session.SetOption("s", "320x240");  // so that the crop options get past their first check
    for (const auto& value : values) {
      SCOPED_TRACE(name + " [" + value.substr(0, 24) + "] of " + std::to_string(value.size()));
      const TOptionState before = Session.Options;
      const size_t namesBefore = Session.OptionContexts.OptionNames.size();
      bool failed = false;
      try {
        Session.SetOption(name, value);
      } catch (const FFmpegException& e) {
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
