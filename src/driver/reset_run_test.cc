// The counter reset as a whole run: every record is reset, whatever the
// selection options given with it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "imail/area_record.h"
#include "imail/builder.h"
#include "platform/temp_dir.h"
#include "platform/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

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

TEST(CounterResetRun, EveryRecordIsResetWhateverTheSelectionOptions) {
  platform::temp_dir dir;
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
  const test_case cases[] = {
      {{"-resetall", "-ig1", "-xg2,3", "-xtF", "-bNONE", "-isI"}, false},
      {{"-resetalld", "-ig1", "-link2:246/1"}, true},
      {{"-da5", "-resetall"}, false},  // only the reset runs
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    dir.write("imail.ar", std::string(original.begin(), original.end()));
    platform::test_system sys;
    sys.vars["IMAIL"] = dir.path();
    sys.clock.seconds = clock_seconds;
    std::vector<std::string> args = c.args;
    args.push_back("-f" + dir.path("report.lst"));

    EXPECT_EQ(run(args, sys), exit_ok);

    bytes expected;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      area_spec a = specs[i];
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
