/*
 * Checks the choice of areas and the splitting of request texts separately, each with a table of
 * named cases. The choice runs against one shared list of areas whose ages hang on a fixed time,
 * so results do not depend on the clock. The split cases give only line counts, from which the
 * expected texts are built.
 */
#include "fidonet/areafix_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel {
namespace {

constexpr std::time_t now = 1700000000;  // 14 November 2023
constexpr std::uint32_t day = 86400;

constexpr fido_addr uplink{2, 246, 1, 0};
constexpr fido_addr other{2, 246, 7, 0};
// Differs from uplink in the point alone, to show that links are compared by the full address.
constexpr fido_addr uplink_point{2, 246, 1, 3};

// Unsigned arithmetic: beyond 19675 days the result would wrap round to a time after now.
std::uint32_t days_ago(std::uint32_t days) {
  return static_cast<std::uint32_t>(now) - days * day;
}

// In the order a dead area report lists them.
const std::vector<areafix_area> areas = {
    {"DEAD.ONE", days_ago(100), {other, uplink}},
    {"DEAD.YOUNG", days_ago(10), {uplink}},
    {"FIDO.KEEP", days_ago(400), {uplink}},
    {"NOT.HERS", days_ago(400), {other}},
    {"DEAD.EXACTLY30", days_ago(30), {uplink}},
    {"DEAD.ALMOST30", days_ago(30) + 1, {uplink}},
    {"DEAD.UNDATED", 0, {uplink}},
    {"DEAD.FUTURE", static_cast<std::uint32_t>(now) + day, {uplink}},
    {"POINT.ONLY", days_ago(400), {uplink_point}},
    {"fido.lower", days_ago(400), {uplink, other}},
    {"ECHO.FIDO", days_ago(400), {uplink}},
};

struct tags_case {
  const char* name;
  fido_addr addr;
  std::vector<std::string> exclude;
  std::uint16_t grace;
  std::vector<std::string> expected;
};

TEST(AreafixTags, HonoursLinksGraceAndExcludes) {
  const tags_case cases[] = {
      {"default grace, no excludes",
       uplink,
       {},
       30,
       {"DEAD.ONE", "FIDO.KEEP", "DEAD.EXACTLY30", "DEAD.UNDATED", "fido.lower",
        "ECHO.FIDO"}},
      {"a pattern in any case, tags in any case",
       uplink,
       {"fido.*"},
       30,
       {"DEAD.ONE", "DEAD.EXACTLY30", "DEAD.UNDATED", "ECHO.FIDO"}},
      {"an exact tag and a class",
       uplink,
       {"echo.fido", "DEAD.[EU]*"},
       30,
       {"DEAD.ONE", "FIDO.KEEP", "fido.lower"}},
      {"no grace",
       uplink,
       {"*FIDO*"},
       0,
       {"DEAD.ONE", "DEAD.YOUNG", "DEAD.EXACTLY30", "DEAD.ALMOST30",
        "DEAD.UNDATED"}},
      {"a long grace",
       uplink,
       {},
       101,
       {"FIDO.KEEP", "DEAD.UNDATED", "fido.lower", "ECHO.FIDO"}},
      {"the other link", other, {}, 30, {"DEAD.ONE", "NOT.HERS", "fido.lower"}},
      {"a point of the uplink is another link",
       uplink_point,
       {},
       30,
       {"POINT.ONLY"}},
      {"an address in no list", fido_addr{1, 2, 3, 0}, {}, 30, {}},
      {"exclude everything", uplink, {"*"}, 30, {}},
  };
  for (const tags_case& c : cases) {
    SCOPED_TRACE(c.name);
    areafix_uplink up;
    up.addr = c.addr;
    up.exclude = c.exclude;
    EXPECT_EQ(areafix_tags(areas, up, c.grace, now), c.expected);
  }
}

TEST(AreafixMessages, AreWholeRequestsEndedByThreeDashes) {
  EXPECT_EQ(areafix_messages({"DEAD.ONE", "ECHO.FIDO"}, 16),
            std::vector<std::string>{"-DEAD.ONE\r\n-ECHO.FIDO\r\n---\r\n"});
  // No tags must give no message at all, not one with a lone end line.
  EXPECT_TRUE(areafix_messages({}, 16).empty());
}

// Tags "AREA.000" on: every line is 11 bytes with its CR LF.
std::vector<std::string> numbered_tags(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char tag[16];
    // Three digits keep the tag at 8 characters for numbers up to 999; with the dash, CR and LF
    // that makes the 11 bytes the split cases count on.
    std::snprintf(tag, sizeof tag, "AREA.%03d", i);
    out.emplace_back(tag);
  }
  return out;
}

// The counts in lines must add up to tags, as 94 + 93 + 93 + 20 = 300: a larger sum would read
// past the tag list, a smaller one would leave tags out of the expected texts.
struct split_case {
  const char* name;
  int tags;
  std::uint16_t split_kb;
  std::vector<int> lines;  // tag lines of each message
};

TEST(AreafixMessages, SplitWhereThePostingsSplit) {
  // Part n ends after the first line beyond n x 1024 bytes: line 94 ends
  // at 1034, line 187 at 2057, line 280 at 3080.
  const split_case cases[] = {
      {"one part", 93, 1, {93}},
      {"the last line crosses the limit", 94, 1, {94}},
      {"one line more", 95, 1, {94, 1}},
      {"four parts", 300, 1, {94, 93, 93, 20}},
      {"split 0: a message per line", 3, 0, {1, 1, 1}},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> tags = numbered_tags(c.tags);
    std::vector<std::string> expected;
    // Runs on across the messages, so each one takes up the tags where the one before stopped.
    int next = 0;
    for (int n : c.lines) {
      std::string text;
      for (int i = 0; i < n; ++i) text += "-" + tags[next++] + "\r\n";
      expected.push_back(text + "---\r\n");
    }
    EXPECT_EQ(areafix_messages(tags, c.split_kb), expected);
  }
}

}  // namespace
}  // namespace vornel
