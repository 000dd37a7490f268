// A whole run on a pseudo-terminal: what the spinner costs the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "imail/area_table.h"
#include "imail/builder.h"
#include "platform/console_sink.h"
#include "platform/posix_system.h"
#include "testkit/scratch_dir.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::scratch_dir;

// The real system with IMAIL set for the test and the console on `fd`, a
// terminal.
class terminal_system : public platform::posix_system {
 public:
  terminal_system(int fd, std::string imail)
      : posix_system(std::make_unique<platform::posix_console>(
            fd, true, platform::console_charset::utf8)),
        imail_(std::move(imail)) {}
  std::optional<std::string> env(const std::string& name) const override {
    if (name == "IMAIL") return imail_;
    return std::nullopt;
  }

 private:
  std::string imail_;
};

// The largest legal system, its tags stored in descending order and the
// counters ascending with the tag, so that -sdm meets the worst order of
// the insertion sort the report order is defined by in both its passes:
// the most spinner ticks a run can make.
void write_big_system(const testkit::scratch_dir& dir) {
  config_spec config;
  config.akas[0] = {2, 250, 1, 0};
  std::vector<area_spec> areas;
  const std::size_t n = area_table_max;
  for (std::size_t i = 0; i < n; ++i) {
    const auto number = static_cast<unsigned>(n - 1 - i);
    char tag[32];
    std::snprintf(tag, sizeof tag, "FIDONET.AREA.%05u", number);
    area_spec a;
    a.tag = tag;
    for (std::size_t k = 0; k < 8; ++k) a.msgs[k] = number * 3;
    areas.push_back(a);
  }
  auto text = [](const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
  };
  dir.write("imail.cf", text(build_config(config)));
  dir.write("imail.ar", text(build_area_file(areas)));
}

TEST(TerminalRun, SpinnerOfTheLargestSortCostsTheTerminalLittle) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // count the bytes as written
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);

  testkit::scratch_dir dir;
  write_big_system(dir);

  std::atomic<bool> done{false};
  std::string seen;
  std::thread reader([&] {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    for (;;) {
      int ready = poll(&p, 1, 100);
      if (ready > 0) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
      } else if (done) {
        break;  // the run is over and nothing more came for 100 ms
      }
    }
  });
  int rc;
  {
    terminal_system sys(slave, dir.path());
    rc = run({"-sdm", "-f" + dir.path("areastat.lst")}, sys);
  }
  done = true;
  reader.join();
  ::close(slave);
  ::close(master);

  EXPECT_EQ(rc, exit_ok);
  EXPECT_LE(seen.size(), 16u * 1024u);
  EXPECT_NE(seen.find("\n\rsorting areas "), std::string::npos);
  EXPECT_EQ(seen.substr(seen.size() - 8), "\n\rdone!\n");
  EXPECT_GT(dir.read("areastat.lst").size(), 5000u * 78u);
  std::cout << "terminal bytes of the run: " << seen.size() << "\n";
}

}  // namespace
}  // namespace vornel
