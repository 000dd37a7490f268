/*
 * Compares the table sorts with a plain insertion sort written here, and the report orders with
 * fixed lists of tags. Random input is built twice with equal contents: one table goes to the code
 * under test, the other to the reference or to the two-pass path, and then orders, move counts and
 * console text are compared. Whether the console shows a spinner matters throughout, because
 * sort_area_table and order_areas take different paths with and without one. The random generators
 * have fixed seeds, so a failure repeats on the next run.
 */
#include "select/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testkit/recording_console.h"

namespace vornel {
namespace {

// One table entry in short form. The defaults let a test give only the tag, or only the leading
// fields it cares about.
struct area {
  std::string tag;
  std::uint8_t group = 1;
  std::uint32_t msgs = 0;  // at the counter under test
  std::uint32_t bytes = 0;
  std::uint32_t last_traffic = 0;
};

// Builds owned entries in the order given. `counter` picks the one slot of msgs and bytes that is
// filled, so a test must sort by that same slot to see its values.
area_table make_table(const std::vector<area>& areas, int counter = 0) {
  area_table t;
  for (const area& a : areas) {
    auto e = std::make_unique<area_entry>();
    // strncpy writes no NUL when the tag has area_tag_max bytes; the end of such a tag then rests
    // on the array being longer than that and zeroed beforehand.
    std::strncpy(e->tag.data(), a.tag.c_str(), area_tag_max);
    e->group = a.group;
    e->msgs[static_cast<std::size_t>(counter)] = a.msgs;
    e->bytes[static_cast<std::size_t>(counter)] = a.bytes;
    e->last_traffic = a.last_traffic;
    t.entries.push_back(std::move(e));
  }
  return t;
}

// Copies the tags out in table order, so a list taken earlier is not changed by a later sort.
std::vector<std::string> tags(const area_table& t) {
  std::vector<std::string> out;
  for (const auto& e : t.entries) out.emplace_back(e->tag.data());
  return out;
}

using tag_list = std::vector<std::string>;

// The straight insertion sort over the pointers, one progress step per
// move, as the order is defined.
std::uint32_t reference_key(const area_entry& e, sort_key key, int k) {
  // Names never get here, as reference_behind compares them itself; the default case therefore
  // stands for days.
  switch (key) {
    case sort_key::group:
      return e.group;
    case sort_key::msgs:
      return e.msgs[static_cast<std::size_t>(k)];
    case sort_key::kb:
      return e.bytes[static_cast<std::size_t>(k)];
    default:
      return e.last_traffic;
  }
}

// Tells whether a must stand behind b. Equal keys give c = 0 and so false in both directions,
// which is what makes the reference sort stable.
bool reference_behind(const area_entry& a, const area_entry& b, sort_key key,
                      sort_dir dir, int k) {
  int c;
  if (key == sort_key::name) {
    // Bytes are compared as unsigned char by hand, so the name order is checked without relying on
    // strcmp or on compare_tags.
    const auto* pa = reinterpret_cast<const unsigned char*>(a.tag.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.tag.data());
    while (*pa != 0 && *pa == *pb) ++pa, ++pb;
    c = *pa < *pb ? -1 : *pa > *pb ? 1 : 0;
  } else {
    // The keys are compared, not subtracted: a difference of two 32-bit values can wrap and give
    // the wrong sign.
    std::uint32_t x = reference_key(a, key, k), y = reference_key(b, key, k);
    c = x < y ? -1 : x > y ? 1 : 0;
    // A later last_traffic means fewer days since then, so days run against the stored time.
    if (key == sort_key::days) c = -c;
  }
  return dir == sort_dir::asc ? c > 0 : c < 0;
}

void reference_sort(area_table& t, std::size_t n, sort_key key, sort_dir dir,
                    int k, progress& prog) {
  for (std::size_t i = 1; i < n; ++i) {
    std::unique_ptr<area_entry> moving = std::move(t.entries[i]);
    // Signed, because j reaches -1 when the entry moves all the way to the front.
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) - 1;
    while (j >= 0 && reference_behind(*t.entries[static_cast<std::size_t>(j)],
                                      *moving, key, dir, k)) {
      // Slot j + 1 is empty at this point: first because `moving` was taken out of it, later
      // because the previous round moved its entry up. No entry is destroyed by the assignment.
      t.entries[static_cast<std::size_t>(j + 1)] =
          std::move(t.entries[static_cast<std::size_t>(j)]);
      // The literal has the value of sort_tick_interval but does not follow it, so a change to
      // that constant has to be made here as well for the console texts to agree.
      prog.step(15);
      --j;
    }
    t.entries[static_cast<std::size_t>(j + 1)] = std::move(moving);
  }
}

// Entries are identified by address: the sort must move pointers only.
std::vector<const area_entry*> addresses(const area_table& t) {
  std::vector<const area_entry*> out;
  for (const auto& e : t.entries) out.push_back(e.get());
  return out;
}

// Two tables with equal contents, entry by entry.
struct twin_tables {
  // The entries are allocated separately, so their addresses can be compared before and after a
  // sort of one table but not between the two.
  area_table fast, slow;
};

// Keys run from 0 to key_range inclusive, so a small range forces many ties. Tags have 0 to 4
// letters out of four, which makes equal tags, empty tags and prefixes common.
twin_tables random_tables(std::mt19937& rng, std::size_t n,
                          std::uint32_t key_range) {
  std::vector<area> areas;
  std::uniform_int_distribution<std::uint32_t> key(0, key_range);
  std::uniform_int_distribution<int> letter(0, 3), length(0, 4);
  const char letters[] = {'A', 'a', 'B', '\xE9'};
  for (std::size_t i = 0; i < n; ++i) {
    area a;
    int len = length(rng);
    for (int c = 0; c < len; ++c) a.tag.push_back(letters[letter(rng)]);
    a.group = static_cast<std::uint8_t>(key(rng) % 256);
    a.msgs = key(rng);
    a.bytes = key(rng);
    a.last_traffic = key(rng);
    areas.push_back(a);
  }
  // Slot 3 is the one that last_week selects, so the same tables serve the sorts called with
  // counter 3 and the order_areas tests that set the last_week flag.
  return {make_table(areas, 3), make_table(areas, 3)};
}

// Long tags that share long beginnings, bytes above 127 and tags that
// are the beginning of others: the name order is that of the bytes, as
// the reference compares them one by one.
TEST(SortAreaTable, LongTagsWithCommonBeginnings) {
  std::mt19937 rng(50);
  // compare_tags steps through tags eight bytes at a time. Shared beginnings of 0 to 48 bytes put
  // the first difference, or the end of the shorter tag, at many offsets within such a step.
  std::uniform_int_distribution<int> letter(0, 3), prefix(0, 48), tail(0, 4);
  const char letters[] = {'A', 'a', '\xE9', '\x7F'};
  std::vector<area> areas;
  for (int i = 0; i < 600; ++i) {
    area a;
    a.tag.assign(static_cast<std::size_t>(prefix(rng)), 'F');
    // Stops at area_tag_max, as make_table would cut off anything longer.
    for (int c = tail(rng); c > 0 && a.tag.size() < area_tag_max; --c)
      a.tag.push_back(letters[letter(rng)]);
    a.msgs = static_cast<std::uint32_t>(i % 7);
    areas.push_back(a);
  }
  for (sort_dir dir : {sort_dir::asc, sort_dir::desc}) {
    // With a terminal the names go through the counting merge sort, without one through
    // std::stable_sort, so both ways are held to the same reference.
    for (bool terminal : {true, false}) {
      area_table fast = make_table(areas), slow = make_table(areas);
      testkit::recording_console fast_con(terminal), slow_con;
      progress fast_prog(fast_con), slow_prog(slow_con);
      sort_area_table(fast, fast.size(), sort_key::name, dir, 0, fast_prog);
      reference_sort(slow, slow.size(), sort_key::name, dir, 0, slow_prog);
      // Entries with equal tags look alike here, so this test does not show whether ties kept
      // their order.
      ASSERT_EQ(tags(fast), tags(slow));
      // The path without a spinner counts no moves, so there is nothing to compare then.
      if (terminal) {
        EXPECT_EQ(fast_prog.count(), slow_prog.count());
      }
    }
  }
}

TEST(SortAreaTable, MatchesInsertionSortOrderAndTicksOnRandomInputs) {
  std::mt19937 rng(20240611);
  const sort_key keys[] = {sort_key::name, sort_key::group, sort_key::msgs,
                           sort_key::kb, sort_key::days};
  // Sizes 0 and 1 return before sorting, 2 and 3 are placed by insertion alone, and from 25 on the
  // runs are split and merged. 25 and 26 give halves of unequal and equal length.
  const std::size_t sizes[] = {0, 1, 2, 3, 25, 26, 100, 777};
  const std::uint32_t ranges[] = {3, 1000, 0xFFFFFFFF};
  int round = 0;
  for (sort_key key : keys)
    for (sort_dir dir : {sort_dir::asc, sort_dir::desc})
      for (std::size_t n : sizes)
        for (std::uint32_t range : ranges) {
          SCOPED_TRACE("key " + std::to_string(static_cast<int>(key)) +
                       " dir " + std::to_string(static_cast<int>(dir)) + " n " +
                       std::to_string(n) + " range " + std::to_string(range));
          twin_tables t = random_tables(rng, n + 3, range);
          // Start the shared counter anywhere, as after loading.
          testkit::recording_console fast_con, slow_con;
          progress fast_prog(fast_con), slow_prog(slow_con);
          // Varies how far the count is from the next multiple of 15. With a start of 4099, which
          // is 4 past a multiple, 11 moves lead to 4110.
          auto start = static_cast<std::uint16_t>(round++ * 4099);
          fast_prog.steps(start, 65535);
          slow_prog.steps(start, 65535);
          // Drops what the setup steps may have printed, so only output of the sorts is compared.
          fast_con.text.clear();
          slow_con.text.clear();
          // Sort only the first n of n + 3 entries.
          std::vector<const area_entry*> before = addresses(t.fast);
          // The three entries behind n must not take part, although their keys may well belong
          // further forward.
          sort_area_table(t.fast, n, key, dir, 3, fast_prog);
          reference_sort(t.slow, n, key, dir, 3, slow_prog);
          EXPECT_EQ(tags(t.fast), tags(t.slow));
          for (std::size_t i = 0; i < t.fast.size(); ++i) {
            // Same entry at the same place: compare through the contents,
            // which are random enough to tell entries apart.
            EXPECT_EQ(t.fast.entries[i]->msgs, t.slow.entries[i]->msgs);
            EXPECT_EQ(t.fast.entries[i]->last_traffic,
                      t.slow.entries[i]->last_traffic);
          }
          std::vector<const area_entry*> after = addresses(t.fast);
          // Addresses, not contents, show that the tail was left alone.
          for (std::size_t i = n; i < after.size(); ++i)
            EXPECT_EQ(after[i], before[i]);
          // Once both address lists are sorted, equality means that no entry was lost, doubled or
          // replaced by a copy, whatever order the sort gave.
          std::sort(before.begin(), before.end());
          std::sort(after.begin(), after.end());
          EXPECT_EQ(after, before);
          EXPECT_EQ(fast_prog.count(), slow_prog.count());
          // Equal counts alone would not show that the ticks came out the same on the console.
          EXPECT_EQ(fast_con.text, slow_con.text);
        }
}

TEST(SortAreaTable, WorstCaseCountsEveryMoveOfTheInsertionSort) {
  std::vector<area> areas;
  // Message counts rise from 0 to 4999 and are then sorted descending, so each pair is in the
  // wrong order and costs one move. The 12497500 moves do not fit the 16-bit count: less 190 *
  // 65536 they leave 45660. An insertion sort that is merely close would miss that number.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    std::string tag = "A";
    // Starting at 10000 gives the numbers equal length, so the tags also rise in byte order.
    tag += std::to_string(10000 + i);
    areas.push_back({tag, 1, i, 0, 0});
  }
  area_table fast = make_table(areas), slow = make_table(areas);
  testkit::recording_console fast_con, slow_con;
  progress fast_prog(fast_con), slow_prog(slow_con);
  sort_area_table(fast, 5000, sort_key::msgs, sort_dir::desc, 0, fast_prog);
  reference_sort(slow, 5000, sort_key::msgs, sort_dir::desc, 0, slow_prog);
  EXPECT_EQ(tags(fast), tags(slow));
  EXPECT_EQ(tags(fast).front(), "A14999");
  // 5000 * 4999 / 2 moves.
  EXPECT_EQ(fast_prog.count(), static_cast<std::uint16_t>(12497500));
  EXPECT_EQ(fast_con.text, slow_con.text);
}

TEST(SortAreaTable, SingleAreaMovesNothing) {
  area_table t = make_table({{"ONE"}});
  testkit::recording_console con;
  progress prog(con);
  // Fewer than two entries return at once, so the progress object is not stepped.
  sort_area_table(t, 1, sort_key::name, sort_dir::desc, 0, prog);
  EXPECT_EQ(prog.count(), 0);
  EXPECT_EQ(con.text, "");
}

TEST(SortAreaTable, NamesCompareAsUnsignedBytesPrefixFirst) {
  area_table t =
      make_table({{"Area_A"}, {"AREA.X"}, {"\xE9T"}, {"AREA_B"}, {"AREA"}});
  testkit::recording_console con;
  progress prog(con);
  sort_area_table(t, 5, sort_key::name, sort_dir::asc, 0, prog);
  // '.' is 0x2E and '_' is 0x5F, so AREA.X precedes AREA_B; 'R' (0x52) is below 'r' (0x72), so
  // Area_A follows both. The byte 0xE9 comes last, while as a signed char it would be negative and
  // come first.
  EXPECT_EQ(tags(t), (tag_list{"AREA", "AREA.X", "AREA_B", "Area_A", "\xE9T"}));
}

TEST(SortAreaTable, LargestCounterSortsAboveEveryOther) {
  // Values on both sides of 0x80000000 expose a signed comparison: it would put C and A below D in
  // the ascending message order.
  area_table t = make_table({{"A", 1, 0xFFFFFFFF, 0xFFFFFFFF},
                             {"B", 1, 0x7FFFFFFF, 0x80000000},
                             {"C", 1, 0x80000000, 0x7FFFFFFF},
                             {"D", 1, 0, 0}});
  testkit::recording_console con;
  progress prog(con);
  sort_area_table(t, 4, sort_key::msgs, sort_dir::asc, 0, prog);
  EXPECT_EQ(tags(t), (tag_list{"D", "B", "C", "A"}));
  // Starts from the order the message sort left, and the volumes of B and C rank the other way
  // round from their message counts.
  sort_area_table(t, 4, sort_key::kb, sort_dir::desc, 0, prog);
  EXPECT_EQ(tags(t), (tag_list{"A", "B", "C", "D"}));
}

// One set of sort options and the tags it should give. `set` is a plain function pointer, so the
// lambdas in the table must not capture anything.
struct order_case {
  const char* name;
  void (*set)(report_opts&);
  report_kind kind;
  tag_list expected;
};

// Tag, group, this-day msgs, this-day bytes, last traffic; last year's
// message counter is filled separately.
std::vector<area> order_fixture() {
  // Message counts tie at 5 and at 9, volumes at 100 and at 300, and groups 1 and 2 hold two areas
  // each, so the name order within equal keys shows in the results. alpha is the only lower-case
  // tag and thus sorts behind the others by name.
  return {{"DELTA", 2, 5, 100, 300},
          {"alpha", 1, 5, 300, 100},
          {"Charlie", 3, 9, 200, 200},
          {"BRAVO", 2, 1, 300, 400},
          {"ECHO", 1, 9, 100, 100}};
}

TEST(OrderAreas, FlagsChooseThePasses) {
  // No case sets a period flag, so the counter is this_day, the slot make_table fills by default.
  // For -sdm, Charlie and ECHO have 9, DELTA and alpha 5, BRAVO 1; each tie is settled by name
  // ascending even though the counts descend.
  const order_case cases[] = {
      {"none",
       [](report_opts&) {},
       report_kind::statistics,
       {"BRAVO", "Charlie", "DELTA", "ECHO", "alpha"}},
      {"-sdn",
       [](report_opts& o) { o.order.sort.add(sort_word::name_desc); },
       report_kind::statistics,
       {"alpha", "ECHO", "DELTA", "Charlie", "BRAVO"}},
      {"-sdm equal counts in name order",
       [](report_opts& o) { o.order.sort.add(sort_word::msgs_desc); },
       report_kind::statistics,
       {"Charlie", "ECHO", "DELTA", "alpha", "BRAVO"}},
      {"-sam",
       [](report_opts& o) { o.order.sort.add(sort_word::msgs_asc); },
       report_kind::statistics,
       {"BRAVO", "DELTA", "alpha", "Charlie", "ECHO"}},
      {"-sdg groups high to low, names ascending within",
       [](report_opts& o) { o.order.sort.add(sort_word::group_desc); },
       report_kind::statistics,
       {"Charlie", "BRAVO", "DELTA", "ECHO", "alpha"}},
      {"-sag",
       [](report_opts& o) { o.order.sort.add(sort_word::group_asc); },
       report_kind::statistics,
       {"ECHO", "alpha", "BRAVO", "DELTA", "Charlie"}},
      {"-sam with -sdg sorts by group descending",
       [](report_opts& o) {
         // The order of adding does not decide. order_areas tests the group words before the
         // message words, so the group pass is the one that runs.
         o.order.sort.add(sort_word::msgs_asc);
         o.order.sort.add(sort_word::group_desc);
       },
       report_kind::statistics,
       {"Charlie", "BRAVO", "DELTA", "ECHO", "alpha"}},
      {"-sak with -sdk sorts by volume descending",
       [](report_opts& o) {
         // Here too the fixed order of testing decides: kb_desc is looked at before kb_asc.
         o.order.sort.add(sort_word::kb_asc);
         o.order.sort.add(sort_word::kb_desc);
       },
       report_kind::statistics,
       {"BRAVO", "alpha", "Charlie", "DELTA", "ECHO"}},
      {"-sak",
       [](report_opts& o) { o.order.sort.add(sort_word::kb_asc); },
       report_kind::statistics,
       {"DELTA", "ECHO", "Charlie", "BRAVO", "alpha"}},
      {"-sad in the statistics report is name order",
       [](report_opts& o) { o.order.sort.add(sort_word::days_asc); },
       report_kind::statistics,
       {"BRAVO", "Charlie", "DELTA", "ECHO", "alpha"}},
      {"-sdd in the statistics report is name order",
       [](report_opts& o) { o.order.sort.add(sort_word::days_desc); },
       report_kind::statistics,
       {"BRAVO", "Charlie", "DELTA", "ECHO", "alpha"}},
      {"-sdm in the dead-area report is name order",
       [](report_opts& o) {
         // The dead-area passes have no row for messages or volume, so neither word is found and
         // the single name pass remains.
         o.order.sort.add(sort_word::msgs_desc);
         o.order.sort.add(sort_word::kb_desc);
       },
       report_kind::dead_areas,
       {"BRAVO", "Charlie", "DELTA", "ECHO", "alpha"}},
      {"-sad: newest traffic first",
       [](report_opts& o) { o.order.sort.add(sort_word::days_asc); },
       report_kind::dead_areas,
       {"BRAVO", "DELTA", "Charlie", "ECHO", "alpha"}},
      {"-sdd: oldest traffic first",
       [](report_opts& o) { o.order.sort.add(sort_word::days_desc); },
       report_kind::dead_areas,
       {"ECHO", "alpha", "Charlie", "DELTA", "BRAVO"}},
      {"-sdg in the dead-area report",
       [](report_opts& o) {
         // Group comes before days in the dead-area passes as well.
         o.order.sort.add(sort_word::group_desc);
         o.order.sort.add(sort_word::days_asc);
       },
       report_kind::dead_areas,
       {"Charlie", "BRAVO", "DELTA", "ECHO", "alpha"}},
      {"-sdn in the dead-area report",
       [](report_opts& o) { o.order.sort.add(sort_word::name_desc); },
       report_kind::dead_areas,
       {"alpha", "ECHO", "DELTA", "Charlie", "BRAVO"}},
  };
  for (const order_case& c : cases) {
    // With a spinner on screen and without one (one pass on key and name).
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (terminal ? "" : ", no terminal"));
      // A new table per run, because order_areas rearranges it in place.
      area_table t = make_table(order_fixture());
      report_opts opts;
      c.set(opts);
      testkit::recording_console con(terminal);
      progress prog(con);
      order_areas(t, t.size(), opts.order.sort,
                  sort_period_counter(opts.layout), c.kind, prog);
      EXPECT_EQ(tags(t), c.expected);
    }
  }
}

// Without a spinner on screen the order is made in one pass; it must be
// the order of the two passes for every sort option, with many ties of
// keys and of names (equal tags keep their file order).
TEST(OrderAreas, OnePassWithoutSpinnerGivesTheOrderOfTwo) {
  std::mt19937 rng(16);
  using setter = void (*)(report_opts&);
  const setter options[] = {
      [](report_opts&) {},
      [](report_opts& o) { o.order.sort.add(sort_word::name_desc); },
      [](report_opts& o) { o.order.sort.add(sort_word::group_asc); },
      [](report_opts& o) { o.order.sort.add(sort_word::group_desc); },
      [](report_opts& o) { o.order.sort.add(sort_word::msgs_asc); },
      [](report_opts& o) { o.order.sort.add(sort_word::msgs_desc); },
      [](report_opts& o) { o.order.sort.add(sort_word::kb_asc); },
      [](report_opts& o) { o.order.sort.add(sort_word::kb_desc); },
      [](report_opts& o) { o.order.sort.add(sort_word::days_asc); },
      [](report_opts& o) { o.order.sort.add(sort_word::days_desc); },
  };
  int round = 0;
  for (setter set : options)
    for (report_kind kind : {report_kind::statistics, report_kind::dead_areas})
      for (std::uint32_t range : {2u, 50u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(round++);
        twin_tables t = random_tables(rng, 300, range);
        // The place of each entry in the file, to tell equal entries apart.
        auto file_places = [](const area_table& table) {
          // Maps an entry's address to its index before sorting. The twins have equal contents at
          // equal indexes, so an index identifies an entry across both tables.
          std::map<const area_entry*, std::size_t> at;
          for (std::size_t i = 0; i < table.size(); ++i)
            at[table.entries[i].get()] = i;
          return at;
        };
        // Must be taken before order_areas moves the pointers.
        const auto slow_at = file_places(t.slow), fast_at = file_places(t.fast);
        report_opts opts;
        set(opts);
        // Makes messages and volume sort by the slot random_tables filled; in the other slots the
        // entries do not differ.
        opts.layout.period_flags[last_week] = true;
        testkit::recording_console shown(true), hidden(false);
        progress shown_prog(shown), hidden_prog(hidden);
        // The shown spinner sends this call through the two separate passes, the call below
        // through the single one.
        order_areas(t.slow, 300, opts.order.sort,
                    sort_period_counter(opts.layout), kind, shown_prog);
        order_areas(t.fast, 300, opts.order.sort,
                    sort_period_counter(opts.layout), kind, hidden_prog);
        ASSERT_EQ(t.fast.size(), t.slow.size());
        for (std::size_t i = 0; i < t.fast.size(); ++i)
          ASSERT_EQ(fast_at.at(t.fast.entries[i].get()),
                    slow_at.at(t.slow.entries[i].get()))
              << "place " << i;
      }
}

TEST(OrderAreas, SortPeriodIsTheFirstFlagFromLastYearDown) {
  struct row {
    std::vector<int> flags;
    int counter;
  };
  // The flag with the highest index wins, as in last_week over this_week. this_day is the result
  // both with its own flag set and with none, since the search stops at last_day and then falls
  // back to it.
  const row rows[] = {{{}, this_day},
                      {{this_day}, this_day},
                      {{last_day}, last_day},
                      {{last_day, last_year}, last_year},
                      {{this_week, last_week}, last_week},
                      {{this_month, last_day}, this_month},
                      {{this_year, last_month}, this_year}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.counter);
    report_opts opts;
    for (int k : r.flags)
      opts.layout.period_flags[static_cast<std::size_t>(k)] = true;
    EXPECT_EQ(sort_period_counter(opts.layout), r.counter);
  }
}

TEST(OrderAreas, LastDayAndLastYearOrderByLastYear) {
  // Last-day counters order the other way round from last year's.
  area_table t = make_table({{"A"}, {"B"}, {"C"}});
  // By last_day descending the order would be A, B, C; by last_year, with 1, 3 and 2, it is B, C,
  // A. The expected list therefore shows which counter was used.
  const std::uint32_t last_day_msgs[] = {30, 20, 10};
  const std::uint32_t last_year_msgs[] = {1, 3, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    t.entries[i]->msgs[last_day] = last_day_msgs[i];
    t.entries[i]->msgs[last_year] = last_year_msgs[i];
  }
  report_opts opts;
  opts.layout.period_flags[last_day] = opts.layout.period_flags[last_year] =
      true;
  opts.order.sort.add(sort_word::msgs_desc);
  testkit::recording_console con;
  progress prog(con);
  order_areas(t, 3, opts.order.sort, sort_period_counter(opts.layout),
              report_kind::statistics, prog);
  EXPECT_EQ(tags(t), (tag_list{"B", "C", "A"}));
}

TEST(OrderAreas, TicksMatchTwoReferencePasses) {
  std::mt19937 rng(7);
  twin_tables t = random_tables(rng, 400, 50);
  report_opts opts;
  // Volumes from 0 to 50 over 400 entries tie often, so the second pass has to keep the name order
  // of the first within equal volumes.
  opts.order.sort.add(sort_word::kb_desc);
  opts.layout.period_flags[last_week] = true;
  testkit::recording_console fast_con, slow_con;
  progress fast_prog(fast_con), slow_prog(slow_con);
  order_areas(t.fast, 400, opts.order.sort, sort_period_counter(opts.layout),
              report_kind::statistics, fast_prog);
  // Name first, then volume, on one progress object: the count carries over from pass to pass, so
  // the ticks of the second depend on the moves of the first.
  reference_sort(t.slow, 400, sort_key::name, sort_dir::asc, 3, slow_prog);
  reference_sort(t.slow, 400, sort_key::kb, sort_dir::desc, 3, slow_prog);
  EXPECT_EQ(tags(t.fast), tags(t.slow));
  // Guards the comparison below against passing with two counts of zero.
  EXPECT_GT(slow_prog.count(), 0);
  EXPECT_EQ(fast_prog.count(), slow_prog.count());
  EXPECT_EQ(fast_con.text, slow_con.text);
}

}  // namespace
}  // namespace vornel
