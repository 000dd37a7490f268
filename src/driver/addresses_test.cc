/*
 * Checks how address texts are parsed and then resolved against a configuration's own addresses. A
 * small configuration image with three filled AKA slots serves as the fixture; the tests put texts
 * into a report_opts, run resolve_addresses on it and compare the addresses, the three warnings
 * and the texts left behind. The parser is tested on its own first, because the resolver depends
 * on what it accepts and what it turns down.
 */
#include "driver/addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imail/builder.h"

namespace vornel {
namespace {

// Slot 0 is the main address, the fallback the tests expect. The gap between slots 3 and 48
// matters: a number such as 1 lies inside the table and still names no address.
imail_config config_with_akas() {
  config_spec fields;
  fields.akas[0] = {2, 246, 100, 0};
  fields.akas[3] = {21, 1, 101, 4};
  fields.akas[48] = {1, 2, 3, 4};
  // Entry 49 stays all zeros.
  imail_config c;
  std::vector<std::uint8_t> raw = build_config(fields);
  // std::copy does not grow its target, so c.raw must already be at least as long as the built
  // image.
  std::copy(raw.begin(), raw.end(), c.raw.begin());
  return c;
}

TEST(ParseFidoAddr, Forms) {
  struct row {
    std::string text;
    std::optional<fido_addr> want;
  };
  // Zone and net are required, while a missing node or point becomes 0. Reading stops quietly at
  // the first character that does not fit: "2:246/x" gives node 0 and "1:2/3.4junk" gives point 4.
  const std::vector<row> rows = {
      {"2:246", fido_addr{2, 246, 0, 0}},
      {"2:246/100", fido_addr{2, 246, 100, 0}},
      {"2:246/100.7", fido_addr{2, 246, 100, 7}},
      {"2:246/100.", fido_addr{2, 246, 100, 0}},
      {"2:246/x", fido_addr{2, 246, 0, 0}},
      {"1:2/3.4junk", fido_addr{1, 2, 3, 4}},
      {"2", std::nullopt},
      {"2:", std::nullopt},
      {"abc", std::nullopt},
      {":246/1", std::nullopt},
      {"", std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse_fido_addr(r.text), r.want);
  }
}

TEST(ResolveAddresses, DefaultsToTheMainAddress) {
  report_opts o;
  address_warnings w = resolve_addresses(o, config_with_akas());
  EXPECT_EQ(o.posting.dest_addr, (fido_addr{2, 246, 100, 0}));
  EXPECT_EQ(o.posting.orig_addr, (fido_addr{2, 246, 100, 0}));
  EXPECT_FALSE(w.link || w.destination || w.origin);
}

TEST(ResolveAddresses, TableOfCases) {
  struct row {
    std::string orig, dest, link;
    fido_addr want_orig, want_dest;
    bool warn_orig, warn_dest, warn_link;
    // The default is a marker that no row uses as a real text; it tells the loop below to leave
    // orig_text unchecked.
    std::string orig_after = "\x01";  // unchanged unless set
  };
  const fido_addr main{2, 246, 100, 0};
  // A text with ':', '/' or '.' is parsed as an address, anything else is read as a slot number.
  // So "x.y" fails as an address and warns, while "abc" has no leading digits, gives slot 0 and
  // does not warn. 4294967296 is 2^32: cut to 32 bits it would turn into slot 0 without a warning.
  const std::vector<row> rows = {
      {"3", "", "", {21, 1, 101, 4}, main, false, false, false},
      {"2:246/100", "", "", {2, 246, 100, 0}, main, false, false, false},
      {"2:246", "", "", {2, 246, 0, 0}, main, false, false, false},
      {"48", "", "", {1, 2, 3, 4}, main, false, false, false},
      // Slots that hold no address: the warning, and the main address.
      {"49", "", "", main, main, true, false, false, "0"},
      {"1", "", "", main, main, true, false, false, "0"},
      {"1x", "", "", main, main, true, false, false, "0"},
      {"50", "", "", main, main, true, false, false, "0"},
      {"99", "", "", main, main, true, false, false, "0"},
      {"4294967296", "", "", main, main, true, false, false, "0"},
      // Only digits at the start count: a sign or a blank there gives 0.
      {"-1", "", "", main, main, false, false, false, "-1"},
      {"+3", "", "", main, main, false, false, false, "+3"},
      {" 3", "", "", main, main, false, false, false, " 3"},
      {"3x", "", "", {21, 1, 101, 4}, main, false, false, false, "3x"},
      {"abc", "", "", main, main, false, false, false},
      {"x.y", "", "", main, main, true, false, false},
      {"", "2", "", main, main, false, true, false},
      {"", "1:2/5", "", main, {1, 2, 5, 0}, false, false, false},
      {"", "", "2", main, main, false, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("orig=" + r.orig + " dest=" + r.dest + " link=" + r.link);
    // A fresh record for each row, since resolve_addresses changes the texts as well as the
    // addresses.
    report_opts o;
    o.posting.orig_text = r.orig;
    o.posting.dest_text = r.dest;
    o.selection.link_text = r.link;
    address_warnings w = resolve_addresses(o, config_with_akas());
    EXPECT_EQ(o.posting.orig_addr, r.want_orig);
    EXPECT_EQ(o.posting.dest_addr, r.want_dest);
    EXPECT_EQ(w.origin, r.warn_orig);
    EXPECT_EQ(w.destination, r.warn_dest);
    EXPECT_EQ(w.link, r.warn_link);
    if (r.warn_dest) {
      EXPECT_EQ(o.posting.dest_text, "");
    }
    if (r.warn_link) {
      EXPECT_EQ(o.selection.link_text, "");
    }
    if (r.orig_after != "\x01") {
      EXPECT_EQ(o.posting.orig_text, r.orig_after);
    }
  }
}

TEST(ResolveAddresses, LinkIsParsedAndKept) {
  report_opts o;
  o.selection.link_text = "2:240/1";
  address_warnings w = resolve_addresses(o, config_with_akas());
  EXPECT_FALSE(w.link);
  EXPECT_EQ(o.selection.link_text, "2:240/1");
  EXPECT_EQ(o.selection.link_addr, (fido_addr{2, 240, 1, 0}));
}

}  // namespace
}  // namespace vornel
