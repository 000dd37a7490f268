/*
 * Runs load_areas over area files built from area_spec lists and checks what each load leaves
 * behind: status, table entries, totals, console text and progress count. Most cases turn the
 * specs into bytes with build_area_file, hand them to a load_run and read its members after the
 * load. Cases that need another input file or their own entry allocator call load_areas directly
 * and borrow the rest of a load_run. Options and table settings are put in place before the load,
 * since they steer it. Where entries are indexed, the table size is asserted first so that a short
 * table ends the test instead of being read past its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imail/area_loader.h"
#include "imail/builder.h"
#include "platform/memory_file.h"
#include "platform/posix_file.h"
#include "select/area_filter.h"
#include "testkit/recording_console.h"
#include "testkit/scratch_dir.h"

namespace vornel {
namespace {

using testkit::recording_console;
using testkit::scratch_dir;

// Compared with the whole console text, so the leading line feed and carriage return count, and so
// would a second copy of the message.
const char too_many[] =
    "\n\rtoo many areas!\ntry again with fewer areas selected!";
const char no_memory[] =
    "\n\rnot enough memory!!\ntry again with fewer areas selected!";

// Only the tag and the group are set here; a test adds the counters it needs to the returned spec.
area_spec area(const std::string& tag, std::uint8_t group = 1) {
  area_spec a;
  a.tag = tag;
  a.group = group;
  return a;
}

area_spec rejected() {
  area_spec a = area("NOT.ECHO");
  a.type = 0x01;  // not area kind 8: never selected
  return a;
}

// Notes the largest read request; memory_file counts the reads.
class watched_file : public platform::memory_file {
 public:
  using memory_file::memory_file;
  // Notes the size asked for, not the number of bytes delivered, so a short read at the end of the
  // file cannot hide an oversized buffer.
  std::size_t read(std::span<std::uint8_t> out) override {
    largest_request = std::max(largest_request, out.size());
    return memory_file::read(out);
  }
  std::size_t largest_request = 0;
};

// One load over a file built from area specs, with a console that drops
// spinner bytes so that it holds only the messages.
struct load_run {
  explicit load_run(std::vector<std::uint8_t> bytes, report_opts o = {})
      : opts(std::move(o)), in(std::move(bytes)) {}
  // Uses the default entry allocator; tests that limit or count entries call load_areas themselves
  // with the same members.
  load_status load() {
    return load_areas(in, opts.layout,
                      selected_by(make_area_filter(opts.selection)), prog, con,
                      table);
  }
  report_opts opts;
  platform::memory_file in;
  testkit::recording_console con{false};
  // Members are built in the order they are declared, so con has to stay above prog, which is
  // constructed from it.
  progress prog{con};
  area_table table;
};

TEST(AreaLoader, EmptyFileLoadsNothing) {
  load_run run({});
  EXPECT_EQ(run.load(), load_status::ok);
  EXPECT_EQ(run.table.size(), 0u);
  EXPECT_EQ(run.table.totals.total_msgs, 0u);
  EXPECT_EQ(run.table.totals.total_kb, 0.0);
  // The group is an 8-bit value, so 0 to 255 covers each possible group.
  for (int g = 0; g < 256; ++g) {
    EXPECT_EQ(run.table.totals.group_areas[g], 0);
    EXPECT_EQ(run.table.totals.group_msgs[g], 0u);
    EXPECT_EQ(run.table.totals.group_kb[g], 0.0);
  }
  EXPECT_EQ(run.con.text, "");
  EXPECT_EQ(run.prog.count(), 0);
}

TEST(AreaLoader, SelectedRecordsInFileOrder) {
  report_opts o;
  // B is dropped for its group and the rejected() record for its type, so two different reasons
  // for leaving out a record are mixed with the three that stay.
  o.selection.include_groups = "5";
  load_run run(build_area_file({area("A", 5), area("B", 6), rejected(),
                                area("C", 5), area("D", 5)}),
               o);
  EXPECT_EQ(run.load(), load_status::ok);
  ASSERT_EQ(run.table.size(), 3u);
  EXPECT_STREQ(run.table.entries[0]->tag.data(), "A");
  EXPECT_STREQ(run.table.entries[1]->tag.data(), "C");
  EXPECT_STREQ(run.table.entries[2]->tag.data(), "D");
  EXPECT_EQ(run.table.totals.group_areas[5], 3);
  EXPECT_EQ(run.table.totals.group_areas[6], 0);
  EXPECT_EQ(run.prog.count(), 5);  // rejected records count too
  EXPECT_EQ(run.con.text, "");
}

// Three areas of group 5 with figures that are easy to add up. The day counters give 1 + 2 + 3 = 6
// messages and 1024 + 2048 + 512 = 3584 bytes, which is 3.5 Kb. The two year counters give each
// area 30 messages and 3 Kb more.
std::vector<area_spec> group5_areas() {
  std::vector<area_spec> areas(3, area("X", 5));
  const std::uint32_t msgs[] = {1, 2, 3};
  const std::uint32_t bytes[] = {1024, 2048, 512};
  for (int i = 0; i < 3; ++i) {
    areas[i].msgs[this_day] = msgs[i];
    areas[i].bytes[this_day] = bytes[i];
    areas[i].msgs[this_year] = 10;
    areas[i].msgs[last_year] = 20;
    areas[i].bytes[this_year] = 1024;
    areas[i].bytes[last_year] = 2048;
    areas[i].msgs[this_week] = 1000;  // another period, never summed here
    areas[i].bytes[this_week] = 1000000;
  }
  return areas;
}

// With default options the sums come from the this_day counters. 3584 / 1024 = 3.5 has an exact
// double value, so the Kb figures can be compared for equality.
TEST(AreaLoader, TotalsOfThePeriod) {
  load_run run(build_area_file(group5_areas()));
  ASSERT_EQ(run.load(), load_status::ok);
  const area_totals& t = run.table.totals;
  EXPECT_EQ(t.group_areas[5], 3);
  EXPECT_EQ(t.group_msgs[5], 6u);
  EXPECT_EQ(t.group_kb[5], 3.5);
  EXPECT_EQ(t.total_msgs, 6u);
  EXPECT_EQ(t.total_kb, 3.5);
  // Nothing may leak into another group, so the other 255 are checked to be zero.
  for (int g = 0; g < 256; ++g) {
    if (g == 5) continue;
    EXPECT_EQ(t.group_areas[g], 0);
    EXPECT_EQ(t.group_msgs[g], 0u);
    EXPECT_EQ(t.group_kb[g], 0.0);
  }
}

// group_summary_all adds this year and last year to the group figures on top of the period.
TEST(AreaLoader, GroupTotalsWithYearsAdded) {
  report_opts o;
  o.layout.group_summary_all = true;
  load_run run(build_area_file(group5_areas()), o);
  ASSERT_EQ(run.load(), load_status::ok);
  const area_totals& t = run.table.totals;
  EXPECT_EQ(t.group_areas[5], 3);
  EXPECT_EQ(t.group_msgs[5], 96u);          // 3 x (10 + 20) + 6
  EXPECT_EQ(t.group_kb[5], 3 * 3.0 + 3.5);  // 3 x (1 + 2) + 3.5
  // The overall totals keep to the period: the years go into the group figures only, so the two
  // differ here although there is just one group.
  EXPECT_EQ(t.total_msgs, 6u);
  EXPECT_EQ(t.total_kb, 3.5);
}

TEST(AreaLoader, PeriodPicksTheCounter) {
  report_opts o;
  // The period is a bit mask, so the counter index is shifted into its bit rather than assigned.
  o.layout.period = 1 << last_month;
  std::vector<area_spec> areas(2, area("X", 9));
  areas[0].msgs[last_month] = 7;
  areas[0].bytes[last_month] = 3072;
  areas[1].msgs[last_month] = 8;
  // A single byte is 1 / 1024 = 0.0009765625 Kb. It must survive in the sum, which shows that
  // bytes are not rounded to whole Kb per area.
  areas[1].bytes[last_month] = 1;
  // A count in a counter outside the period: were it added, the total would be 115 instead of 15.
  areas[0].msgs[this_day] = 100;
  load_run run(build_area_file(areas), o);
  ASSERT_EQ(run.load(), load_status::ok);
  EXPECT_EQ(run.table.totals.total_msgs, 15u);
  EXPECT_EQ(run.table.totals.total_kb, 3.0 + 0.0009765625);
  EXPECT_EQ(run.table.totals.group_msgs[9], 15u);
  EXPECT_EQ(run.table.totals.group_kb[9], 3.0 + 0.0009765625);
}

// Group 0 is a group like the others, not a mark for "no group", so its area is counted under
// index 0.
TEST(AreaLoader, GroupZeroHasItsEntries) {
  area_spec a = area("ZERO", 0);
  a.msgs[this_day] = 4;
  a.bytes[this_day] = 2048;
  load_run run(build_area_file({a}));
  ASSERT_EQ(run.load(), load_status::ok);
  EXPECT_EQ(run.table.totals.group_areas[0], 1);
  EXPECT_EQ(run.table.totals.group_msgs[0], 4u);
  EXPECT_EQ(run.table.totals.group_kb[0], 2.0);
}

TEST(AreaLoader, MessageSumsWrapAt32Bits) {
  std::vector<area_spec> areas(2, area("X", 3));
  // 0xFFFFFFFF + 2 is 2^32 + 1, which leaves 1 in a 32-bit sum, both for the total and for the
  // group.
  areas[0].msgs[this_day] = 0xFFFFFFFFu;
  areas[1].msgs[this_day] = 2;
  areas[0].bytes[this_day] = 0xFFFFFFFFu;
  areas[1].bytes[this_day] = 0xFFFFFFFFu;
  load_run run(build_area_file(areas));
  ASSERT_EQ(run.load(), load_status::ok);
  EXPECT_EQ(run.table.totals.total_msgs, 1u);
  EXPECT_EQ(run.table.totals.group_msgs[3], 1u);
  // Kb are doubles: no wrap.
  EXPECT_EQ(run.table.totals.total_kb, 2 * kb_of(0xFFFFFFFFu));
}

TEST(AreaLoader, IncompleteTrailingRecordIsNotRead) {
  std::vector<std::uint8_t> bytes = build_area_file({area("A"), area("B")});
  imail_area partial = build_area(area("C"));
  // One byte short of a whole record, the closest an incomplete record can come to being taken for
  // a complete one.
  bytes.insert(bytes.end(), partial.begin(), partial.end() - 1);
  load_run run(bytes);
  ASSERT_EQ(run.load(), load_status::ok);
  ASSERT_EQ(run.table.size(), 2u);
  EXPECT_STREQ(run.table.entries[1]->tag.data(), "B");
  // The partial record is not counted as progress either.
  EXPECT_EQ(run.prog.count(), 2);
}

// What the size of a read is for: the loader holds one block of the file,
// never the whole file, and costs one read per block and the one that
// finds the end.
TEST(AreaLoader, ReadsInFewCallsWithBoundedMemory) {
  struct row {
    std::size_t records;
    std::size_t extra_bytes;
  };
  const row rows[] = {{0, 0},
                      {1, 0},
                      {area_records_per_read, 0},
                      {area_records_per_read, 5},
                      {3 * area_records_per_read + 7, 2227},
                      {4000, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.records);
    std::vector<area_spec> areas;
    for (std::size_t i = 0; i < r.records; ++i)
      areas.push_back(area("A" + std::to_string(i)));
    std::vector<std::uint8_t> bytes = build_area_file(areas);
    bytes.resize(bytes.size() + r.extra_bytes, 0x81);  // no whole record
    // Whole blocks rounded down, plus one read for the short tail or the end of the file. An empty
    // file gives 1; a file of exactly one block gives 2, the second read finding nothing more.
    const std::size_t blocks = bytes.size() / area_read_size + 1;

    watched_file counted(bytes);
    // Supplies only options, console, progress and table; the records come from `counted`, so its
    // own input stays empty.
    load_run run({});
    ASSERT_EQ(load_areas(counted, run.opts.layout,
                         selected_by(make_area_filter(run.opts.selection)),
                         run.prog, run.con, run.table),
              load_status::ok);
    ASSERT_EQ(run.table.size(), r.records);
    // Each tag carries its index, so a record lost, repeated or shifted where two blocks meet
    // shows up as a wrong tag.
    for (std::size_t i = 0; i < r.records; ++i)
      ASSERT_EQ(run.table.entries[i]->tag.data(), areas[i].tag);
    EXPECT_EQ(run.prog.count(), r.records % 65536);
    EXPECT_LE(counted.largest_request, area_read_size);
    EXPECT_LE(static_cast<std::size_t>(counted.reads), blocks);

    // The same bytes once more through a real file descriptor, since the memory file cannot show
    // how many system calls a read turns into.
    testkit::scratch_dir dir;
    dir.write("imail.ar", std::string(bytes.begin(), bytes.end()));
    platform::posix_file in(::open(dir.path("imail.ar").c_str(), O_RDONLY),
                            false);
    load_run real({});
    ASSERT_EQ(load_areas(in, real.opts.layout,
                         selected_by(make_area_filter(real.opts.selection)),
                         real.prog, real.con, real.table),
              load_status::ok);
    EXPECT_EQ(real.table.size(), r.records);
    // posix_file reads on to the end within one call: one more read.
    EXPECT_LE(in.io_calls(), blocks + 1);
  }
  // The block is about 128 KiB, whatever the file holds.
  EXPECT_LE(area_read_size, 160u * 1024);
}

// Each turn writes a mark and a backspace, so the next mark overwrites it. The rows sit on both
// sides of a turn: 9 records write nothing, 10 write the first mark, 19 still only that one, 20
// the second.
TEST(AreaLoader, SpinnerTurnsEveryTenthRecord) {
  struct row {
    int records;
    const char* spinner;
  };
  const row rows[] = {
      {0, ""},     {9, ""},        {10, "|\b"},
      {19, "|\b"}, {20, "|\b/\b"}, {25, "|\b/\b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.records);
    std::vector<area_spec> areas;
    // Every third record is rejected. Of 10 records 3 are, so a spinner that counted selected
    // areas would stand at 7 and write nothing; the expected mark shows that it counts records
    // read.
    for (int i = 0; i < r.records; ++i)
      areas.push_back(i % 3 == 1 ? rejected() : area("A"));
    platform::memory_file in(build_area_file(areas));
    report_opts o;
    // Unlike the console of load_run, this one keeps the spinner bytes.
    testkit::recording_console con(true);
    progress prog(con);
    area_table table;
    ASSERT_EQ(
        load_areas(in, o.layout, selected_by(make_area_filter(o.selection)),
                   prog, con, table),
        load_status::ok);
    EXPECT_EQ(con.text, r.spinner);
  }
}

TEST(AreaLoader, TableHoldsAtMost5000Areas) {
  // Exactly as many areas as the table takes, so the first load ends normally and one more record
  // is what tips it over.
  std::vector<area_spec> areas(area_table_max, area("A"));
  {
    load_run run(build_area_file(areas));
    EXPECT_EQ(run.load(), load_status::ok);
    EXPECT_EQ(run.table.size(), area_table_max);
    EXPECT_EQ(run.con.text, "");
  }
  struct row {
    const char* name;
    area_spec last;
  };
  const row rows[] = {{"selected", area("B")}, {"not selected", rejected()}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<area_spec> more = areas;
    more.push_back(r.last);
    // A further record behind the one that overflows. The progress count of area_table_max + 1
    // shows that the load stopped before reaching it.
    more.push_back(area("C"));
    load_run run(build_area_file(more));
    // Holds for both rows: with a full table the next record ends the load even if the filter
    // would have rejected it.
    EXPECT_EQ(run.load(), load_status::table_full);
    EXPECT_EQ(run.con.text, too_many);
    EXPECT_EQ(run.table.size(), area_table_max);
    EXPECT_EQ(run.prog.count(), area_table_max + 1);
  }
}

// A table that does not keep its entries (the text group summary) sums
// and counts the same areas as one that does, ends on a full table at the
// same record, and makes one entry for the whole run.
TEST(AreaLoader, CountedTableSumsWhatAKeptTableHolds) {
  std::vector<area_spec> mixed = group5_areas();
  // Put between selected areas, so the entry in use has to pass from a selected record to a
  // rejected one and back.
  mixed.insert(mixed.begin() + 1, rejected());
  mixed.push_back(area("OTHER", 7));
  mixed.back().msgs[this_day] = 9;
  mixed.back().bytes[this_day] = 4096;
  std::vector<area_spec> full(area_table_max, area("A"));
  full.push_back(rejected());
  full.push_back(area("C"));
  struct row {
    const char* name;
    std::vector<area_spec> areas;
    load_status status;
    const char* console;
  };
  const row rows[] = {
      {"five records, four selected", mixed, load_status::ok, ""},
      {"one record past a full table", full, load_status::table_full, too_many},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    load_run kept(build_area_file(r.areas));
    ASSERT_EQ(kept.load(), r.status);
    load_run counted(build_area_file(r.areas));
    // Has to be set before the load, which consults it while records come in.
    counted.table.keep_entries = false;
    struct allocations {
      int made = 0;
    } allocs;
    EXPECT_EQ(load_areas(counted.in, counted.opts.layout,
                         selected_by(make_area_filter(counted.opts.selection)),
                         counted.prog, counted.con, counted.table,
                         [&allocs] {
                           // Counts the calls for an entry. `allocs` is captured by reference and
                           // outlives the load, so the figure can be read afterwards.
                           ++allocs.made;
                           return std::make_unique<area_entry>();
                         }),
              r.status);
    EXPECT_EQ(counted.con.text, r.console);
    EXPECT_EQ(counted.prog.count(), kept.prog.count());
    EXPECT_TRUE(counted.table.entries.empty());
    // size() still reports the selected areas although `entries` is empty, so the table limit
    // works the same in both modes.
    EXPECT_EQ(counted.table.size(), kept.table.size());
    // A selected record does not hand its entry over to the table here, so the first one serves
    // all records, even the area_table_max selected ones of the second row.
    EXPECT_EQ(allocs.made, 1);
    const area_totals& a = counted.table.totals;
    const area_totals& b = kept.table.totals;
    EXPECT_EQ(a.total_msgs, b.total_msgs);
    EXPECT_EQ(a.total_kb, b.total_kb);
    EXPECT_EQ(a.group_areas, b.group_areas);
    EXPECT_EQ(a.group_msgs, b.group_msgs);
    EXPECT_EQ(a.group_kb, b.group_kb);
  }
  // The figures of the first row.
  load_run alone(build_area_file(mixed));
  alone.table.keep_entries = false;
  ASSERT_EQ(alone.load(), load_status::ok);
  // Comparing two loads would miss an error they share, so the figures are also checked as
  // numbers: 6 + 9 = 15 messages and 3.5 + 4 = 7.5 Kb.
  EXPECT_EQ(alone.table.size(), 4u);
  EXPECT_EQ(alone.table.totals.group_areas[5], 3);
  EXPECT_EQ(alone.table.totals.group_areas[7], 1);
  EXPECT_EQ(alone.table.totals.total_msgs, 15u);
  EXPECT_EQ(alone.table.totals.total_kb, 7.5);
}

// Counts the entries made; fails once `limit` have been made.
struct counting_allocator {
  int made = 0;
  // High enough to act as no limit for the files built here.
  int limit = 1 << 30;
  // The returned function holds a pointer to this object, so the object must stay in place and
  // outlive the load; `made` can then be read from it afterwards.
  entry_allocator fn() {
    return [this]() -> std::unique_ptr<area_entry> {
      // A null entry is how an allocator reports that memory has run out. The failed call is not
      // counted, so `made` never passes `limit`.
      if (made >= limit) return nullptr;
      ++made;
      return std::make_unique<area_entry>();
    };
  }
};

TEST(AreaLoader, NoMemoryForAnEntry) {
  load_run run(build_area_file({area("A"), area("B"), area("C")}));
  counting_allocator alloc;
  // Enough for A and B; the request for C fails.
  alloc.limit = 2;
  EXPECT_EQ(load_areas(run.in, run.opts.layout,
                       selected_by(make_area_filter(run.opts.selection)),
                       run.prog, run.con, run.table, alloc.fn()),
            load_status::no_memory);
  EXPECT_EQ(run.con.text, no_memory);
  // The areas loaded before the failure stay in the table.
  ASSERT_EQ(run.table.size(), 2u);
  EXPECT_STREQ(run.table.entries[1]->tag.data(), "B");
}

// Per record: the full table is tested first, then an entry is made, and
// only then is the record asked about, so a record that would be rejected
// still ends the run on either limit.
TEST(AreaLoader, LimitsAreTestedBeforeTheSelection) {
  struct row {
    const char* name;
    std::size_t selected_before;
    int entries_available;
    load_status expected;
    const char* console;
  };
  // In the second row both limits are reached at the same record: the table is full and the
  // allocator has given out its last entry. The status table_full shows which test comes first.
  const row rows[] = {
      {"no memory for the first record", 0, 0, load_status::no_memory,
       no_memory},
      {"full table, no memory either", area_table_max, area_table_max,
       load_status::table_full, too_many},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<area_spec> areas(r.selected_before, area("A"));
    // The filter would refuse this last record, so asking it first would let both rows end with
    // ok.
    areas.push_back(rejected());
    load_run run(build_area_file(areas));
    counting_allocator alloc;
    alloc.limit = r.entries_available;
    EXPECT_EQ(load_areas(run.in, run.opts.layout,
                         selected_by(make_area_filter(run.opts.selection)),
                         run.prog, run.con, run.table, alloc.fn()),
              r.expected);
    EXPECT_EQ(run.con.text, r.console);
    EXPECT_EQ(run.table.size(), r.selected_before);
    // The record that ends the run is counted as well, so progress moves before either limit is
    // tested.
    EXPECT_EQ(run.prog.count(), r.selected_before + 1);
  }
}

// The entry made for a rejected record serves the next one, so rejected
// records hold no memory.
TEST(AreaLoader, RejectedRecordsReuseTheirEntry) {
  std::vector<area_spec> areas(1000, rejected());
  areas[500] = area("MIDDLE");
  areas.push_back(area("LAST"));
  load_run run(build_area_file(areas));
  counting_allocator alloc;
  ASSERT_EQ(load_areas(run.in, run.opts.layout,
                       selected_by(make_area_filter(run.opts.selection)),
                       run.prog, run.con, run.table, alloc.fn()),
            load_status::ok);
  ASSERT_EQ(run.table.size(), 2u);
  // The first entry is made at record 0, passes through 500 rejected records and is kept by
  // MIDDLE; the second is made right after it and ends up with LAST.
  EXPECT_EQ(alloc.made, 2);
  EXPECT_STREQ(run.table.entries[1]->tag.data(), "LAST");
  // Even with no memory left, rejected records go on being read.
  load_run none(build_area_file(std::vector<area_spec>(50, rejected())));
  counting_allocator one;
  // All 50 rejected records share this one entry, so the allocator is not asked a second time and
  // the load ends with ok.
  one.limit = 1;
  EXPECT_EQ(load_areas(none.in, none.opts.layout,
                       selected_by(make_area_filter(none.opts.selection)),
                       none.prog, none.con, none.table, one.fn()),
            load_status::ok);
  EXPECT_EQ(none.prog.count(), 50);
}

}  // namespace
}  // namespace vornel
