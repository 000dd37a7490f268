// The counter reset as a whole run: every record is reset, whatever the
// selection options given with it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/area_record.h"
#include "imail/builder.h"
#include "testkit/reset_files.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::scratch_dir;
using testkit::test_system;

using bytes = std::vector<std::uint8_t>;

constexpr char start_text[] = "\n\rresetting counters in imail.ar... ";
constexpr char done_text[] = "\n\rdone!\n";
constexpr std::uint32_t clock_seconds = 0x6553F100;  // 2023-11-14 22:13:20

void append(bytes& out, const imail_area& r) {
  out.insert(out.end(), r.begin(), r.end());
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

// The reset covers every area: selection options with it are refused, as
// they would seem to narrow it, and nothing is reset.
TEST(CounterResetRun, SelectionOptionsWithTheResetAreRefused) {
  testkit::scratch_dir dir;
  std::vector<std::uint8_t> config = build_config({});
  dir.write("imail.cf", std::string(config.begin(), config.end()));
  // Areas that the selection options below would all leave out.
  std::vector<area_spec> specs(3);
  specs[0].tag = "ONE";
  specs[0].group = 1;
  specs[1].tag = "TWO";
  specs[1].type = 0x10 | base_fido;  // not an echomail area
  specs[2].tag = "THREE";
  specs[2].status1 = 0;
  for (auto& a : specs) {
    a.msgs.fill(0xFFFFFFFF);
    a.bytes.fill(123456);
    a.recorded_since = 0x60000000;
    a.last_traffic = 0x65000000;
  }
  const std::vector<std::uint8_t> original = build_area_file(specs);

  struct test_case {
    std::vector<std::string> args;
    bool dates;
  };
  struct refused_case {
    std::vector<std::string> args;
    std::string given;  // as the message names them
  };
  const refused_case refused[] = {
      {{"-resetall", "-ig1", "-xg2,3", "-xtF", "-bNONE", "-isI"},
       "-resetall resets the counters of every area; -b -ig -xg -is -xt"},
      {{"-resetalld", "-ig1", "-link2:246/1"},
       "-resetalld resets the counters of every area; -ig -link"},
      {{"-resetall", "-xsD"},
       "-resetall resets the counters of every area; -xs"},
      {{"-resetall", "-e"}, "-resetall resets the counters of every area; -e"},
      {{"-resetall", "-eonly", "--dry-run"},
       "-resetall resets the counters of every area; -eonly"},
  };
  for (const refused_case& c : refused) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    dir.write("imail.ar", std::string(original.begin(), original.end()));
    testkit::test_system sys;
    sys.vars["IMAIL"] = dir.path();
    EXPECT_EQ(run(c.args, sys), exit_usage);
    EXPECT_EQ(read_file(dir.path("imail.ar")), original);
    const std::string tail =
        "\nvornel: " + c.given +
        " cannot narrow it, so nothing was reset; see vornel --help\n";
    ASSERT_GE(sys.con.text.size(), tail.size());
    EXPECT_EQ(sys.con.text.substr(sys.con.text.size() - tail.size()), tail);
    EXPECT_EQ(sys.con.text.find("resetting"), std::string::npos);
  }

  const test_case cases[] = {
      {{"-resetall", "-f" + dir.path("r.lst")}, false},
      {{"-resetalld", "-sdm"}, true},
      {{"-da5", "-resetall"}, false},  // only the reset runs
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    dir.write("imail.ar", std::string(original.begin(), original.end()));
    testkit::test_system sys;
    sys.vars["IMAIL"] = dir.path();
    sys.clock.seconds = clock_seconds;
    std::vector<std::string> args = c.args;
    args.push_back("-f" + dir.path("report.lst"));

    EXPECT_EQ(run(args, sys), exit_ok);

    bytes expected;
    for (auto a : specs) {
      a.msgs.fill(0);
      a.bytes.fill(0);
      if (c.dates) a.recorded_since = clock_seconds;
      append(expected, build_area(a));
    }
    EXPECT_EQ(read_file(dir.path("imail.ar")), expected);
    const std::string tail = std::string(start_text) + " " + done_text;
    ASSERT_GE(sys.con.text.size(), tail.size());
    EXPECT_EQ(sys.con.text.substr(sys.con.text.size() - tail.size()), tail);
    EXPECT_FALSE(dir.has("report.lst"));
  }
}

}  // namespace
}  // namespace vornel

namespace vornel {
namespace {

TEST(CounterResetRun, EveryModeMendsAKilledResetBeforeReadingTheAreas) {
  // A reset killed in the middle of writing the second record's counters
  // (made with the journal a killed run leaves: the old counter bytes and
  // the new ones); then a run of each mode.
  struct test_case {
    std::vector<std::string> args;
    bool mended;
  };
  const test_case cases[] = {
      {{"-tw"}, true},
      {{"-da1"}, true},
      {{"-gs"}, true},
      {{"-resetall"}, true},
      {{"-resetall", "--dry-run"}, false},  // writes nothing at all
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    testkit::scratch_dir dir;
    std::vector<std::uint8_t> config = build_config({});
    dir.write("imail.cf", std::string(config.begin(), config.end()));
    std::vector<area_spec> specs(3);
    for (std::size_t i = 0; i < specs.size(); ++i) {
      specs[i].tag = "AREA" + std::to_string(i);
      specs[i].msgs.fill(0x11111111u * static_cast<std::uint32_t>(i + 1));
      specs[i].bytes.fill(0x01020304);
      specs[i].last_traffic = 0x65000000;
    }
    const std::vector<std::uint8_t> original = build_area_file(specs);
    // Record 0 reset, record 1 torn 15 bytes into its counters (at 2560 =
    // 5 * 512, where a killed write can end).
    std::vector<std::uint8_t> torn = original;
    std::fill_n(torn.begin() + 317, 64, 0);
    std::fill_n(torn.begin() + 2228 + 317, 15, 0);
    dir.write("imail.ar", std::string(torn.begin(), torn.end()));
    // The journal of the batch, as the README gives it.
    const bytes image = testkit::encode(testkit::journal_of(
        dir.path("imail.ar"), original, 0, 3, std::nullopt));
    const std::string journal(image.begin(), image.end());
    dir.write("imail.ar-journal", journal);

    testkit::test_system sys;
    sys.vars["IMAIL"] = dir.path();
    sys.clock.seconds = clock_seconds;
    std::vector<std::string> args = c.args;
    args.push_back("-f" + dir.path("r.lst"));
    run(args, sys);
    const std::string mended_text =
        "\n\rthe last counter reset of " + dir.path("imail.ar") +
        " was interrupted: 1 torn record reset in full ";
    EXPECT_EQ(sys.con.text.find(mended_text) != std::string::npos, c.mended);
    EXPECT_EQ(dir.has("imail.ar-journal"), !c.mended);
    if (c.args[0] == "-tw") {
      // Read after the mending: records 0 and 1 reset, record 2 as it
      // was, so only record 2 carried traffic this week.
      EXPECT_NE(dir.read("r.lst").find("       1 Area "), std::string::npos);
    }
    const bytes after = read_file(dir.path("imail.ar"));
    if (c.args[0] == "-resetall" && c.mended) {
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t b = 317; b < 381; ++b)
          EXPECT_EQ(after[r * 2228 + b], 0) << r << " " << b;
    } else if (c.mended) {
      std::vector<std::uint8_t> expected = original;
      std::fill_n(expected.begin() + 317, 64, 0);
      std::fill_n(expected.begin() + 2228 + 317, 64, 0);
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, torn);
    }
  }
}

}  // namespace
}  // namespace vornel
