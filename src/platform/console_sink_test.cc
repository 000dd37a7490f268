/*
 * Runs the console sink against real descriptors and compares the bytes that come out. Scratch
 * files take the output where only bytes matter, and pseudo-terminals stand in where terminal
 * modes and pending input count. The default constructor is tried in child processes, since it
 * depends on the session, fd 2 and the environment. An interval of an hour keeps the clock from
 * causing a write-out, and one of zero makes each call write at once. Files are read back through
 * their path, so text still held in a console's buffer does not show.
 */
#include "platform/console_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/format.h"
#include "testkit/scratch_dir.h"

namespace vornel::platform {
namespace {

using testkit::scratch_dir;

using std::chrono::hours;
using std::chrono::milliseconds;

// A console writing into a real file, so the bytes can be read back.
class ConsoleSink : public ::testing::Test {
 protected:
  ConsoleSink() {
    fd =
        ::open(dir.path("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The console leaves a descriptor passed to it open, so the fixture closes it. Consoles are
  // locals of the test bodies and are gone by now, so their last write-out still finds an open
  // file.
  ~ConsoleSink() override { ::close(fd); }
  std::string written() const { return dir.read("console"); }

  // Declared before `fd`, so the directory exists when the constructor body opens the file, and is
  // removed only after the destructor has closed it.
  scratch_dir dir;
  int fd = -1;
};

TEST(ConsoleCharset, OfCodesetNames) {
  struct test_case {
    const char* codeset;
    console_charset charset;
  };
  const test_case cases[] = {
      {"UTF-8", console_charset::utf8},
      {"utf8", console_charset::utf8},
      {"ANSI_X3.4-1968", console_charset::ascii},
      {"ISO-8859-1", console_charset::ascii},
      {"ISO-8859-15", console_charset::ascii},
      {"KOI8-R", console_charset::ascii},
      {"IBM437", console_charset::cp437},
      {"CP437", console_charset::cp437},
      {"", console_charset::ascii},
      {nullptr, console_charset::ascii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset ? c.codeset : "null");
    EXPECT_EQ(console_charset_of(c.codeset), c.charset);
  }
}

// The same console calls on every kind of sink.
TEST_F(ConsoleSink, CharsetAndLineEndsBySink) {
  // The name holds a UTF-8 o umlaut (C3 B6), "K\x84se" a CP437 a umlaut. Under UTF-8 the first
  // pair is kept and 84 becomes C3 A4. Under ASCII each byte is replaced by itself, so C3 B6 gives
  // "++" and 84 gives "a". Without a terminal, the screen codes, the CR and the tick "|\b" must be
  // missing too.
  struct test_case {
    const char* name;
    bool terminal;
    console_charset charset;
    std::string shown;
  };
  // The program's CP437 text with a file name of the system in UTF-8.
  const test_case cases[] = {
      {"UTF-8 terminal", true, console_charset::utf8,
       "\x1b[H\x1b[2J\n\rloading \xE2\x94\x82\xE2\x94\x80|\b /j\xC3\xB6rg "
       "K\xC3\xA4se\r\n\a\x01"},
      {"other terminal", true, console_charset::ascii,
       "\x1b[H\x1b[2J\n\rloading |-|\b /j++rg Kase\r\n\a\x01"},
      {"CP437 terminal", true, console_charset::cp437,
       "\x1b[H\x1b[2J\n\rloading \xB3\xC4|\b /j\xC3\xB6rg K\x84se\r\n\a\x01"},
      {"UTF-8 standard error", false, console_charset::utf8,
       "\nloading \xE2\x94\x82\xE2\x94\x80 /j\xC3\xB6rg K\xC3\xA4se\n\a\x01"},
      {"other standard error", false, console_charset::ascii,
       "\nloading |- /j++rg Kase\n\a\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    // ftruncate() leaves the file offset alone. Without the seek the next row would write at the
    // old offset and leave NUL bytes in front of its text.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    posix_console con(fd, c.terminal, c.charset, hours(1));
    con.clear_screen();
    con.write("\n\rloading \xB3\xC4");
    con.spinner("|\b");
    con.write(" /j\xC3\xB6rg K\x84se\r\n");
    con.write("\a\x01");
    con.flush();
    EXPECT_EQ(written(), c.shown);
  }
}

TEST_F(ConsoleSink, PlainLineEndsWithoutTerminal) {
  struct test_case {
    std::vector<std::string> writes;
    std::string shown;
  };
  // A CR on either side of an LF belongs to it: "\n\n\r" has two line ends, not three. In "\r\r"
  // neither CR has an LF, so each becomes one. A CR at the end of a write must wait, because the
  // next write may begin with its LF.
  const test_case cases[] = {
      {{"\n\rreading imail.ar "}, "\nreading imail.ar "},
      {{"a\r\n", "b"}, "a\nb"},
      {{"a\n", "\rb"}, "a\nb"},  // a pair split over two writes
      {{"a\r", "\nb"}, "a\nb"},
      {{"page 1\r", "page 2"}, "page 1\npage 2"},  // a lone CR
      {{"\n\r\n\r"}, "\n\n"},
      {{"\n\n\r"}, "\n\n"},
      {{"\r\r"}, "\n\n"},
      {{"done\r"}, "done\n"},  // placed at the flush
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.writes));
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    // Each row needs its own console, because the CR and LF state carries over from one write to
    // the next.
    posix_console con(fd, false, console_charset::cp437, hours(1));
    for (const std::string& w : c.writes) con.write(w);
    con.flush();
    EXPECT_EQ(written(), c.shown);
  }
}

TEST_F(ConsoleSink, TicksOfOneWriteOutAreCoalesced) {
  {
    posix_console con(fd, true, console_charset::cp437, hours(1));
    con.write("reading ");
    con.spinner("|\b/\b-\b");
    con.spinner("\\\b|\b");
    con.write(" ");  // the blank over the spinner comes after its last tick
    con.spinner("/\b");
    con.spinner("-\b");
    con.clear_screen();
    con.spinner("\\\b");
    con.flush();
    // Text and clear_screen() end a run of ticks. The first five ticks shrink to "|\b", the next
    // two to "-\b", and the one after the clear stays as it is.
    EXPECT_EQ(written(), "reading |\b -\b\x1b[H\x1b[2J\\\b");
  }
  // The console above is already destroyed, so nothing it still held can land in the emptied file.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  {
    // A write-out after every call: each call shows its last tick.
    posix_console con(fd, true, console_charset::cp437, milliseconds(0));
    con.spinner("|\b/\b");
    con.spinner("-\b\\\b");
    EXPECT_EQ(written(), "/\b\\\b");
    EXPECT_EQ(con.write_calls(), 2);
  }
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  {
    // A million ticks within one write-out cost two bytes.
    posix_console con(fd, true, console_charset::cp437, hours(1));
    std::string ticks;
    // The last index is 4095, and 4095 % 4 is 3, so each string ends in a backslash tick. That is
    // the one tick expected after 250 calls, or 1,024,000 ticks.
    for (int i = 0; i < 4096; ++i)
      ticks += std::string(1, "|/-\\"[i % 4]) + '\b';
    for (int i = 0; i < 250; ++i) con.spinner(ticks);
    con.flush();
    EXPECT_EQ(written(), "\\\b");
    EXPECT_EQ(con.bytes_written(), 2);
  }
}

TEST_F(ConsoleSink, HeldUntilTheIntervalPasses) {
  {
    posix_console con(fd, true, console_charset::cp437, hours(1));
    con.write("held");
    EXPECT_EQ(written(), "");
    EXPECT_EQ(con.write_calls(), 0);
  }
  // The file is not emptied between these blocks, so each expected text begins with what the
  // earlier ones wrote.
  EXPECT_EQ(written(), "held") << "written out at destruction";
  {
    posix_console con(fd, true, console_charset::cp437, milliseconds(0));
    con.write("a");
    con.write("b");
    EXPECT_EQ(written(), "heldab");
    EXPECT_EQ(con.write_calls(), 2);
  }
  {
    posix_console con(fd, true, console_charset::cp437);  // 50 ms
    con.write("x");
    // 60 ms is longer than the default interval, so the next write must send out everything held.
    // The check holds whether "x" went out alone or together with "y".
    std::this_thread::sleep_for(milliseconds(60));
    con.write("y");
    EXPECT_EQ(written(), "heldabxy");
  }
}

TEST_F(ConsoleSink, FullBufferIsWrittenOut) {
  posix_console con(fd, true, console_charset::cp437, hours(1));
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Four digits and 96 dots make 100 bytes. The number makes a lost, repeated or misplaced piece
    // show up in the prefix comparison below.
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
  // Three write-outs cover the full buffers of the 300 pieces. The remainder and the huge text may
  // take one call each, which makes five.
  EXPECT_LE(con.write_calls(), 5);
}

// A pseudo-terminal whose slave side is the console's terminal.
class pty_pair {
 public:
  pty_pair() {
    // On failure both ends are -1, which the destructor skips and the tests catch by checking
    // `slave` first.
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
      // Only the first wait uses the caller's limit. Once something has arrived, 50 ms of silence
      // ends the collection, so a long limit does not slow down a passing test.
      ms = 50;
    }
    return text;
  }
  // The next byte of input, read in non-canonical mode, or -1.
  int next_input() const {
    // In canonical mode a key without a newline would not be delivered. The changed mode is not
    // put back, so compare modes before calling this. TCSANOW keeps the pending input, which
    // TCSAFLUSH would throw away.
    termios t = mode();
    t.c_lflag &= static_cast<tcflag_t>(~ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 10;  // tenths of a second
    tcsetattr(slave, TCSANOW, &t);
    unsigned char c;
    // With VMIN 0 and VTIME 10 the read gives up after one second and returns 0, which becomes -1
    // here.
    return ::read(slave, &c, 1) == 1 ? c : -1;
  }

  // The test's end: bytes written here arrive as typed keys, and bytes read here are what the
  // screen would get.
  int master = -1;
  int slave = -1;
};

// Kills the test (SIGALRM) when it does not come back in time.
class deadline {
 public:
  // The default action of SIGALRM ends the whole process, so a wait that hangs stops the run
  // instead of blocking it forever.
  explicit deadline(unsigned seconds) { alarm(seconds); }
  ~deadline() { alarm(0); }
};

bool same_mode(const termios& a, const termios& b) {
  // Covers the input side of the mode only; output and control flags are not compared.
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(ConsoleSinkTerminal, WaitKeyReturnsOnInputAndLeavesItUnread) {
  pty_pair pty;
  ASSERT_GE(pty.slave, 0);
  termios before = pty.mode();
  // The typist takes cleared ICANON and ECHO as the sign that the wait has begun, so both must be
  // set beforehand.
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ECHO);
  posix_console con(pty.slave, true, console_charset::cp437, hours(1));
  con.write("Press any key");

  // A plain bool is enough because it is read only after join(). `key_typed` is read while the
  // typist may still be running and so is atomic.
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
    // Set before the key is sent, so a wait ended by that key always finds it true. False after
    // the wait means that it returned too early.
    key_typed = true;
    ASSERT_EQ(::write(pty.master, "k", 1), 1);
  });
  bool typed_before_return;
  {
    // Longer than the typist's 5 s limit, so a console that never changes the mode gets its key
    // and fails the checks rather than being killed.
    deadline guard(10);
    con.wait_key();
    typed_before_return = key_typed;
  }
  typist.join();

  EXPECT_TRUE(typed_before_return) << "the wait ended before the key came";
  EXPECT_TRUE(raw_while_waiting);
  EXPECT_TRUE(same_mode(pty.mode(), before)) << "the mode is restored";
  // The console is still alive and its interval is an hour, so only wait_key() can have written
  // the prompt.
  EXPECT_EQ(pty.output(1000), "Press any key")
      << "written out before the wait, and the key not echoed";
  EXPECT_EQ(pty.next_input(), 'k') << "the key is left to be read";
}

TEST(ConsoleSinkTerminal, WaitKeyReturnsAtOnceWhenInputIsPending) {
  pty_pair pty;
  ASSERT_GE(pty.slave, 0);
  termios before = pty.mode();
  // Typed while the terminal is still canonical and without a newline, so it becomes readable only
  // after the mode change. The change must neither discard it nor miss it.
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  posix_console con(pty.slave, true, console_charset::cp437);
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
  // The descriptor is a real terminal but the flag says otherwise, which shows that the flag
  // decides.
  posix_console con(pty.slave, false, console_charset::cp437);
  {
    deadline guard(10);  // no input ever comes
    con.wait_key();
  }
  EXPECT_TRUE(same_mode(pty.mode(), before)) << "the terminal is untouched";
}

TEST(ConsoleSinkDefault, WithoutControllingTerminalUsesStandardError) {
  scratch_dir dir;
  std::string path = dir.path("stderr");
  // setsid(), dup2() and setenv() change the whole process, so they are confined to a child.
  std::string report = output_of_child([&] {
    setsid();  // no controlling terminal any more
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
    setenv("LC_ALL", "C", 1);
    posix_console con;
    con.write("\n\rprogress ");
    con.spinner("|\b");
    con.write("\xC4");
    return string_format("terminal=%d", con.is_terminal());
  });
  EXPECT_EQ(report, "terminal=0");
  // There is no flush() in the child; what is still buffered goes out when the console is
  // destroyed as the lambda returns. The C locale turns C4 into "-", and the tick is missing.
  EXPECT_EQ(dir.read("stderr"), "\nprogress -");
}

// A locale of another character set, compiled into a directory of its own
// (LOCPATH) when the system has localedef and the locale sources.
class latin1_locale {
 public:
  latin1_locale() {
    // The locale's name is a directory below locpath(), which is how LOCPATH is searched. The
    // files last as long as this object, so it must outlive the children that use them.
    std::string cmd = "localedef -f ISO-8859-1 -i en_US " +
                      dir_.path("en_US.ISO-8859-1") + " >/dev/null 2>&1";
    ok_ = std::system(cmd.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::string locpath() const { return dir_.path(); }

 private:
  scratch_dir dir_;
  bool ok_ = false;
};

// The console text by the locale, on a terminal and on standard error.
TEST(ConsoleSinkDefault, CharsetFollowsTheLocale) {
  latin1_locale latin1;
  struct test_case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    // Compared with what the child reports, so a row cannot pass merely because its locale is
    // missing and the console fell back to ASCII.
    const char* codeset;  // what the locale gives, null when not installed
    console_charset charset;
  };
  const std::vector<test_case> cases = {
      {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, "UTF-8", console_charset::utf8},
      {"LANG C.UTF-8", {{"LANG", "C.UTF-8"}}, "UTF-8", console_charset::utf8},
      {"C", {{"LC_ALL", "C"}}, "ANSI_X3.4-1968", console_charset::ascii},
      {"POSIX",
       {{"LC_ALL", "POSIX"}},
       "ANSI_X3.4-1968",
       console_charset::ascii},
      {"nothing set", {}, "ANSI_X3.4-1968", console_charset::ascii},
      {"uninstalled UTF-8 locale",
       {{"LANG", "xx_YY.UTF-8"}},
       nullptr,
       console_charset::ascii},
      {"LC_CTYPE over LANG",
       {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}},
       "ANSI_X3.4-1968",
       console_charset::ascii},
      {"LC_ALL over LC_CTYPE",
       {{"LC_CTYPE", "C"}, {"LC_ALL", "C.UTF-8"}},
       "UTF-8",
       console_charset::utf8},
      {"Latin-1",
       {{"LOCPATH", latin1.locpath()}, {"LC_ALL", "en_US.ISO-8859-1"}},
       "ISO-8859-1",
       console_charset::ascii},
  };
  const std::string text = "\n\r\xC4\xC4\xC4 K\x84se \xB3";
  auto shown = [](console_charset charset, bool terminal) -> std::string {
    const std::string start = terminal ? "\n\r" : "\n";
    switch (charset) {
      case console_charset::utf8:
        return start +
               "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 K\xC3\xA4se \xE2\x94\x82";
      case console_charset::ascii:
        return start + "--- Kase |";
      // No row of the table expects this charset.
      case console_charset::cp437:
        break;
    }
    return "";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "Latin-1" && !latin1.ok()) {
      std::cout << "localedef cannot make a Latin-1 locale (Debian package "
                   "locales); that row is left out\n";
      continue;
    }
    // In a child: the environment, then the console, which reports the
    // codeset of the locale as the C library reads it.
    auto in_child = [&](const std::function<void()>& sink) {
      return output_of_child([&] {
        // Sets up the session and descriptors first, because the console picks its sink when it is
        // constructed.
        sink();
        // Inherited values could decide a row: an LC_ALL from the caller's shell would override
        // the LANG rows.
        for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"})
          unsetenv(v);
        for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
        locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
        std::string codeset =
            loc ? nl_langinfo_l(CODESET, loc) : "<not installed>";
        // The name was copied into a std::string first, as the pointer from nl_langinfo_l() may
        // not outlive the locale.
        if (loc) freelocale(loc);
        posix_console con;
        con.write(text);
        con.flush();
        return string_format("terminal=%d %s", con.is_terminal(),
                             codeset.c_str());
      });
    };
    const std::string codeset = c.codeset ? c.codeset : "<not installed>";

    pty_pair pty;
    ASSERT_GE(pty.slave, 0);
    // With output processing on, the terminal would turn each LF into CR LF, and "\n\r" would
    // arrive as "\r\n\r".
    termios raw_out = pty.mode();
    raw_out.c_oflag &= static_cast<tcflag_t>(~OPOST);  // the bytes as written
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw_out), 0);
    EXPECT_EQ(in_child([&] {
                // Only a session leader without a controlling terminal can acquire one, so
                // setsid() comes before TIOCSCTTY. After that /dev/tty opens this pseudo-terminal.
                setsid();
                ioctl(pty.slave, TIOCSCTTY, 0);
              }),
              "terminal=1 " + codeset);
    EXPECT_EQ(pty.output(1000), shown(c.charset, true)) << "terminal";

    scratch_dir dir;
    const std::string path = dir.path("stderr");
    EXPECT_EQ(in_child([&] {
                // The new session gets no terminal this time, so the console falls back to fd 2,
                // which then points to the file.
                setsid();
                int fd =
                    ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 2);
                ::close(fd);
              }),
              "terminal=0 " + codeset);
    EXPECT_EQ(dir.read("stderr"), shown(c.charset, false)) << "standard error";
  }
}

}  // namespace
}  // namespace vornel::platform
