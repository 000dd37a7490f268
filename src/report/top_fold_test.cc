/*
 * Checks split_top() in two ways: against a small table with hand-computed cuts, and against a
 * random table where the shown and folded parts must add up to the whole. Both build their tables
 * with table_of() and judge entries by this week's messages.
 */
#include "report/top_fold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace vornel {
namespace {

area_table table_of(const std::vector<std::uint32_t>& week_msgs) {
  area_table t;
  for (std::size_t i = 0; i < week_msgs.size(); ++i) {
    auto e = std::make_unique<area_entry>();
    std::snprintf(e->tag.data(), e->tag.size(), "AREA.%zu", i);
    // One value fills all eight periods, so a single expected number serves for this week's
    // messages and, times 1000, for last year's bytes.
    e->msgs.fill(week_msgs[i]);
    e->bytes.fill(week_msgs[i] * 1000);
    e->link_count = 2;
    t.entries.push_back(std::move(e));
  }
  return t;
}

const listed_fn with_traffic = [](const area_entry& e) {
  return e.msgs[this_week] != 0;
};
const listed_fn every = [](const area_entry&) { return true; };

TEST(TopFold, SplitsAfterTheNthListedArea) {
  // For top 2 with traffic, 9 and 7 are shown, the cut falls at index 3, and 5 + 3 + 1 = 9
  // messages in three areas are folded.
  const area_table t = table_of({9, 0, 7, 5, 0, 3, 1});
  const struct {
    std::size_t top;
    const listed_fn* listed;
    std::size_t end;
    std::uint32_t folded;
    std::uint64_t folded_msgs;
  } cases[] = {
      {0, &with_traffic, 7, 0, 0},  // no fold
      {1, &with_traffic, 1, 4, 16},
      {2, &with_traffic, 3, 3, 9},  // the empty area between is skipped
      {3, &with_traffic, 4, 2, 4},
      {5, &with_traffic, 7, 0, 0},
      {9, &with_traffic, 7, 0, 0},
      {2, &every, 2, 5, 16},
      {7, &every, 7, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("top " + std::to_string(c.top));
    const top_split s = split_top(t, c.top, *c.listed);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(s.rest.areas, c.folded);
    EXPECT_EQ(s.rest.msgs[this_week], c.folded_msgs);
    EXPECT_EQ(s.rest.bytes[last_year], c.folded_msgs * 1000);
    EXPECT_EQ(s.rest.links, 2 * c.folded);
  }
}

// Whatever N, the areas shown and the folded ones add up to the whole.
TEST(TopFold, ShownAndFoldedAddUpToTheWhole) {
  // The fixed seed gives the same table on every run.
  std::mt19937 rng(5000);
  // Zero is in the range so that the filter has empty areas to skip.
  std::uniform_int_distribution<std::uint32_t> msgs(0, 4);
  std::vector<std::uint32_t> counts(300);
  for (auto& m : counts) m = msgs(rng);
  const area_table t = table_of(counts);
  std::uint64_t all = 0;
  std::uint32_t listed = 0;
  for (std::uint32_t m : counts) {
    all += m;
    listed += m != 0;
  }
  for (std::size_t top : {1u, 20u, 100u, 299u, 300u}) {
    SCOPED_TRACE(top);
    const top_split s = split_top(t, top, with_traffic);
    std::uint64_t shown = 0;
    std::uint32_t shown_areas = 0;
    for (std::size_t i = 0; i < s.end; ++i)
      if (with_traffic(*t.entries[i])) {
        shown += t.entries[i]->msgs[this_week];
        ++shown_areas;
      }
    // A top beyond the number of listed areas shows just those, hence the minimum.
    EXPECT_EQ(shown_areas, std::min<std::size_t>(top, listed));
    EXPECT_EQ(shown + s.rest.msgs[this_week], all);
    EXPECT_EQ(shown_areas + s.rest.areas, listed);
  }
}

}  // namespace
}  // namespace vornel
