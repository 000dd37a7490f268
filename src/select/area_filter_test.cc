/*
 * Checks the area filter through tables of rows, each with options, an area and the expected
 * answer. Small helpers build an area_spec that differs from plain() in one respect, and options()
 * fills the settings by keyword. check() turns the spec into a raw record with build_area(), makes
 * a filter from the options and asks area_selected(), so a row runs the same path as a real
 * record. The last test looks into the prepared filter itself.
 */
#include "select/area_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "imail/builder.h"

namespace vornel {
namespace {

// Options as option parsing stores them, by keyword: "xt", "xs", "is",
// "xg", "ig", "b", "link".
report_opts options(
    std::initializer_list<std::pair<std::string, std::string>> set) {
  report_opts o;
  // Values are stored as written, without a change of case, so the rows with lower-case letters
  // show that make_area_filter() does the upper-casing.
  for (const auto& [key, value] : set) {
    if (key == "xt") o.selection.exclude_types = value;
    if (key == "xs") o.selection.exclude_status = value;
    if (key == "is") o.selection.include_status = value;
    if (key == "xg") o.selection.exclude_groups = value;
    if (key == "ig") o.selection.include_groups = value;
    if (key == "b") o.selection.tag_pattern = value;
    // The filter needs both: a text that is not empty turns the link test on, and the parsed
    // address is what the links are compared with.
    if (key == "link") {
      o.selection.link_text = value;
      o.selection.link_addr = parse_fido_addr(value).value();
    }
  }
  return o;
}

// The base of the other helpers. With no options set it is selected, so a row that expects false
// fails for the one thing it changes.
area_spec plain() {
  area_spec a;
  a.tag = "AREA";
  return a;
}
area_spec group(std::uint8_t g) {
  area_spec a = plain();
  a.group = g;
  return a;
}
// The group can be given as well, for rows that combine a group list with a tag.
area_spec tagged(const char* tag, std::uint8_t g = 1) {
  area_spec a = group(g);
  a.tag = tag;
  return a;
}
area_spec typed(std::uint8_t type) {
  area_spec a = plain();
  a.type = type;
  return a;
}
// Replaces all three status bytes. status(0) is therefore an inactive area, since the active bit
// is clear, and a row that wants an active one must pass status1_active itself.
area_spec status(std::uint8_t s1, std::uint8_t s2 = 0, std::uint8_t s3 = 0,
                 std::uint8_t type = 0x80 | base_fido) {
  area_spec a = typed(type);
  a.status1 = s1;
  a.status2 = s2;
  a.status3 = s3;
  return a;
}
area_spec linked(std::vector<fido_addr> links) {
  area_spec a = plain();
  a.links = std::move(links);
  return a;
}

// One case of a table. Empty braces for opts mean that no option is set.
struct row {
  const char* name;
  report_opts opts;
  area_spec area;
  bool selected;
};

void check(const std::vector<row>& rows) {
  for (const row& r : rows) {
    // Names the row in a failure message, as all rows share the one EXPECT_EQ below. That macro
    // does not stop the test, so the remaining rows still run.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(
        area_selected(build_area(r.area), make_area_filter(r.opts.selection)),
        r.selected);
  }
}

// Kind 8 is the high half of the type byte, so 0x80 and 0x8F pass although neither low half has a
// base letter, while 0x7F and 0x91 miss by their high half. Bit 0x20 of the first status byte
// rules an area out, active or not. The last row shows that a matching group list does not bring
// back an area of another kind.
TEST(AreaFilter, KindAndNeverSelectedBit) {
  check({
      {"0x81", {}, typed(0x81), true},
      {"0x80", {}, typed(0x80), true},
      {"0x8F", {}, typed(0x8F), true},
      {"0x01", {}, typed(0x01), false},
      {"0x91", {}, typed(0x91), false},
      {"0x7F", {}, typed(0x7F), false},
      {"0xFF", {}, typed(0xFF), false},
      {"bit 0x20", {}, status(status1_active | 0x20), false},
      {"bit 0x20 alone", {}, status(0x20), false},
      {"0x01 with -ig1", options({{"ig", "1"}}), typed(0x01), false},
  });
}

// The lists work on the decimal text of the group. "1?" needs two characters, so it takes 10 and
// 19 but not 1 or 100; "1*" takes 1, 15, 100 and 199. A blank belongs to its element, so " 5" is
// not group 5. A list of commas only is present but empty: as -ig it selects nothing, as -xg it
// excludes nothing.
TEST(AreaFilter, Groups) {
  check({
      {"-xg7 -ig7, group 7", options({{"xg", "7"}, {"ig", "7"}}), group(7),
       false},
      {"-ig7, group 7", options({{"ig", "7"}}), group(7), true},
      {"-ig7, group 8", options({{"ig", "7"}}), group(8), false},
      {"-xg7, group 8", options({{"xg", "7"}}), group(8), true},
      {"-ig1?, group 10", options({{"ig", "1?"}}), group(10), true},
      {"-ig1?, group 19", options({{"ig", "1?"}}), group(19), true},
      {"-ig1?, group 1", options({{"ig", "1?"}}), group(1), false},
      {"-ig1?, group 100", options({{"ig", "1?"}}), group(100), false},
      {"-ig1?, group 21", options({{"ig", "1?"}}), group(21), false},
      {"-ig1*, group 1", options({{"ig", "1*"}}), group(1), true},
      {"-ig1*, group 15", options({{"ig", "1*"}}), group(15), true},
      {"-ig1*, group 100", options({{"ig", "1*"}}), group(100), true},
      {"-ig1*, group 199", options({{"ig", "1*"}}), group(199), true},
      {"-ig1*, group 2", options({{"ig", "1*"}}), group(2), false},
      {"-ig1*, group 21", options({{"ig", "1*"}}), group(21), false},
      {"-ig01, group 1", options({{"ig", "01"}}), group(1), false},
      {"-ig1, group 1", options({{"ig", "1"}}), group(1), true},
      {"-ig0, group 0", options({{"ig", "0"}}), group(0), true},
      {"-ig,, group 1", options({{"ig", ",,"}}), group(1), false},
      {"-ig,, group 0", options({{"ig", ",,"}}), group(0), false},
      {"-xg,,, group 1", options({{"xg", ",,,"}}), group(1), true},
      {"-ig5,,7 group 7", options({{"ig", "5,,7"}}), group(7), true},
      {"-ig,5, group 5", options({{"ig", ",5,"}}), group(5), true},
      {"-ig' 5' group 5", options({{"ig", " 5"}}), group(5), false},
      {"-xg[ excludes nothing", options({{"xg", "["}}), group(5), true},
      {"-ig[ includes nothing", options({{"ig", "["}}), group(5), false},
      {"-ig[0-9] group 5", options({{"ig", "[0-9]"}}), group(5), true},
      {"-ig[0-9] group 50", options({{"ig", "[0-9]"}}), group(50), false},
  });
  // -xg3,2* excludes 2, 3, 20 to 29, 200 to 255 and nothing else.
  const report_opts xg = options({{"xg", "3,2*"}});
  // Made once and used for all groups, as a report does with its records.
  const area_filter f = make_area_filter(xg.selection);
  // An int, since a counter of one byte would wrap from 255 to 0 and the loop would not end.
  for (int g = 0; g <= 255; ++g) {
    SCOPED_TRACE("-xg3,2*, group " + std::to_string(g));
    // "2*" covers 2, 20 to 29 and 200 to 255, and "3" only itself: 30 is not excluded.
    bool excluded = g == 2 || g == 3 || (g >= 20 && g <= 29) || g >= 200;
    EXPECT_EQ(area_selected(build_area(group(static_cast<std::uint8_t>(g))), f),
              !excluded);
  }
}

// The option is upper-cased and the tag is not, so "fido*" finds FIDOTALK but neither fidotalk nor
// FidoTalk. The value is not split at commas, unlike the group lists: "a,b" is the one tag A,B.
// Without pattern bytes the whole tag must be equal, so "area.x" does not take AREA.XY. "[" counts
// as a pattern that matches nothing; compared as plain text it would have found the tag "[".
TEST(AreaFilter, TagValue) {
  check({
      {"-bfido* FIDOTALK", options({{"b", "fido*"}}), tagged("FIDOTALK"), true},
      {"-bfido* FIDO", options({{"b", "fido*"}}), tagged("FIDO"), true},
      {"-bfido* fidotalk", options({{"b", "fido*"}}), tagged("fidotalk"),
       false},
      {"-bfido* FidoTalk", options({{"b", "fido*"}}), tagged("FidoTalk"),
       false},
      {"-bfido* XFIDO", options({{"b", "fido*"}}), tagged("XFIDO"), false},
      {"-bfido FIDO", options({{"b", "fido"}}), tagged("FIDO"), true},
      {"-bfido FIDOTALK", options({{"b", "fido"}}), tagged("FIDOTALK"), false},
      {"-bA,B A,B", options({{"b", "a,b"}}), tagged("A,B"), true},
      {"-bA,B A", options({{"b", "a,b"}}), tagged("A"), false},
      {"-b[ lets nothing through", options({{"b", "["}}), tagged("["), false},
      {"-ig5 -barea.x, group 5 AREA.X", options({{"ig", "5"}, {"b", "area.x"}}),
       tagged("AREA.X", 5), true},
      {"-ig5 -barea.x, group 5 area.x", options({{"ig", "5"}, {"b", "area.x"}}),
       tagged("area.x", 5), false},
      {"-ig5 -barea.x, group 6 AREA.X", options({{"ig", "5"}, {"b", "area.x"}}),
       tagged("AREA.X", 6), false},
      {"-ig5 -barea.x, group 5 AREA.XY",
       options({{"ig", "5"}, {"b", "area.x"}}), tagged("AREA.XY", 5), false},
  });
}

// Bases 0, 7 and 14 have no letter, so no -xt value can exclude them. The last row keeps two
// meanings of F apart: for -xt it is the Fido base, and a Squish area with a forward pending is
// not touched by it.
TEST(AreaFilter, MessageBaseExclusion) {
  // -xtfhjsp is kept by option parsing as its first four letters.
  const report_opts xt = options({{"xt", "fhjs"}});
  check({
      {"-xtfhjs Fido", xt, typed(0x80 | base_fido), false},
      {"-xtfhjs Hudson", xt, typed(0x80 | base_hudson), false},
      {"-xtfhjs Jam", xt, typed(0x80 | base_jam), false},
      {"-xtfhjs Squish", xt, typed(0x80 | base_squish), false},
      {"-xtfhjs Passthrough", xt, typed(0x80 | base_passthrough), true},
      {"-xtP Passthrough", options({{"xt", "P"}}),
       typed(0x80 | base_passthrough), false},
      {"-xtP base 0", options({{"xt", "P"}}), typed(0x80), true},
      {"-xtP base 7", options({{"xt", "P"}}), typed(0x87), true},
      {"-xtFSHJ base 14", options({{"xt", "FSHJ"}}), typed(0x8E), true},
      {"-xtF fwd pending Squish", options({{"xt", "F"}}),
       status(status1_active, 0, status3_fwd_pending, 0x80 | base_squish),
       true},
  });
}

// One shared letter is enough: -isdh takes an area that is hidden or deadlinked. A letter that no
// status has, such as x, excludes nothing with -xs and selects nothing with -is. When both options
// name a status of the area, exclusion wins. F and H here are statuses, so a plain Fido or Hudson
// area passes -xsF and -xsH.
TEST(AreaFilter, Status) {
  const std::uint8_t on = status1_active;
  check({
      {"-xsI inactive", options({{"xs", "I"}}), status(0), false},
      {"-xsI active", options({{"xs", "I"}}), status(on), true},
      {"-xsi inactive", options({{"xs", "i"}}), status(0), false},
      {"-isI inactive", options({{"is", "I"}}), status(0), true},
      {"-isI active", options({{"is", "I"}}), status(on), false},
      {"-isx", options({{"is", "x"}}), status(0), false},
      {"-isx active", options({{"is", "x"}}), status(on), false},
      {"-xsx inactive", options({{"xs", "x"}}), status(0), true},
      {"-xsD deadlinked", options({{"xs", "D"}}),
       status(on, 0, status3_deadlinked), false},
      {"-xsU unlinked", options({{"xs", "U"}}), status(on, status2_unlinked),
       false},
      {"-xsF fwd pending", options({{"xs", "F"}}),
       status(on, 0, status3_fwd_pending), false},
      {"-xsA auto-added", options({{"xs", "A"}}),
       status(on | status1_auto_added), false},
      {"-xsH hidden", options({{"xs", "H"}}), status(on, status2_hidden),
       false},
      {"-xsF Fido area", options({{"xs", "F"}}), status(on), true},
      {"-xsH Hudson area", options({{"xs", "H"}}),
       status(on, 0, 0, 0x80 | base_hudson), true},
      {"-xsDUFAH active", options({{"xs", "DUFAH"}}), status(on), true},
      {"-isdh hidden", options({{"is", "dh"}}), status(on, status2_hidden),
       true},
      {"-isdh deadlinked", options({{"is", "dh"}}),
       status(on, 0, status3_deadlinked), true},
      {"-isdh unlinked", options({{"is", "dh"}}), status(on, status2_unlinked),
       false},
      {"-xsI -isI inactive", options({{"xs", "I"}, {"is", "I"}}), status(0),
       false},
      {"-xsU -isH hidden and unlinked", options({{"xs", "U"}, {"is", "H"}}),
       status(on, status2_hidden | status2_unlinked), false},
  });
}

TEST(AreaFilter, Link) {
  // The address is given without a point, which counts as point 0: it equals 2:240/1.0 and differs
  // from 2:240/1.5.
  const report_opts link = options({{"link", "2:240/1"}});
  // 200 links, none with zone 0, and the wanted one last, so the search has to go through to entry
  // 200.
  std::vector<fido_addr> all(200, fido_addr{1, 1, 1, 1});
  all.back() = {2, 240, 1, 0};
  // In the row "behind zone 0" the wanted address is in the record, but the entry before it has
  // zone 0 and ends the list. Without -link an area needs no links at all.
  check({
      {"2:240/1.0", link, linked({{2, 240, 1, 0}}), true},
      {"2:240/1.5", link, linked({{2, 240, 1, 5}}), false},
      {"second entry", link, linked({{1, 1, 1, 0}, {2, 240, 1, 0}}), true},
      {"behind zone 0", link,
       linked({{1, 1, 1, 0}, {0, 240, 1, 0}, {2, 240, 1, 0}}), false},
      {"no links", link, linked({}), false},
      {"entry 200", link, linked(all), true},
      {"no -link", {}, linked({}), true},
  });
  // The ninth byte of an entry plays no part.
  imail_area r = build_area(linked({{2, 240, 1, 0}}));
  // Changed in the finished record, as the link addresses of the spec have no field for this byte.
  r[area_links_offset + 8] = 0xFF;
  EXPECT_TRUE(area_selected(r, make_area_filter(link.selection)));
}

// Without options only the kind and the never-selected bit count. The row "all statuses" leaves
// the active bit clear and sets the five others, so the area has all six letters and still passes.
// Group 0 and an empty tag are ordinary values.
TEST(AreaFilter, NoOptionsSelectsEveryPlainArea) {
  check({
      {"inactive", {}, status(0), true},
      {"all statuses",
       {},
       status(status1_auto_added, status2_hidden | status2_unlinked,
              status3_deadlinked | status3_fwd_pending),
       true},
      {"group 0", {}, group(0), true},
      {"empty tag", {}, tagged(""), true},
  });
}

// Looks at the prepared fields directly, where the rows above see only the answer. Upper-casing
// changes ASCII letters alone: the bytes 0x84 and 0xE4 stay as they are.
TEST(AreaFilter, PreparedOnceFromTheOptions) {
  report_opts o;
  o.selection.exclude_types = "fj";
  o.selection.exclude_status = "iH";
  o.selection.include_status = "a\x84z";
  o.selection.tag_pattern = "fido.\xe4*";
  o.selection.exclude_groups = ",1,,2 ,";
  o.selection.include_groups = " 3";
  // A copy from before the call, to show that preparing a filter leaves the settings as they were.
  const report_opts before = o;
  area_filter f = make_area_filter(o.selection);
  EXPECT_EQ(f.exclude_types, "FJ");
  EXPECT_EQ(f.exclude_status, "IH");
  EXPECT_EQ(f.include_status, "A\x84Z");
  EXPECT_EQ(f.tag_pattern, "FIDO.\xe4*");
  EXPECT_TRUE(f.exclude_groups_present);
  // Five commas and two values leave two elements; the blank after the 2 stays, so this element
  // matches no group.
  EXPECT_EQ(f.exclude_groups, (std::vector<std::string>{"1", "2 "}));
  EXPECT_TRUE(f.include_groups_present);
  EXPECT_EQ(f.include_groups, (std::vector<std::string>{" 3"}));
  // No link text was set, so the link test is off.
  EXPECT_FALSE(f.link_test);
  EXPECT_EQ(o.selection.exclude_groups, before.selection.exclude_groups);
  EXPECT_EQ(o.selection.tag_pattern, before.selection.tag_pattern);

  // Default settings leave both group lists absent, which is not the same as present and empty: an
  // absent include list lets all groups pass.
  area_filter none = make_area_filter(selection_settings{});
  EXPECT_FALSE(none.exclude_groups_present);
  EXPECT_FALSE(none.include_groups_present);
  EXPECT_TRUE(none.include_groups.empty());
}

}  // namespace
}  // namespace vornel
