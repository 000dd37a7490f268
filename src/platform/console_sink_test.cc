#include "platform/console_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/format.h"
#include "platform/temp_dir.h"

namespace vornel::platform {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// A console writing into a real file, so the bytes can be read back.
class ConsoleSink : public ::testing::Test {
 protected:
  ConsoleSink() {
    fd =
        ::open(dir.path("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  ~ConsoleSink() override { ::close(fd); }
  std::string written() const { return dir.read("console"); }

  temp_dir dir;
  int fd = -1;
};

TEST_F(ConsoleSink, NonTerminalPassesBytesAndDropsSpinner) {
  posix_console con(fd, false, true, hours(1));
  EXPECT_FALSE(con.utf8()) << "never translated without a terminal";
  con.write("\n\rloading \xC4\xB3");
  con.spinner("|\b");
  con.clear_screen();
  con.write("\b \a\x01");
  con.flush();
  EXPECT_EQ(written(), "\n\rloading \xC4\xB3\b \a\x01");
}

TEST_F(ConsoleSink, Utf8TerminalShowsCp437) {
  posix_console con(fd, true, true, hours(1));
  con.clear_screen();
  con.write(std::string(3, '\xC4') + "\n\r");
  con.spinner("-\b");
  con.write("\xB3 ok\a");
  con.flush();
  EXPECT_EQ(written(),
            "\x1b[H\x1b[2J\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n\r-\b"
            "\xE2\x94\x82 ok\a");
}

TEST_F(ConsoleSink, OtherTerminalsGetTheBytesUnchanged) {
  posix_console con(fd, true, false, hours(1));
  con.write("\xC4\xB3");
  con.spinner("/\b");
  con.clear_screen();
  con.flush();
  EXPECT_EQ(written(), "\xC4\xB3/\b\x1b[H\x1b[2J");
}

TEST_F(ConsoleSink, HeldUntilTheIntervalPasses) {
  {
    posix_console con(fd, true, false, hours(1));
    con.write("held");
    EXPECT_EQ(written(), "");
    EXPECT_EQ(con.write_calls(), 0);
  }
  EXPECT_EQ(written(), "held") << "written out at destruction";
  {
    posix_console con(fd, true, false, milliseconds(0));
    con.write("a");
    con.write("b");
    EXPECT_EQ(written(), "heldab");
    EXPECT_EQ(con.write_calls(), 2);
  }
  {
    posix_console con(fd, true, false);  // 50 ms
    con.write("x");
    std::this_thread::sleep_for(milliseconds(60));
    con.write("y");
    EXPECT_EQ(written(), "heldabxy");
  }
}

TEST_F(ConsoleSink, FullBufferIsWrittenOut) {
  posix_console con(fd, true, false, hours(1));
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string piece = string_format("%04d", i) + std::string(96, '.');
    con.write(piece);
    expected += piece;
  }
  // 30000 bytes: no more than one buffer is held back.
  EXPECT_GE(written().size(), expected.size() - posix_console::buffer_size);
  EXPECT_EQ(written(), expected.substr(0, written().size()));
  std::string huge(3 * posix_console::buffer_size, 'h');
  con.write(huge);
  expected += huge;
  EXPECT_EQ(written(), expected)
      << "a write larger than the buffer goes at once";
  EXPECT_LE(con.write_calls(), 5);
}

// A pseudo-terminal whose slave side is the console's terminal.
class pty_pair {
 public:
  pty_pair() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      master = slave = -1;
  }
  ~pty_pair() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Bytes that the terminal's output carried, waiting up to `ms`.
  std::string output(int ms) const {
    std::string text;
    pollfd p{master, POLLIN, 0};
    char buf[256];
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      ms = 50;
    }
    return text;
  }
  // The next byte of input, read in non-canonical mode, or -1.
  int next_input() const {
    termios t = mode();
    t.c_lflag &= static_cast<tcflag_t>(~ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 10;  // tenths of a second
    tcsetattr(slave, TCSANOW, &t);
    unsigned char c;
    return ::read(slave, &c, 1) == 1 ? c : -1;
  }

  int master = -1;
  int slave = -1;
};

// Kills the test (SIGALRM) when it does not come back in time.
class deadline {
 public:
  explicit deadline(unsigned seconds) { alarm(seconds); }
  ~deadline() { alarm(0); }
};

bool same_mode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(ConsoleSinkTerminal, WaitKeyReturnsOnInputAndLeavesItUnread) {
  pty_pair pty;
  ASSERT_GE(pty.slave, 0);
  termios before = pty.mode();
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ECHO);
  posix_console con(pty.slave, true, false, hours(1));
  con.write("Press any key");

  bool raw_while_waiting = false;
  std::atomic<bool> key_typed{false};
  std::thread typist([&] {
    // The key is typed once the wait has put the terminal in raw mode (or,
    // should it never do so, after 5 s), however late the wait begins.
    const auto give_up = std::chrono::steady_clock::now() + milliseconds(5000);
    do {
      termios during = pty.mode();
      raw_while_waiting =
          !(during.c_lflag & ICANON) && !(during.c_lflag & ECHO);
      if (!raw_while_waiting) std::this_thread::sleep_for(milliseconds(1));
    } while (!raw_while_waiting && std::chrono::steady_clock::now() < give_up);
    key_typed = true;
    ASSERT_EQ(::write(pty.master, "k", 1), 1);
  });
  bool typed_before_return;
  {
    deadline guard(10);
    con.wait_key();
    typed_before_return = key_typed;
  }
  typist.join();

  EXPECT_TRUE(typed_before_return) << "the wait ended before the key came";
  EXPECT_TRUE(raw_while_waiting);
  EXPECT_TRUE(same_mode(pty.mode(), before)) << "the mode is restored";
  EXPECT_EQ(pty.output(1000), "Press any key")
      << "written out before the wait, and the key not echoed";
  EXPECT_EQ(pty.next_input(), 'k') << "the key is left to be read";
}

TEST(ConsoleSinkTerminal, WaitKeyReturnsAtOnceWhenInputIsPending) {
  pty_pair pty;
  ASSERT_GE(pty.slave, 0);
  termios before = pty.mode();
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  posix_console con(pty.slave, true, false);
  {
    deadline guard(10);
    con.wait_key();
  }
  EXPECT_TRUE(same_mode(pty.mode(), before));
  EXPECT_EQ(pty.next_input(), 'x');
}

TEST(ConsoleSinkTerminal, NoWaitWithoutTerminal) {
  pty_pair pty;
  ASSERT_GE(pty.slave, 0);
  termios before = pty.mode();
  posix_console con(pty.slave, false, false);
  {
    deadline guard(10);  // no input ever comes
    con.wait_key();
  }
  EXPECT_TRUE(same_mode(pty.mode(), before)) << "the terminal is untouched";
}

TEST(ConsoleSinkDefault, WithoutControllingTerminalUsesStandardError) {
  temp_dir dir;
  std::string path = dir.path("stderr");
  std::string report = output_of_child([&] {
    setsid();  // no controlling terminal any more
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
    posix_console con;
    con.write("\n\rprogress ");
    con.spinner("|\b");
    con.write("\xC4");
    return string_format("terminal=%d utf8=%d", con.is_terminal(), con.utf8());
  });
  EXPECT_EQ(report, "terminal=0 utf8=0");
  EXPECT_EQ(dir.read("stderr"), "\n\rprogress \xC4");
}

}  // namespace
}  // namespace vornel::platform
