/*
 * Compares the formatter with a table of expected texts in both point styles, then feeds its
 * output back to the parser, so the two must agree on the notation.
 */
#include "vocab/fido_addr.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel {
namespace {

TEST(FidoAddrText, FourPartsOrThePointOnlyWhenSet) {
  struct test_case {
    fido_addr addr;
    std::string always;
    std::string when_set;
  };
  const test_case cases[] = {
      {{2, 246, 100, 0}, "2:246/100.0", "2:246/100"},
      {{2, 246, 100, 7}, "2:246/100.7", "2:246/100.7"},
      {{0, 0, 0, 0}, "0:0/0.0", "0:0/0"},
      {{65535, 65535, 65535, 65535},
       "65535:65535/65535.65535",
       "65535:65535/65535.65535"},
      {{1, 2, 3, 65535}, "1:2/3.65535", "1:2/3.65535"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.always);
    // Leaving out the second argument pins the default to the form with the point.
    EXPECT_EQ(fido_addr_text(c.addr), c.always);
    EXPECT_EQ(fido_addr_text(c.addr, point_part::always), c.always);
    EXPECT_EQ(fido_addr_text(c.addr, point_part::when_set), c.when_set);
  }
}

TEST(FidoAddrText, ParsesBackToTheSameAddress) {
  const fido_addr cases[] = {{2, 246, 100, 0}, {65535, 1, 0, 9}};
  for (const fido_addr& a : cases) {
    SCOPED_TRACE(fido_addr_text(a));
    // An empty optional never equals an address, so a failed parse fails here too.
    EXPECT_EQ(parse_fido_addr(fido_addr_text(a)), a);
  }
}

}  // namespace
}  // namespace vornel
