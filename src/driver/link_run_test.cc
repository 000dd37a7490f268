// The link report as a run makes it: every format over a small system,
// and on random systems the counts against a plain count of imail.ar.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/run.h"
#include "imail/builder.h"
#include "testkit/fido_files.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"
#include "vocab/report_opts.h"

namespace vornel {
namespace {

using namespace testkit;

// Seconds in a day; the times in the area specs are counted in seconds.
constexpr std::uint32_t day = 86400;
// The same instant that SetUp gives the clock of the test system, so the idle days of an area come
// out alike here and in the run.
const std::uint32_t now = static_cast<std::uint32_t>(nov_14_2023);

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets a scratch directory with an IMAIL configuration in it; the test writes its own
// areas with write_areas and then calls report, which does a whole run on them and hands back its
// standard output.
class LinkRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.vars["IMAIL"] = dir_.path();
    sys_.clock = {nov_14_2023, 0};
    // Appears again in the JSON report as the address 2:246/100.0.
    imail_.akas[0] = {2, 246, 100, 0};
    imail_.netmail_dir = dir_.path("net");
    imail_.packet_dir = dir_.path("pkt");
    dir_.make_dir("net");
    dir_.make_dir("pkt");
    dir_.write("imail.cf", text_of(build_config(imail_)));
  }
  void write_areas(const std::vector<area_spec>& areas) {
    dir_.write("imail.ar", text_of(build_area_file(areas)));
  }
  // The report of `args` (--links, --quiet, to standard output).
  std::string report(std::vector<std::string> args) {
    args.insert(args.begin(), {"--links", "--quiet", "-f-"});
    // A test may ask for several reports from one system, so the output of the run before has to
    // go first.
    sys_.stdout_text.clear();
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that returns a string. On a failure the console text tells what the run complained about.
    EXPECT_EQ(run(args, sys_), exit_ok) << sys_.con.text;
    return sys_.stdout_text;
  }

  scratch_dir dir_;
  test_system sys_;
  config_spec imail_;
};

// Only the week's figures are meant to show up in the reports of this week. The 1000 messages of
// the month are there to spoil the counts if a wrong period is read.
area_spec area(const char* tag, std::uint32_t week_msgs,
               std::uint32_t week_bytes, std::uint32_t idle_days,
               std::vector<fido_addr> links, std::uint8_t group = 1) {
  area_spec a;
  a.tag = tag;
  a.group = group;
  a.msgs[this_week] = week_msgs;
  a.bytes[this_week] = week_bytes;
  a.msgs[this_month] = 1000;  // another period
  a.last_traffic = now - idle_days * day;
  a.links = std::move(links);
  return a;
}

constexpr fido_addr hub{2, 246, 1, 0};
constexpr fido_addr leaf{2, 246, 7, 0};
constexpr fido_addr point{2, 246, 7, 2};

// By hand for hub: BUSY, QUIET and DEAD.ONE make 3 areas, with 40 + 2 + 0 = 42 messages and 40960
// + 1536 = 42496 bytes, which is 41.50 KB. QUIET has no other link, so sole is 1. The idle days of
// 40 and 12 let a test move the limit for dead areas between the two.
const std::vector<area_spec> small_system = {
    area("BUSY", 40, 40960, 1, {hub, leaf}),
    area("QUIET", 2, 1536, 3, {hub}),
    area("DEAD.ONE", 0, 0, 40, {hub, point}),
    area("DEAD.TWO", 0, 0, 12, {point}, 2),
};

TEST_F(LinkRun, TextReportInTheStyleOfTheOthers) {
  write_areas(small_system);
  const std::string sep = std::string(76, '\xC4') + "\r\n";
  const std::string expected =
      "\r\n" + std::string(24, ' ') + "Link Report for this week\r\n" + "\r\n" +
      std::string(27, ' ') + "Report Date: 14.Nov.2023\r\n\r\n" +
      "Link                     Areas   Sole   Dead       Msgs           "
      "KB\r\n" +
      sep +
      "2:246/1                      3      1      1         42        41.50\r\n"
      "2:246/7                      1      0      0         40        40.00\r\n"
      "2:246/7.2                    2      1      1          0         "
      "0.00\r\n" +
      sep +
      "        3 links in 4 areas; dead: no traffic for 20 days or more\r\n"
      "IMAIL counts per area, not per link: msgs and kb are those of its "
      "areas\r\n\r\n"
      "report created by vornel v.1.70b\r\n\r\n";
  // With a limit of 20 days DEAD.ONE (40 idle) is dead and DEAD.TWO (12 idle) is not, hence one
  // dead area for the point, 2:246/7.2.
  EXPECT_EQ(report({"-tw", "-da20"}), expected);
}

TEST_F(LinkRun, OrdersAndSelection) {
  write_areas(small_system);
  struct order_case {
    std::vector<std::string> args;
    std::string rows;
  };
  // Without -da the limit is 30 days, so DEAD.TWO counts as dead only in the row with -da11, where
  // the point moves to the top with 2. Sorted by sole, hub and point tie at 1 and hub comes first.
  // -ig2 leaves DEAD.TWO alone. -link2:246/7 selects areas, not rows: BUSY remains, and hub is
  // still listed as its other link.
  const order_case cases[] = {
      {{"-tw"},
       "2:246/1,3,1,1,42,41.50\n2:246/7,1,0,0,40,40.00\n"
       "2:246/7.2,2,1,1,0,0.00\n"},
      {{"-tw", "--sort-links=dead", "-da11"},
       "2:246/7.2,2,1,2,0,0.00\n2:246/1,3,1,1,42,41.50\n"
       "2:246/7,1,0,0,40,40.00\n"},
      {{"-tw", "--sort-links=areas"},
       "2:246/1,3,1,1,42,41.50\n2:246/7.2,2,1,1,0,0.00\n"
       "2:246/7,1,0,0,40,40.00\n"},
      {{"-tw", "--sort-links=sole"},
       "2:246/1,3,1,1,42,41.50\n2:246/7.2,2,1,1,0,0.00\n"
       "2:246/7,1,0,0,40,40.00\n"},
      {{"-tw", "--sort-links=kb", "-ig2"}, "2:246/7.2,1,1,0,0,0.00\n"},
      {{"-tw", "-bDEAD.*"}, "2:246/1,1,0,1,0,0.00\n2:246/7.2,2,1,1,0,0.00\n"},
      {{"-tw", "-link2:246/7"},
       "2:246/1,1,0,0,40,40.00\n2:246/7,1,0,0,40,40.00\n"},
  };
  for (const order_case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = c.args;
    args.emplace_back("--format=csv");
    EXPECT_EQ(report(args), "address,areas,sole,dead,msgs,kb\n" + c.rows);
  }
}

TEST_F(LinkRun, JsonAndHtml) {
  write_areas(small_system);
  // JSON gives plain bytes (42496) where the text and CSV reports give kb (41.50).
  EXPECT_EQ(report({"-tw", "--format=json"}),
            "{\"schema\":1,\"report\":\"links\",\"program\":\"vornel\","
            "\"version\":\"1.70b\",\"date\":\"2023-11-14T22:13:20+00:00\","
            "\"address\":\"2:246/100.0\",\"period\":\"this_week\",\"days\":30,"
            "\"totals\":{\"links\":3,\"areas\":4},\"links\":["
            "{\"address\":\"2:246/1\",\"areas\":3,\"sole\":1,\"dead\":1,"
            "\"msgs\":42,\"bytes\":42496},"
            "{\"address\":\"2:246/7\",\"areas\":1,\"sole\":0,\"dead\":0,"
            "\"msgs\":40,\"bytes\":40960},"
            "{\"address\":\"2:246/7.2\",\"areas\":2,\"sole\":1,\"dead\":1,"
            "\"msgs\":0,\"bytes\":0}]}\n");
  // Only a few telling parts of the page are looked for, so its other markup may change without
  // breaking this test.
  const std::string page = report({"-tw", "--format=html"});
  for (const char* part :
       {"<h1>Link Report for this week</h1>",
        "aria-labelledby=\"link-chart-t\"",
        "<tr><th scope=\"row\">2:246/7.2</th><td>2</td><td>1</td><td>1</td>"
        "<td>0</td><td>0.00</td></tr>",
        "IMAIL counts per area, not per link"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(page.find(part), std::string::npos);
  }
}

// Random systems: the CSV rows against a plain count over the area specs.
TEST_F(LinkRun, CountsEqualAPlainCountOfTheAreaFile) {
  // A fixed seed gives the same systems in every run, so a failure can be repeated.
  std::mt19937 rng(23);
  // Nine addresses that differ in their node: n = 1 gives 2:241/1.1, n = 4 gives 2:241/4.0. With n
  // % 4 both nodes and points occur.
  std::vector<fido_addr> pool;
  for (std::uint16_t n = 1; n <= 9; ++n)
    pool.push_back({2, static_cast<std::uint16_t>(240 + n % 3), n,
                    static_cast<std::uint16_t>(n % 4)});
  for (int system = 0; system < 12; ++system) {
    SCOPED_TRACE(system);
    std::vector<area_spec> areas;
    const int count = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) {
      area_spec a;
      a.tag = "AREA." + std::to_string(i);
      a.group = static_cast<std::uint8_t>(1 + rng() % 3);
      // From none to four links, drawn with repeats, so an area can name the same link twice or
      // have no link at all.
      const std::size_t links = rng() % 5;
      for (std::size_t k = 0; k < links; ++k)
        a.links.push_back(pool[rng() % pool.size()]);
      a.msgs[last_week] = rng() % 300;
      a.bytes[last_week] = rng() % 900000;
      a.msgs[this_day] = rng() % 2;
      // About one area in four gets 0, which stands for no traffic ever and must not count as
      // dead. The others were last busy 0 to 59 whole days before now.
      a.last_traffic = rng() % 4 == 0 ? 0 : now - (rng() % 60) * day;
      areas.push_back(a);
    }
    write_areas(areas);
    // The plain count: groups 1 and 3 (-xg2), dead for 14 days as -da14
    // says: traffic once, none today, none in the last 13 whole days.
    using key = std::tuple<int, int, int, int>;
    struct plain {
      unsigned areas = 0, sole = 0, dead = 0;
      std::uint64_t msgs = 0, bytes = 0;
    };
    // Keyed by the full address; a link gets an entry only when a selected area names it, as it
    // gets a row in the report.
    std::map<key, plain> want;
    // Idle time is measured from 23:59 of the report day. The clock stands at 22:13:20, so traffic
    // 13 days back is 13 days, 1:45:40 old and the area is dead; 12 days back falls short of 13
    // days and it is not.
    const std::uint32_t end_of_day = now - now % day + 23 * 3600 + 59 * 60;
    for (const area_spec& a : areas) {
      if (a.group == 2) continue;
      const bool dead = a.last_traffic != 0 && a.msgs[this_day] == 0 &&
                        end_of_day - a.last_traffic >= 13 * day;
      // Counts a link once per area however often the area names it; an area that names one
      // address twice still has a sole link.
      std::set<key> seen;
      for (const fido_addr& l : a.links)
        seen.insert({l.zone, l.net, l.node, l.point});
      for (const key& k : seen) {
        plain& p = want[k];
        ++p.areas;
        p.sole += seen.size() == 1;
        p.dead += dead;
        p.msgs += a.msgs[last_week];
        p.bytes += a.bytes[last_week];
      }
    }
    std::stringstream csv(
        report({"-lw", "-da14", "-xg2", "--format=csv", "--sort-links=kb"}));
    std::string line;
    // The header is taken off first, so that rows counts links only.
    std::getline(csv, line);
    EXPECT_EQ(line, "address,areas,sole,dead,msgs,kb");
    std::size_t rows = 0;
    // The largest value, so that the first row passes the order check.
    std::uint64_t last_bytes = ~std::uint64_t{0};
    while (std::getline(csv, line)) {
      ++rows;
      std::stringstream fields(line);
      std::string addr, areas_text, sole, dead, msgs, kb;
      std::getline(fields, addr, ',');
      std::getline(fields, areas_text, ',');
      std::getline(fields, sole, ',');
      std::getline(fields, dead, ',');
      std::getline(fields, msgs, ',');
      std::getline(fields, kb, ',');
      const std::optional<fido_addr> a = parse_fido_addr(addr);
      // ASSERT here and below, because the lines after it dereference the result.
      ASSERT_TRUE(a) << line;
      const auto it = want.find({a->zone, a->net, a->node, a->point});
      ASSERT_NE(it, want.end()) << line;
      const plain& p = it->second;
      char kb_want[32];
      // Compared as text, so the two decimals of the kb column are checked as well.
      std::snprintf(kb_want, sizeof kb_want, "%.2f",
                    static_cast<double>(p.bytes) / 1024);
      EXPECT_EQ(line, addr + "," + std::to_string(p.areas) + "," +
                          std::to_string(p.sole) + "," +
                          std::to_string(p.dead) + "," +
                          std::to_string(p.msgs) + "," + kb_want);
      // The order is checked on exact bytes, since two rows can show the same rounded kb; equal
      // bytes are allowed.
      EXPECT_LE(p.bytes, last_bytes) << "not in kb order: " << line;
      last_bytes = p.bytes;
    }
    // The loop proves that each row shown is wanted; the number of rows tells whether a link was
    // left out.
    EXPECT_EQ(rows, want.size());
  }
}

}  // namespace
}  // namespace vornel
