/*
 * Compares the group summary with expected text put together from constants, down to the single
 * blank. The fixture stores a group file in a scratch directory and fills the totals of three
 * groups; write() reads that file again at each call, so a test can change the file, the totals or
 * the options first. The list parser is also tested directly, with items that the report tests
 * only touch on.
 */
#include "report/group_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "imail/builder.h"
#include "platform/memory_file.h"
#include "testkit/expected_text.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/texts.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

using testkit::blanks;
using testkit::crlf;

// 0xC4 is the horizontal line of CP437; 76 of them make up the separator.
const std::string sep = std::string(76, '\xC4') + "\n";
const std::string heading =
    "Grp Description" + blanks(35) + "Msgs            Kb   Areas\n" + sep;

class GroupSummary : public ::testing::Test {
 protected:
  GroupSummary() {
    // Index 0 is group 1 here, whereas the arrays of the totals are indexed by the group number
    // itself.
    std::vector<std::string> descriptions(255);
    descriptions[0] = "General";  // group 1
    descriptions[2] = "Three";
    descriptions[11] = "Twelve";
    write_groups(descriptions);
    set_group(1, 2, 10, 1.5);
    // The largest 32-bit count, chosen so that a total including group 3 and another group with
    // messages wraps around.
    set_group(3, 1, 4294967295u, 0.25);
    set_group(12, 3, 7, 100.0);
  }

  void write_groups(const std::vector<std::string>& descriptions) {
    std::vector<std::uint8_t> bytes = build_group_file(descriptions);
    dir.write("imail.gr", std::string(bytes.begin(), bytes.end()));
  }
  void set_group(int g, std::uint16_t areas, std::uint32_t msgs, double kb) {
    totals.group_areas[static_cast<std::size_t>(g)] = areas;
    totals.group_msgs[static_cast<std::size_t>(g)] = msgs;
    totals.group_kb[static_cast<std::size_t>(g)] = kb;
  }
  // Needs no flush of its own before it reads the text, because write_group_summary flushes before
  // it returns 0.
  std::string write(int* result = nullptr) {
    platform::memory_file f;
    platform::text_writer out(f);
    const std::optional<group_descriptions> groups =
        read_group_descriptions(sys, dir.path("imail.gr"));
    // An unreadable or absent file leaves the optional empty, which is passed on as the null
    // pointer that stands for no group file.
    int r = write_group_summary(out, totals, opts, groups ? &*groups : nullptr);
    if (result != nullptr) *result = r;
    return f.text();
  }

  testkit::scratch_dir dir;
  testkit::test_system sys;
  area_totals totals;
  report_opts opts;
};

// The description and its padding fill 36 columns: 7 characters of "General" and 29 blanks. The
// blank after them belongs to the line format.
const std::string line1 =
    "  1 General " + blanks(29) + " " + "          10           1.5       2\n";
// 0.25 lies exactly between two tenths and is rounded to the even one, so 0.2 is printed.
const std::string line3 =
    "  3 Three " + blanks(31) + " " + "  4294967295           0.2       1\n";
const std::string line12 =
    " 12 Twelve " + blanks(30) + " " + "           7         100.0       3\n";

// With no description the blank before it and the blank after it stand side by side, followed by
// the full 36 columns of padding.
std::string empty_line(int g) {
  char num[16];
  std::snprintf(num, sizeof num, "%3d", g);
  return std::string(num) + " " + " " + blanks(36) + " " +
         "           0           0.0       0\n";
}

TEST_F(GroupSummary, GroupsWithAreasAndTotals) {
  // A value that the function does not return, so the check below shows that it was set.
  int result = -1;
  // The messages add up to 4294967312, which is 16 after the wrap at 4294967296. The Kb are
  // 101.75, printed as 101.8.
  EXPECT_EQ(write(&result), crlf(heading + line1 + line3 + line12 + sep +
                                 "total: " + blanks(34) + " " +
                                 "          16         101.8       6\n\n"));
  EXPECT_EQ(result, 0);
}

// The groups without areas fill the gaps in number order but add nothing, so the total line is the
// same as without them.
TEST_F(GroupSummary, WithEmptyEveryGroupAppears) {
  opts.selection.include_empty = true;
  std::string expected = heading + line1 + empty_line(2) + line3;
  for (int g = 4; g <= 11; ++g) expected += empty_line(g);
  expected += line12;
  for (int g = 13; g <= 255; ++g) expected += empty_line(g);
  expected += sep + "total: " + blanks(34) + " " +
              "          16         101.8       6\n\n";
  EXPECT_EQ(write(), crlf(expected));
}

TEST_F(GroupSummary, SelectionOfGroups) {
  struct row {
    const char* name;
    bool include_empty;
    std::string link, include, exclude;
    std::string body, total;
  };
  // The totals cover the shown groups alone and wrap too: groups 3 and 12 have 4294967295 + 7
  // messages, printed as 6, and groups 1 and 3 give 9.
  const row rows[] = {
      {"-e with -link hides groups without areas", true, "2:250/1", "", "",
       line1 + line3 + line12, "          16         101.8       6"},
      {"-ig 3,12", false, "", "3,12", "", line3 + line12,
       "           6         100.2       4"},
      {"-ig 03 selects group 3", false, "", "03", "", line3,
       "  4294967295           0.2       1"},
      {"items with blanks, signs, patterns, empty items", false, "",
       ",, +3,1*,", "", line1 + line3, "           9           1.8       3"},
      {"-ig with a group without areas and no -e", false, "", "2", "", "",
       "           0           0.0       0"},
      {"-ig with -e shows a group without areas", true, "", "2,12", "",
       empty_line(2) + line12, "           7         100.0       3"},
      {"-xg hides a group and its totals", false, "", "", "1,12", line3,
       "  4294967295           0.2       1"},
      {"-ig and -xg together", false, "", "1,3", "3", line1,
       "          10           1.5       2"},
  };
  // Each row sets all four options, so none is left over from the row before.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    opts.selection.include_empty = r.include_empty;
    opts.selection.link_text = r.link;
    opts.selection.include_groups = r.include;
    opts.selection.exclude_groups = r.exclude;
    EXPECT_EQ(write(), crlf(heading + r.body + sep + "total: " + blanks(34) +
                            " " + r.total + "\n\n"));
  }
  // The option texts stay as given.
  EXPECT_EQ(opts.selection.include_groups, "1,3");
}

TEST_F(GroupSummary, DescriptionWidths) {
  struct row {
    std::size_t length, blanks_between;
  };
  // Between description and count: 38 - L blanks up to 35, three for 36,
  // L - 34 above (a negative width left-adjusts).
  const row rows[] = {{0, 38}, {35, 3}, {36, 3}, {37, 3}, {40, 6}, {214, 180}};
  // Drops the groups of the fixture, leaving group 7 as the only line and the total equal to it.
  totals = {};
  set_group(7, 1, 1, 1.0);
  // The gap is one blank before the padding, the padding itself, and one blank after it. At 36
  // characters the width is 0, yet the padding string still prints its single blank. At 40 the
  // width is -4, which pads to 4 columns, so the gap is 6.
  for (const row& r : rows) {
    SCOPED_TRACE(r.length);
    std::vector<std::string> descriptions(255);
    descriptions[6] = std::string(r.length, 'd');
    write_groups(descriptions);
    EXPECT_EQ(write(), crlf(heading + "  7 " + std::string(r.length, 'd') +
                            blanks(r.blanks_between) +
                            "           1           1.0       1\n" + sep +
                            "total: " + blanks(34) + " " +
                            "           1           1.0       1\n\n"));
  }
}

TEST_F(GroupSummary, GroupsPastAShortFileHaveNoDescription) {
  // Two whole records and half of the third.
  std::vector<std::uint8_t> bytes = build_group_file({"One", "Two", "Three"});
  // Three bytes of the third record remain, and the reader must still use them: group 3 is
  // expected as "Thr".
  bytes.resize(2 * imail_group_size + 3);
  dir.write("imail.gr", std::string(bytes.begin(), bytes.end()));
  totals = {};
  set_group(2, 1, 1, 0.0);
  set_group(3, 1, 2, 0.0);
  // Lies far beyond the end of the file, so its description is empty and the line is still
  // printed.
  set_group(200, 1, 3, 0.0);
  EXPECT_EQ(
      write(),
      crlf(heading + "  2 Two " + blanks(33) + " " +
           "           1           0.0       1\n" + "  3 Thr " + blanks(33) +
           " " + "           2           0.0       1\n" + "200  " + blanks(36) +
           " " + "           3           0.0       1\n" + sep + "total: " +
           blanks(34) + " " + "           6           0.0       3\n\n"));
}

TEST_F(GroupSummary, MissingGroupFileWritesNothing) {
  platform::memory_file f;
  platform::text_writer out(f);
  // A missing file is a normal case: the result is empty, and the last two checks make sure that
  // no message was given.
  EXPECT_FALSE(read_group_descriptions(sys, dir.path("no-such.gr")));
  EXPECT_EQ(write_group_summary(out, totals, opts, nullptr), 1);
  // write_group_summary returns before its own flush in this case, so text left in the writer
  // would otherwise go unseen.
  out.flush();
  EXPECT_EQ(f.text(), "");
  EXPECT_EQ(sys.errors, "");
  EXPECT_EQ(sys.con.text, "");
}

TEST(GroupList, ItemsAreLeadingIntegers) {
  struct row {
    const char* list;
    int group;
    bool has;
  };
  // The whole number counts, not its start: 12 does not match 1, nor "1*" group 10. A sign is read
  // as part of the number, so "-3" is not group 3. The last row has a number far above the group
  // range, which must not be cut down to a match.
  const row rows[] = {
      {"3", 3, true},     {"03", 3, true},    {" 3", 3, true},
      {"+3", 3, true},    {"-3", 3, false},   {"3x", 3, true},
      {"1*", 1, true},    {"1*", 10, false},  {"12", 1, false},
      {"1,2,3", 2, true}, {",,5,,", 5, true}, {"abc", 1, false},
      {"", 1, false},     {"4, 5", 5, true},  {"99999999999", 255, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.list) + " / " + std::to_string(r.group));
    EXPECT_EQ(group_list_has(r.list, r.group), r.has);
  }
}

}  // namespace
}  // namespace vornel
