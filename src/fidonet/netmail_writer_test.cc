/*
 * Checks the netmail writer on real files in a scratch directory, mostly by comparing whole
 * messages byte for byte. The fixture writes a report, posts it through write_netmail and reads
 * the numbered messages back. Expected MSGID serials can be written down because the clock is
 * simulated: it starts at one fixed time and moves on when the writer sleeps. Later tests build
 * their own systems to bring in failing directories, a name taken at the last moment, a file size
 * limit, and two processes posting at once.
 */
#include "fidonet/netmail_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/fido_files.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

using namespace testkit;

constexpr char pid_line[] = "\x01PID: vornel v.1.70b\r";
constexpr char tear_line[] = "\r\r--- \r";
constexpr char continued_in[] = "\rcontinued in next msg...\r";
constexpr char continued_from[] = "\r ...continued from previous msg\r\r";

// The kludges of the default addresses with the serial of hundredth n.
std::string default_kludges(unsigned hundredth = 0) {
  // The hundredth goes into the top seven bits of the serial, so default_kludges(1) ends its MSGID
  // in 02a1b675 where default_kludges(0) has 00a1b675. The shift binds tighter than the "|".
  char serial[16];
  snprintf(serial, sizeof serial, "%08x", nov_14_2023_serial | hundredth << 25);
  return std::string("\x01INTL 2:246/1 2:246/100\r\x01MSGID: 2:246/100.0 ") +
         serial + "\r" + pid_line;
}

// The statistics messages from 2:246/100 to `dest`.
message_desc stats_message(const fido_addr& dest, const fido_addr& orig,
                           std::uint16_t split_kb) {
  // The attribute stays 0 here; callers set the one they need.
  message_desc m;
  m.dest = dest;
  m.orig = orig;
  m.from = "vornel v.1.70b";
  m.to = "Sysop";
  m.subject = "echomail stats";
  m.split_kb = split_kb;
  return m;
}

// To 2:246/1 from 2:246/100, private and local.
message_desc private_local_message(std::uint16_t split_kb) {
  message_desc m = stats_message({2, 246, 1, 0}, {2, 246, 100, 0}, split_kb);
  m.attribute = 0x0101;
  return m;
}

class NetmailWriterTest : public ::testing::Test {
 protected:
  NetmailWriterTest() { sys_.clock = {nov_14_2023, 0}; }

  // Writes the report anew and posts it, returning what write_netmail returns, or -1 when the
  // report cannot be opened. An existing netmail directory is kept with its files, so a test can
  // fill it beforehand. The clock and seq_ run on from one call to the next within a test.
  int post(const std::string& report, std::uint16_t split_kb = 16,
           const netmail_fields& m = {}, std::string_view flags = "",
           const std::string& subject = "echomail stats") {
    write_file(dir_ / "report.lst", report);
    std::filesystem::create_directories(netmail_);
    int err = 0;
    auto f = sys_.open(dir_ / "report.lst", platform::open_mode::read,
                       platform::share::shared, &err);
    // A fatal ASSERT needs a function returning void, hence the check and the separate return.
    EXPECT_NE(f, nullptr);
    if (!f) return -1;
    message_desc desc = stats_message(m.dest, m.orig, split_kb);
    desc.subject = subject;
    desc.attribute = static_cast<std::uint16_t>(m.attribute);
    desc.flags_text = flags;
    desc.chrs = chrs_;
    desc.subject_as_is = subject_as_is_;
    return write_netmail(sys_, prog_, seq_, *f, netmail_, desc);
  }
  // The message named "<number>.msg".
  std::string message(int number) {
    return read_file(netmail_ + "/" + std::to_string(number) + ".msg");
  }

  // The order of these members matters: netmail_ is built from dir_, and prog_ takes the console
  // of sys_, so each must come after what it uses.
  scratch_dir dir_;
  std::string netmail_ = dir_ / "netmail";
  sleeping_clock_system sys_;
  progress prog_{sys_.console()};
  msgid_sequence seq_;
  bool chrs_ = false;
  bool subject_as_is_ = false;
};

TEST(NetmailAttributes, LettersToWordAndFlags) {
  struct test_case {
    const char* letters;
    std::uint16_t attribute;
    const char* flags;
  };
  // The words are sums of the attribute bits: "ckhdi" gives 0x0101 for private and local, plus
  // 0x0002, 0x0080 and 0x0200, which is 0x0383. The letters d and i change the text only.
  const test_case cases[] = {
      {"", 0x0101, ""},
      {"CK", 0x0183, ""},
      {"hid", 0x0301,
       "\x01"
       "FLAGS DIR IMM"},
      {"id", 0x0101,
       "\x01"
       "FLAGS DIR IMM"},  // DIR always first
      {"c", 0x0103, ""},
      {"h", 0x0301, ""},
      {"d", 0x0101,
       "\x01"
       "FLAGS DIR"},
      {"I", 0x0101,
       "\x01"
       "FLAGS IMM"},
      {"ccc", 0x0103, ""},  // a letter counts once
      {"xyz", 0x0101, ""},  // other letters ignored
      {"ckhdi", 0x0383,
       "\x01"
       "FLAGS DIR IMM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    netmail_flags f = netmail_attributes(c.letters);
    EXPECT_EQ(f.attribute, c.attribute);
    EXPECT_EQ(f.flags_text, c.flags);
  }
}

TEST_F(NetmailWriterTest, TenKilobyteReportIsOneMessage) {
  // 128 lines of 80 bytes: 10240 bytes, within one part of 16 KB.
  ASSERT_EQ(post(numbered_report(128)), netmail_ok);
  netmail_fields m;
  // The whole report fits in one part, so neither of the "continued" lines appears.
  m.text = default_kludges() + posted_lines(1, 128) + tear_line;
  EXPECT_EQ(message(2), stored_message(m));
  EXPECT_EQ(names_in(netmail_), std::vector<std::string>{"2.msg"});
  // Ticks at chunks 30, 60, 90 and 120.
  EXPECT_EQ(sys_.con.text, "\n\rcreating netmail " + spinner_of(4));
}

TEST_F(NetmailWriterTest,
       FortyKilobytesWithSixteenKilobytePartsIsThreeMessages) {
  // 512 lines of 80 bytes. Part 1 ends after line 205 (16400 > 16384),
  // part 2 after line 410 (32800 > 32768). Each part's serial is made in
  // the hundredth after the last one.
  ASSERT_EQ(post(numbered_report(512)), netmail_ok);
  netmail_fields m1, m2, m3;
  m1.text =
      default_kludges(0) + posted_lines(1, 205) + continued_in + tear_line;
  m2.subject = "echomail stats [part 2]";
  m2.text = default_kludges(1) + continued_from + posted_lines(206, 410) +
            continued_in + tear_line;
  m3.subject = "echomail stats [part 3]";
  m3.text =
      default_kludges(2) + continued_from + posted_lines(411, 512) + tear_line;
  EXPECT_EQ(message(2), stored_message(m1));
  EXPECT_EQ(message(3), stored_message(m2));
  EXPECT_EQ(message(4), stored_message(m3));
  EXPECT_EQ(names_in(netmail_),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  // The spinner counts chunks through the whole report: 512 chunks at one tick per 30 give 17.
  // Counting afresh in each part would give 6, 6 and 3, only 15.
  EXPECT_EQ(sys_.con.text, "\n\rcreating netmail " + spinner_of(17));
}

TEST_F(NetmailWriterTest, SplitZeroMakesAMessagePerChunk) {
  ASSERT_EQ(post("first\r\nsecond\r\n", 0), netmail_ok);
  netmail_fields m1, m2;
  // The stored line ends in a CR alone, without the LF of the report. The blank line before
  // "continued in" comes from the CR that text starts with.
  m1.text = default_kludges(0) + "first\r" + continued_in + tear_line;
  m2.subject = "echomail stats [part 2]";
  m2.text = default_kludges(1) + continued_from + "second\r" + tear_line;
  EXPECT_EQ(message(2), stored_message(m1));
  EXPECT_EQ(message(3), stored_message(m2));
  EXPECT_EQ(names_in(netmail_), (std::vector<std::string>{"2.msg", "3.msg"}));
}

TEST_F(NetmailWriterTest, ChrsKludgeFollowsThePidLineInEveryPart) {
  chrs_ = true;
  // The second line has bytes above 0x7F, which must arrive unchanged.
  ASSERT_EQ(post("first\r\n\xC4\xC4\r\n", 0), netmail_ok);
  const std::string chrs =
      "\x01"
      "CHRS: CP437 2\r";
  netmail_fields m1, m2;
  m1.text = default_kludges(0) + chrs + "first\r" + continued_in + tear_line;
  m2.subject = "echomail stats [part 2]";
  m2.text =
      default_kludges(1) + chrs + continued_from + "\xC4\xC4\r" + tear_line;
  EXPECT_EQ(message(2), stored_message(m1));
  EXPECT_EQ(message(3), stored_message(m2));
}

TEST_F(NetmailWriterTest, LongLineIsCutIntoChunksOf148) {
  // With -split0 every chunk is a message: a line of 300 characters gives
  // chunks of 148, 148 and the last 4 with the line end.
  ASSERT_EQ(post(std::string(300, 'x') + "\r\n", 0), netmail_ok);
  netmail_fields m1, m2, m3;
  // A chunk cut inside a line has no CR of its own; the one after the 148 characters belongs to
  // the "continued in" text.
  m1.text =
      default_kludges(0) + std::string(148, 'x') + continued_in + tear_line;
  m2.subject = "echomail stats [part 2]";
  m2.text = default_kludges(1) + continued_from + std::string(148, 'x') +
            continued_in + tear_line;
  m3.subject = "echomail stats [part 3]";
  m3.text = default_kludges(2) + continued_from + "xxxx\r" + tear_line;
  EXPECT_EQ(message(2), stored_message(m1));
  EXPECT_EQ(message(3), stored_message(m2));
  EXPECT_EQ(message(4), stored_message(m3));
  EXPECT_EQ(names_in(netmail_),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
}

TEST_F(NetmailWriterTest, TwoPartsInOneHundredthGetDifferentMsgids) {
  ASSERT_EQ(post("a\r\nb\r\n", 0), netmail_ok);
  // Gives the MSGID line without its CR, or an empty string when there is none, so that a missing
  // line fails the comparison instead of making substr throw.
  auto msgid_of = [](const std::string& msg) {
    std::size_t at = msg.find("\x01MSGID: ");
    return at == std::string::npos ? std::string()
                                   : msg.substr(at, msg.find('\r', at) - at);
  };
  EXPECT_EQ(msgid_of(message(2)), "\x01MSGID: 2:246/100.0 00a1b675");
  EXPECT_EQ(msgid_of(message(3)), "\x01MSGID: 2:246/100.0 02a1b675");
  // The serials differ because the writer waited for the clock, which stands still here until
  // something sleeps.
  EXPECT_GT(sys_.slept_ms, 0);
}

TEST_F(NetmailWriterTest, NumbersFollowTheHighestMessage) {
  struct test_case {
    std::vector<std::string> files;  // in the netmail directory
    std::vector<std::string> dirs;   // subdirectories
    std::string first, second;       // the two parts' names
  };
  // Number and letter case are decided apart. With "2.msg", "3.msg" and "9.MSG" the number follows
  // the 9, but lower case wins by two to one, giving "10.msg". The directory "77.MSG" must not
  // count, or that case would go on at 78.
  const test_case cases[] = {
      {{}, {}, "2.msg", "3.msg"},  // 1.msg is the tossers' high-water mark
      {{"1.msg"}, {}, "2.msg", "3.msg"},
      {{"readme.msg", "0.MSG"}, {}, "2.msg", "3.msg"},  // a tie: lower
      {{"1.MSG", "7.MSG", "README.MSG"}, {}, "8.MSG", "9.MSG"},
      {{"12.msg", "3.Msg", "40.txt", ".99.MSG"},
       {"77.MSG"},
       "13.msg",
       "14.msg"},
      {{"5.Msg"}, {}, "6.msg", "7.msg"},  // neither case counts
      {{"2.MSG", "3.MSG", "4.msg"}, {}, "5.MSG", "6.MSG"},
      {{"2.msg", "3.msg", "9.MSG"}, {}, "10.msg", "11.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case needs an empty directory, as messages left by the one before would raise the
    // numbers. The serials run on, which does no harm because they are not compared here.
    std::filesystem::remove_all(netmail_);
    std::filesystem::create_directories(netmail_);
    for (const auto& f : c.files) write_file(netmail_ + "/" + f, "old " + f);
    for (const auto& d : c.dirs)
      std::filesystem::create_directories(netmail_ + "/" + d);
    ASSERT_EQ(post("a\r\nb\r\n", 0), netmail_ok);
    // What was there before must still be there, with two new names and nothing else, so a
    // forgotten temporary file would fail the comparison too.
    std::vector<std::string> expected = c.files;
    expected.insert(expected.end(), c.dirs.begin(), c.dirs.end());
    expected.push_back(c.first);
    expected.push_back(c.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(netmail_), expected);
    // The old contents show that no existing message was written over.
    for (const auto& f : c.files)
      EXPECT_EQ(read_file(netmail_ + "/" + f), "old " + f);
    EXPECT_NE(read_file(netmail_ + "/" + c.first).find("a\r"),
              std::string::npos);
    EXPECT_NE(read_file(netmail_ + "/" + c.second).find("b\r"),
              std::string::npos);
  }
}

TEST(NextMessageName, EmptyOrMissingDirectoryGivesTwoInLowerCase) {
  testkit::test_system sys;
  scratch_dir dir;
  // A missing directory counts as an empty one at this point; write_netmail reports it later, when
  // it creates its file.
  for (const std::string& d : {dir.path(), dir / "missing"}) {
    SCOPED_TRACE(d);
    message_name name = next_message_name(sys, d);
    EXPECT_EQ(name.number, 2u);
    EXPECT_FALSE(name.upper_case);
  }
}

TEST_F(NetmailWriterTest, AttributesAndFlagsLine) {
  netmail_fields m;
  // 0x0301 is private, local and hold.
  m.attribute = 0x0301;
  ASSERT_EQ(post("report\r\n", 16, m,
                 "\x01"
                 "FLAGS DIR IMM"),
            netmail_ok);
  // The FLAGS line belongs between INTL and MSGID.
  m.text =
      "\x01INTL 2:246/1 2:246/100\r\x01"
      "FLAGS DIR IMM\r"
      "\x01MSGID: 2:246/100.0 00a1b675\r" +
      std::string(pid_line) + "report\r" + tear_line;
  EXPECT_EQ(message(2), stored_message(m));
}

TEST_F(NetmailWriterTest, PointsGiveFmptAndTopt) {
  struct test_case {
    fido_addr orig, dest;
    std::string kludges;  // before the PID line
  };
  // The MSGID shows the origin's point even when it is 0, while FMPT and TOPT are left out for a
  // point of 0. The last case uses 65535, the largest value the header's 16-bit point field can
  // hold.
  const test_case cases[] = {
      {{2, 246, 100, 0},
       {2, 246, 1, 0},
       "\x01INTL 2:246/1 2:246/100\r\x01MSGID: 2:246/100.0 00a1b675\r"},
      {{2, 246, 100, 7},
       {1, 2, 3, 4},
       "\x01INTL 1:2/3 2:246/100\r\x01"
       "FMPT 7\r\x01TOPT 4\r"
       "\x01MSGID: 2:246/100.7 00a1b675\r"},
      {{2, 246, 100, 7},
       {2, 246, 1, 0},
       "\x01INTL 2:246/1 2:246/100\r\x01"
       "FMPT 7\r"
       "\x01MSGID: 2:246/100.7 00a1b675\r"},
      {{2, 246, 100, 0},
       {2, 246, 1, 65535},
       "\x01INTL 2:246/1 2:246/100\r\x01TOPT 65535\r"
       "\x01MSGID: 2:246/100.0 00a1b675\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kludges);
    std::filesystem::remove_all(netmail_);
    // A fresh sequence lets each case make the serial 00a1b675 again. With the old one the writer
    // would wait a hundredth, and the second case would get 02a1b675. The directory is removed for
    // a like reason, so that the message is 2.msg each time.
    seq_ = msgid_sequence{};
    netmail_fields m;
    m.orig = c.orig;
    m.dest = c.dest;
    ASSERT_EQ(post("x\r\n", 16, m), netmail_ok);
    m.text = c.kludges + pid_line + "x\r" + tear_line;
    EXPECT_EQ(message(2), stored_message(m));
  }
}

TEST_F(NetmailWriterTest, UnderscoresInTheSubjectBecomeBlanks) {
  ASSERT_EQ(post("a\r\nb\r\n", 0, {}, "", "weekly_area_stats"), netmail_ok);
  // The subject field is the 72 bytes from offset 72 of the header. The second message shows that
  // the part suffix follows the subject after its underscores were replaced.
  EXPECT_EQ(message(2).substr(72, 72), field("weekly area stats", 72));
  EXPECT_EQ(message(3).substr(72, 72), field("weekly area stats [part 2]", 72));
}

TEST_F(NetmailWriterTest, ASubjectAsIsKeepsItsUnderscores) {
  subject_as_is_ = true;
  ASSERT_EQ(post("a\r\n", 16, {}, "", "pass_word"), netmail_ok);
  EXPECT_EQ(message(2).substr(72, 72), field("pass_word", 72));
}

TEST_F(NetmailWriterTest, DirectoryThatCannotBeWritten) {
  struct test_case {
    const char* name;
    std::string dir;
    std::string prepare;  // "file": a regular file in place of the dir
    int injected_errno;   // for the temporary file, 0 for none
    int shown_errno;      // the error the console line names
  };
  // The first two errors come from the file system itself. The third is injected for a directory
  // that exists, so it does not depend on the rights of the user running the tests.
  const test_case cases[] = {
      {"missing", dir_ / "missing", "", 0, ENOENT},
      {"a file", dir_ / "plain", "file", 0, ENOTDIR},
      {"no permission", dir_ / "locked", "dir", EACCES, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A system of its own for each case, so that the console text starts empty and can be compared
    // whole.
    testkit::test_system sys;
    sys.clock = {nov_14_2023, 0};
    if (c.prepare == "file") write_file(c.dir, "not a directory");
    if (c.prepare == "dir") std::filesystem::create_directories(c.dir);
    if (c.injected_errno != 0) sys.fail_temp[c.dir] = c.injected_errno;
    write_file(dir_ / "report.lst", "report\r\n");
    int err = 0;
    auto f = sys.open(dir_ / "report.lst", platform::open_mode::read,
                      platform::share::shared, &err);
    ASSERT_NE(f, nullptr);
    progress prog(sys.console());
    msgid_sequence seq;
    EXPECT_EQ(
        write_netmail(sys, prog, seq, *f, c.dir, private_local_message(16)),
        netmail_unable_to_write);
    // The line names the message that was to be written, 2.msg, although it is the staged file
    // that could not be created. The "creating netmail" text comes first because it is written
    // before the directory is touched.
    EXPECT_EQ(sys.con.text, "\n\rcreating netmail \n\runable to write " +
                                c.dir +
                                "/2.msg: " + std::strerror(c.shown_errno));
    // Only this case has a directory to look into; it must have stayed empty.
    if (c.prepare == "dir") {
      EXPECT_TRUE(names_in(c.dir).empty());
    }
  }
}

TEST_F(NetmailWriterTest, TemporariesLeftByKilledRunsStandInNoOnesWay) {
  // The names that the temporaries of earlier versions had, all taken by
  // runs that were killed; formerly every later run was "unable to write".
  std::filesystem::create_directories(netmail_);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "vn%06d.tmp", i);
    write_file(netmail_ + "/" + name, "stale");
  }
  ASSERT_EQ(post("a\r\n"), netmail_ok);
  // The CR before the "a" ends the PID line, so the text is found only at the start of a line.
  EXPECT_NE(message(2).find("\ra\r"), std::string::npos);
  // Nothing of this run's own is left beside its message.
  EXPECT_EQ(names_in(netmail_).size(), 1001u);
}

// A system on which another run takes message number `taken` just before
// this run gives its message that name.
class racing_system : public sleeping_clock_system {
 public:
  // The other run's file appears after this run has chosen its number and finished its text, in
  // the last step before the name is given. The flag makes it happen once, so that the next try
  // can succeed.
  int link_temp(platform::file& temp, const std::string& to) override {
    if (!raced && to == taken) {
      raced = true;
      write_file(to, "other run");
    }
    return sleeping_clock_system::link_temp(temp, to);
  }
  std::string taken;
  bool raced = false;
};

TEST(NetmailWriterRace, NameTakenMeanwhileGoesToTheNextNumber) {
  scratch_dir dir;
  racing_system sys;
  sys.clock = {nov_14_2023, 0};
  // This must be the very path the writer builds, as link_temp compares the two as strings.
  sys.taken = dir / "2.msg";
  write_file(dir / "report.lst", "a\r\nb\r\n");
  int err = 0;
  auto f = sys.open(dir / "report.lst", platform::open_mode::read,
                    platform::share::shared, &err);
  ASSERT_NE(f, nullptr);
  progress prog(sys.console());
  msgid_sequence seq;
  ASSERT_EQ(
      write_netmail(sys, prog, seq, *f, dir.path(), private_local_message(0)),
      netmail_ok);
  EXPECT_TRUE(sys.raced);
  // The first part is refused 2.msg and moves to 3.msg; the second finds 3 as the highest number
  // and takes 4.msg. The report lies in the same directory but does not end in ".msg", so it does
  // not affect the numbers.
  EXPECT_EQ(read_file(dir / "2.msg"), "other run");
  EXPECT_NE(read_file(dir / "3.msg").find("\x01PID: vornel v.1.70b\ra\r"),
            std::string::npos);
  EXPECT_NE(read_file(dir / "4.msg").find("b\r"), std::string::npos);
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "report.lst"}));
}

// Runs `body` in a child process whose files may grow to `limit` bytes
// (writes beyond fail with EFBIG); gives the child's exit code.
template <typename F>
int with_file_size_limit(rlim_t limit, F body) {
  // The limit is set in a child because it holds for a whole process and would otherwise stay in
  // force for the tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    // The default action of SIGXFSZ would kill the child at the first write beyond the limit;
    // ignored, it lets that write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
    // _exit leaves at once, without running the exit handlers and destructors that the child has
    // copied from the test process.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit code can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetmailWriterDiskFull, LeavesNoPartialMessage) {
  scratch_dir dir;
  std::string netmail = dir / "netmail";
  std::filesystem::create_directories(netmail);
  // Written by the parent, where the limit of 4096 bytes does not apply.
  write_file(dir / "report.lst", numbered_report(128));  // 10240 bytes
  // A failed EXPECT in the child would not reach the parent, so the outcome travels as the exit
  // code: 101 when the report does not open, 102 when the console line is not the expected one,
  // otherwise the writer's own result.
  int code = with_file_size_limit(4096, [&] {
    testkit::test_system sys;
    sys.clock = {nov_14_2023, 0};
    int err = 0;
    auto f = sys.open(dir / "report.lst", platform::open_mode::read,
                      platform::share::shared, &err);
    if (!f) return 101;
    progress prog(sys.console());
    msgid_sequence seq;
    int status =
        write_netmail(sys, prog, seq, *f, netmail, private_local_message(16));
    if (sys.con.text.find("\n\runable to write " + netmail + "/2.msg: " +
                          std::strerror(EFBIG)) == std::string::npos)
      return 102;
    return status;
  });
  EXPECT_EQ(code, netmail_unable_to_write);
  EXPECT_TRUE(names_in(netmail).empty());
}

TEST(NetmailWriterConcurrent, TwoRunsLoseNoMessage) {
  // Two processes post 40 parts each into one directory at once.
  scratch_dir dir;
  std::string netmail = dir / "netmail";
  std::filesystem::create_directories(netmail);
  std::string report;
  for (int i = 0; i < 40; ++i) report += "line " + std::to_string(i) + "\r\n";
  write_file(dir / "report.lst", report);
  std::vector<pid_t> children;
  for (int run = 0; run < 2; ++run) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child has its own simulated clock, starting at the same time, so both runs make the
      // same serials. That is why only names and texts are compared below.
      sleeping_clock_system sys;
      sys.clock = {nov_14_2023, 0};
      int err = 0;
      auto f = sys.open(dir / "report.lst", platform::open_mode::read,
                        platform::share::shared, &err);
      if (!f) _exit(101);
      progress prog(sys.console());
      msgid_sequence seq;
      // Leaving by _exit also skips the destructor of the child's copy of `dir`, which stands for
      // the directory both runs and the parent are using.
      _exit(
          write_netmail(sys, prog, seq, *f, netmail, private_local_message(0)));
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> expected;
  // Two runs of 40 messages fill 2 to 81 without a gap, since a run only tries the number after
  // one that exists. The names are then sorted as text, where "10.msg" comes before "2.msg".
  for (int n = 2; n <= 81; ++n) expected.push_back(std::to_string(n) + ".msg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(netmail), expected);
  // Every line arrived twice, each message whole.
  std::vector<int> seen(40, 0);
  for (const auto& name : expected) {
    std::string msg = read_file(netmail + "/" + name);
    // 190 bytes of header and the 8 that end a message: seven for the tear line and its CRs, one
    // for the NUL. This end is written last, so finding it shows that the message is whole.
    ASSERT_GT(msg.size(), 190u + 8u);
    EXPECT_EQ(msg.substr(msg.size() - 8), std::string("\r\r--- \r") + '\0');
    for (int i = 0; i < 40; ++i)
      if (msg.find("\rline " + std::to_string(i) + "\r") != std::string::npos)
        ++seen[static_cast<std::size_t>(i)];
  }
  // One count from each run: fewer would mean a lost message, more a line posted twice.
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], 2) << i;
}

}  // namespace
}  // namespace vornel
