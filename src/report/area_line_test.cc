/*
 * Runs write_area_line against an in-memory file and compares the exact text, the return value and
 * the console output. The AreaLine fixture holds a small default entry, its totals and the
 * options; a test changes these and calls write(), which returns what reached the file. Most
 * expectations are spelled out as literal lines, while one test compares random entries with the
 * printf formats kept in the header. The last test checks the type lookup by itself.
 */
#include "report/area_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/format.h"
#include "platform/memory_file.h"
#include "testkit/expected_text.h"
#include "testkit/recording_console.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

using testkit::recording_console;
using testkit::test_system;

using testkit::blanks;
using testkit::crlf;
using testkit::utc;

// GoogleTest builds a new fixture for each test, but rows looped over within one test share the
// entry, so a row must set whatever an earlier one changed, including a tag cut by write().
class AreaLine : public ::testing::Test {
 protected:
  AreaLine() {
    std::strcpy(entry.tag.data(), "ECHO");
    entry.group = 1;
    // The high bit is set on purpose to be ignored: the expected type letter is still F.
    entry.type = 0x80 | base_fido;
    entry.status = entry_active;
    entry.link_count = 3;
  }

  // Writes the entry and returns what reached the file.
  std::string write(int* result = nullptr) {
    // The inner block destroys the writer before f.text() is read, so the result does not depend
    // on when the writer passes its text on.
    platform::memory_file f;
    {
      platform::text_writer out(f);
      int r =
          write_area_line(out, entry, totals, opts, prog,
                          [this](std::time_t t) { return sys.local_time(t); });
      if (result != nullptr) *result = r;
    }
    return f.text();
  }

  void set_tag(const std::string& tag) {
    entry.tag.fill('\0');
    // strncpy stops after area_tag_max characters and adds no terminator if the tag fills that
    // limit.
    std::strncpy(entry.tag.data(), tag.c_str(), area_tag_max);
  }

  area_entry entry;
  area_totals totals;
  report_opts opts;
  testkit::test_system sys;
  testkit::recording_console con;
  // Declared after con because it is initialised from it, and members are built in the order of
  // declaration.
  progress prog{con};
};

TEST_F(AreaLine, ShortFormatCases) {
  struct row {
    const char* name;
    std::uint32_t m, b, total_msgs;
    double total_kb;
    bool include_empty, only_empty;
    int result;
    std::string text;
  };
  // The 26 blanks are the 30 places of the tag column less the four letters of ECHO.
  const std::string head = "  1 F ECHO" + blanks(26) + "[      ]";
  // Covers the share arithmetic and the selection options. In the first row 5 of 10 messages and
  // 2048 bytes of 4.0 Kb both give 50.00; 512 bytes alone give 12.50 and count as traffic. With
  // both options set, the area with 5 messages is skipped and the empty one is listed.
  const row rows[] = {
      {"shares", 5, 2048, 10, 4.0, false, false, 1,
       head + "      5 50.00      2.0 50.00   3\n"},
      {"all messages: 100 format in both share columns", 10, 1024, 10, 4.0,
       false, false, 1, head + "     10 100.0      1.0 100.0   3\n"},
      {"share of 99.996 rounds to 100.00, a column too wide", 99996, 0, 100000,
       5.0, false, false, 1, head + "  99996 100.00      0.0  0.00   3\n"},
      {"zero totals give zero shares", 5, 2048, 0, 0.0, false, false, 1,
       head + "      5  0.00      2.0  0.00   3\n"},
      {"Kb with one decimal", 1, 1587, 2, 3.0, false, false, 1,
       head + "      1 50.00      1.5 51.66   3\n"},
      {"empty area skipped without -e", 0, 0, 10, 4.0, false, false, 0, ""},
      {"empty area listed with -e", 0, 0, 10, 4.0, true, false, 1,
       head + "      0  0.00      0.0  0.00   3\n"},
      {"bytes alone make an area not empty", 0, 512, 10, 4.0, false, false, 1,
       head + "      0  0.00      0.5 12.50   3\n"},
      {"-eonly skips an area with traffic", 5, 0, 10, 4.0, true, true, 0, ""},
      {"-eonly lists an empty area", 0, 0, 10, 4.0, true, true, 1,
       head + "      0  0.00      0.0  0.00   3\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    entry.msgs[0] = r.m;
    entry.bytes[0] = r.b;
    totals.total_msgs = r.total_msgs;
    totals.total_kb = r.total_kb;
    opts.selection.include_empty = r.include_empty;
    opts.selection.only_empty = r.only_empty;
    // Starts at a value that write_area_line does not return, so a result left unset would fail
    // the check.
    int result = -1;
    EXPECT_EQ(write(&result), crlf(r.text));
    EXPECT_EQ(result, r.result);
  }
}

TEST_F(AreaLine, ShortFormatUsesTheCountersOfThePeriod) {
  struct row {
    std::uint8_t period;
    std::size_t counter;
  };
  // A period with a single bit set selects the counter at that bit's position: 8 is bit 3 and 128
  // is bit 7. The values 3 and 0 fall back to counter 0.
  const row rows[] = {{1, 0}, {2, 1}, {8, 3}, {128, 7}, {3, 0}, {0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(int{r.period});
    // The other counters hold 9 messages and no bytes, so reading the wrong one would change the
    // line. The right one gives 7 of 14 messages and 10 of 20 Kb, hence 50.00 twice.
    entry.msgs.fill(9);
    entry.bytes.fill(0);
    entry.msgs[r.counter] = 7;
    entry.bytes[r.counter] = 10240;
    totals.total_msgs = 14;
    totals.total_kb = 20.0;
    opts.layout.period = r.period;
    EXPECT_EQ(write(), crlf("  1 F ECHO" + blanks(26) +
                            "[      ]      7 50.00     10.0 50.00   3\n"));
  }
}

TEST_F(AreaLine, ShortFormatTagWidthAndCut) {
  const std::string tag29 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012";
  struct row {
    std::string tag, shown;
  };
  // Goes round the limit of 29: a tag of one character, one that just fits, one that is a
  // character too long, and one far beyond it. The last three print alike, with the single blank
  // that remains.
  const row rows[] = {{"A", "A" + blanks(29)},
                      {tag29, tag29 + " "},
                      {tag29 + "3", tag29 + " "},
                      {tag29 + "3456789012345678901", tag29 + " "}};
  totals.total_msgs = 2;
  totals.total_kb = 1.0;
  entry.msgs[0] = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.tag);
    set_tag(r.tag);
    EXPECT_EQ(write(), crlf("  1 F " + r.shown +
                            "[      ]      1 50.00      0.0  0.00   3\n"));
    // Cut in the entry itself.
    EXPECT_EQ(std::string(entry.tag.data()),
              r.shown.substr(0, r.shown.find(' ')));
  }
}

TEST_F(AreaLine, ShortLineHasTheBytesOfItsFormat) {
  // The line is built without printf; it must give what the two formats
  // give with the same arguments.
  std::mt19937 rng(7);
  // Without this a draw of no messages and no bytes would be skipped and leave no line to compare.
  opts.selection.include_empty = true;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 39, so both uncut and cut tags occur.
    set_tag(std::string(rng() % 40, static_cast<char>('A' + rng() % 26)));
    entry.group = static_cast<std::uint8_t>(rng());
    entry.type = static_cast<std::uint8_t>(rng());
    entry.status = static_cast<std::uint8_t>(rng());
    entry.link_count = static_cast<std::uint8_t>(rng());
    // About one draw in four spans the full 32-bit range, which makes numbers wider than their
    // column; the others stay small.
    const std::uint32_t m = rng() % 4 == 0 ? rng() : rng() % 1000;
    const std::uint32_t b = rng() % 4 == 0 ? rng() : rng() % 100000;
    entry.msgs[0] = m;
    entry.bytes[0] = b;
    // The total stays near m so that shares of 100 and just below come up often, and about one in
    // eight is 0 to reach the branch without a division.
    totals.total_msgs = rng() % 8 == 0 ? 0 : m + rng() % 3;
    totals.total_kb = rng() % 8 == 0 ? 0.0 : b / 1024.0 + rng() % 50;
    // Keeps the order of operations of put_traffic_columns, since a different order could round to
    // another digit and fail the comparison.
    const double ms =
        totals.total_msgs != 0 && m != 0 ? 100.0 / totals.total_msgs * m : 0.0;
    const double ks = totals.total_kb != 0.0 && b != 0
                          ? 100.0 / totals.total_kb * (b / 1024.0)
                          : 0.0;
    const std::string line = write();
    // Has to be read after write(), which shortens the tag in the entry; the padding width below
    // is taken from the cut length.
    const std::string tag = entry.tag.data();  // after the cut
    const std::array<char, 6> st = status_letters(entry.status);
    const char letter = type_letters[type_index(entry.type)];
    const int width = 30 - static_cast<int>(tag.size());
    // The formats use %lu, which needs an unsigned long argument.
    const unsigned long mm = m;
    const std::string expected =
        static_cast<int>(ms) >= 100
            ? string_format(short_line_full_format, entry.group, letter,
                            tag.c_str(), width, " ", st[0], st[1], st[2], st[3],
                            st[4], st[5], mm, b / 1024.0, entry.link_count)
            : string_format(short_line_format, entry.group, letter, tag.c_str(),
                            width, " ", st[0], st[1], st[2], st[3], st[4],
                            st[5], mm, ms, b / 1024.0, ks, entry.link_count);
    // Stops at the first mismatch instead of repeating it through the loop; the fixed seed makes
    // the printed index reproducible.
    ASSERT_EQ(line, crlf(expected)) << i;
  }
}

TEST_F(AreaLine, StatusAndTypeColumns) {
  struct row {
    std::uint8_t type, status;
    std::string columns;  // type letter to "]"
  };
  // The type bytes mix ignored high bits, as in 0x81 and 0x12, with low values that have no
  // message base, such as 0x0F and 5. Status 0x3F has the active bit and shows a blank first, 0x3E
  // lacks it and shows all six letters.
  const row rows[] = {
      {0x81, entry_active, "F ECHO" + blanks(26) + "[      ]"},
      {0x03, entry_active, "H ECHO" + blanks(26) + "[      ]"},
      {0x12, 0, "S ECHO" + blanks(26) + "[I     ]"},
      {0x04, 0x3F, "J ECHO" + blanks(26) + "[ DUFAH]"},
      {0x0F, 0x3E, "P ECHO" + blanks(26) + "[IDUFAH]"},
      {0x00, entry_active | entry_unlinked, "P ECHO" + blanks(26) + "[  U   ]"},
      {0x85, entry_active | entry_hidden, "P ECHO" + blanks(26) + "[     H]"},
  };
  opts.selection.include_empty = true;
  // 255 and 200 fill their three-place columns, leaving no padding to hide a shift.
  entry.group = 255;
  entry.link_count = 200;
  for (const row& r : rows) {
    SCOPED_TRACE(r.columns);
    entry.type = r.type;
    entry.status = r.status;
    EXPECT_EQ(write(),
              crlf("255 " + r.columns + "      0  0.00      0.0  0.00 200\n"));
  }
}

TEST_F(AreaLine, LongFormatFourLines) {
  opts.layout.long_format = true;
  std::strcpy(entry.tag.data(), "LONGTAG");
  entry.group = 12;
  entry.type = base_squish;
  entry.status = entry_active | entry_hidden;
  // Gives each counter its own number, so the expected lines show the mapping: the "this" columns
  // read indexes 0, 2, 4 and 6, the "last" columns 1, 3, 5 and 7.
  for (std::size_t k = 0; k < 8; ++k)
    entry.msgs[k] = static_cast<std::uint32_t>(k + 1);
  // Chosen around multiples of 1024 to show truncation: 1023 gives 0, 2047 gives 1 and 5000 gives
  // 4. 0xFFFFFFFF gives 4194303, which is wider than its six places.
  entry.bytes = {1023, 1024, 2047, 2048, 1048576, 0xFFFFFFFF, 5000, 10240};
  entry.recorded_since = static_cast<std::uint32_t>(utc(1995, 2, 10, 12));
  // Printed as 30.Dec.99, since the last traffic date is shown a day early; the recorded date
  // above is not shifted.
  entry.last_traffic = static_cast<std::uint32_t>(utc(1999, 12, 31, 23));
  int result = -1;
  EXPECT_EQ(write(&result), crlf(" 12 LONGTAG" + blanks(26) +
                                 "Msg this       1      3      5      7\n" +
                                 "      recorded since 10.Feb.95" + blanks(7) +
                                 "Kb  this       0      1   1024      4\n" +
                                 "      St: [     H] T: Squish" + blanks(8) +
                                 " Msg last       2      4      6      8\n" +
                                 "      Last traffic: 30.Dec.99" + blanks(7) +
                                 " Kb  last       1      2 4194303     10\n"));
  EXPECT_EQ(result, 1);
}

TEST_F(AreaLine, LongFormatYearsFrom2000AreTwoDigits) {
  opts.layout.long_format = true;
  entry.type = base_jam;
  // 10:00 on the 5th is shown as the 4th.
  entry.recorded_since = static_cast<std::uint32_t>(utc(2001, 1, 2, 0));
  // Brings out the two day styles: this day prints as a blank and 4, while the recorded day prints
  // as 02.
  entry.last_traffic = static_cast<std::uint32_t>(utc(2023, 6, 5, 10));
  EXPECT_EQ(write(), crlf("  1 ECHO" + blanks(29) +
                          "Msg this       0      0      0      0\n" +
                          "      recorded since 02.Jan.01" + blanks(7) +
                          "Kb  this       0      0      0      0\n" +
                          "      St: [      ] T: Jam" + blanks(11) +
                          " Msg last       0      0      0      0\n" +
                          "      Last traffic:  4.Jun.23" + blanks(7) +
                          " Kb  last       0      0      0      0\n"));
}

TEST_F(AreaLine, LongFormatWithoutTrafficAndLongTags) {
  opts.layout.long_format = true;
  // With these options the short format would skip an area that has 5 messages; the long format
  // does not consult them.
  opts.selection.only_empty = opts.selection.include_empty =
      true;  // lists every area anyway
  entry.type = 0;
  entry.msgs[0] = 5;
  // This tag has exactly 32 characters, the long limit, so it is followed by one blank. The second
  // pass adds a character, which is cut from the entry.
  const std::string tag32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  for (const std::string& tag : {tag32, tag32 + "6"}) {
    SCOPED_TRACE(tag);
    set_tag(tag);
    int result = -1;
    EXPECT_EQ(write(&result),
              crlf("  1 " + tag32 + " Msg this       5      0      0      0\n" +
                   "      recorded since 01.Jan.70" + blanks(7) +
                   "Kb  this       0      0      0      0\n" +
                   "      St: [      ] T: Passthrough" + blanks(3) +
                   " Msg last       0      0      0      0\n" + blanks(36) +
                   " Kb  last       0      0      0      0\n"));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(entry.tag.data()), tag32);
  }
}

TEST_F(AreaLine, EveryCallStepsTheCounterAndTicksAtThirty) {
  // The entry has no traffic and the options do not ask for empty areas, so these calls write
  // nothing and still count. The spinner stays still through 29 calls and moves on the 30th.
  for (int i = 0; i < 29; ++i) write();  // skipped areas count too
  EXPECT_EQ(prog.count(), 29);
  EXPECT_EQ(con.spinner_calls, 0);
  write();
  EXPECT_EQ(con.spinner_calls, 1);
  EXPECT_EQ(con.text, "|\b");
  EXPECT_EQ(sys.con.text, "");  // nothing else on the console
}

TEST(AreaLineHelpers, TypeIndexFromTheLowFourBits) {
  struct row {
    std::uint8_t type;
    int index;
    const char* name;
  };
  // 0xF1 and 0x44 show that the high bits do not matter; 0, 5 and 15 share the last index.
  const row rows[] = {{0x01, 0, "Fido"},        {0xF1, 0, "Fido"},
                      {0x03, 1, "Hudson"},      {0x02, 2, "Squish"},
                      {0x44, 3, "Jam"},         {0x00, 4, "Passthrough"},
                      {0x05, 4, "Passthrough"}, {0x0F, 4, "Passthrough"}};
  for (const row& r : rows) {
    SCOPED_TRACE(int{r.type});
    EXPECT_EQ(type_index(r.type), r.index);
    EXPECT_STREQ(type_names[static_cast<std::size_t>(type_index(r.type))],
                 r.name);
    // Ties the two tables together: each letter must be the initial of the name at the same index,
    // so they have to be changed in step.
    EXPECT_EQ(type_letters[type_index(r.type)], r.name[0]);
  }
}

}  // namespace
}  // namespace vornel
