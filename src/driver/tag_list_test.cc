#include "driver/tag_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/builder.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(TagList, EveryTagOfTheAreaFileInItsOrderAsUtf8) {
  const std::string full(50, 'Z');  // a tag that fills its field
  std::vector<area_spec> areas(5);
  areas[0].tag = "R24.SYSOP";
  areas[1].tag =
      "\x8E"
      "PFEL";         // CP437 A with diaeresis
  areas[2].tag = "";  // a record without a tag
  areas[3].tag = "A*B";
  areas[4].tag = full;
  // A record cut short at the end of the file is no area.
  const std::string area_file =
      bytes_text(build_area_file(areas)) + std::string(100, 'X');
  testkit::scratch_dir dir;
  dir.write("imail.ar", area_file);
  dir.write("imail.ar-journal", "left by a killed reset");
  testkit::test_system sys;
  sys.vars["IMAIL"] = dir.path();
  EXPECT_EQ(run({"--list-tags"}, sys), exit_ok);
  EXPECT_EQ(sys.stdout_text, "R24.SYSOP\n\xC3\x84PFEL\nA*B\n" + full + "\n");
  // No banner and no imail.cf needed; nothing is changed or mended.
  EXPECT_EQ(sys.con.text, "");
  EXPECT_EQ(sys.errors, "");
  EXPECT_EQ(dir.read("imail.ar"), area_file);
  EXPECT_EQ(dir.read("imail.ar-journal"), "left by a killed reset");
}

TEST(TagList, AMissingAreaFileIsExitThreeWithNothingListed) {
  testkit::scratch_dir dir;
  testkit::test_system sys;
  sys.vars["IMAIL"] = dir.path();
  EXPECT_EQ(run({"--list-tags"}, sys), exit_area_open);
  EXPECT_EQ(sys.errors, dir.path() + "/imail.ar: No such file or directory\n");
  EXPECT_EQ(sys.stdout_text, "");
}

}  // namespace
}  // namespace vornel
