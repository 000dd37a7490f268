/*
 * Checks the packet writer mostly by comparing whole packet files, byte for byte, with ones
 * assembled by the testkit helpers. The fixture's post runs create_packet, write_echomail and
 * close_packet in that order under a set clock, which makes file names, dates and message serials
 * predictable. Tests that need to step in between, or to see a call fail, use the functions
 * directly. The disk-full case stands outside the fixture because it does its work in a child
 * process.
 */
#include "fidonet/packet_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/fido_files.h"
#include "testkit/test_system.h"

namespace vornel {
namespace {

using namespace testkit;

constexpr char default_name[] = "6553f100.PKT";  // 1700000000
constexpr char pid_line[] = "\x01PID: vornel v.1.70b\r";
// The leading \r leaves a blank line after a part that stopped at a line end, and ends the line
// itself when the part stopped inside one.
constexpr char continued_in[] = "\rcontinued in next msg...\r";
constexpr char continued_from[] = "\r ...continued from previous msg\r\r";

// These defaults have to agree with those of the testkit's expected fields: many tests post with
// them and compare against packet_header_bytes({}) and an echomail_fields with little more than
// its body set.
struct echomail_args {
  fido_addr dest{2, 246, 1, 0};
  fido_addr orig{2, 246, 100, 0};
  std::string subject = "echomail stats";
  std::string area = "stats";
  std::uint16_t split_kb = 16;
  std::string origin = "another fine area stat report";
  bool chrs = false;
};

// Echomail "echomail stats" from 2:246/100 to 2:246/1 in `area`.
message_desc stats_echomail(const std::string& area, std::uint16_t split_kb,
                            const std::string& origin) {
  message_desc m;
  m.dest = {2, 246, 1, 0};
  m.orig = {2, 246, 100, 0};
  m.from = "vornel v.1.70b";
  m.to = "*.*";
  m.subject = "echomail stats";
  m.area_tag = area;
  m.split_kb = split_kb;
  m.origin_text = origin;
  return m;
}

class PacketWriterTest : public ::testing::Test {
 protected:
  // The start time decides the first name tried, default_name, and with it the file that
  // packet_file reads unless told otherwise.
  PacketWriterTest() {
    sys_.clock = {nov_14_2023, 0};
    std::filesystem::create_directories(out_);
  }

  // The report lies beside out_, not in it, so listings of out_ show only what the packet code or
  // a test put there.
  std::unique_ptr<platform::file> open_report(const std::string& report) {
    write_file(dir_ / "report.lst", report);
    int err = 0;
    return sys_.open(dir_ / "report.lst", platform::open_mode::read,
                     platform::share::shared, &err);
  }

  // create_packet, write_echomail and close_packet; false when no packet.
  bool post(const std::string& report, const echomail_args& a = {}) {
    auto f = open_report(report);
    EXPECT_NE(f, nullptr);
    if (!f) return false;
    auto pkt = create_packet(sys_, out_, a.dest, a.orig);
    if (!pkt) return false;
    message_desc m = stats_echomail(a.area, a.split_kb, a.origin);
    m.dest = a.dest;
    m.orig = a.orig;
    m.subject = a.subject;
    m.chrs = a.chrs;
    EXPECT_EQ(write_echomail(sys_, prog_, seq_, *f, *pkt, m), 0);
    // The fixture's verdict comes from here, since write_echomail's 0 says nothing about the file.
    return close_packet(sys_, *pkt);
  }
  std::string packet_file(const std::string& name = default_name) {
    return read_file(out_ + "/" + name);
  }

  // Declaration order matters: out_ is built from dir_ and prog_ from sys_.console(), so each must
  // follow the member it uses.
  scratch_dir dir_;
  std::string out_ = dir_ / "outbound";
  sleeping_clock_system sys_;
  progress prog_{sys_.console()};
  msgid_sequence seq_;
};

TEST_F(PacketWriterTest, TenKilobyteReportIsOneMessage) {
  ASSERT_TRUE(post(numbered_report(128)));
  echomail_fields m;
  // The report has 128 lines of 80 bytes, 10240 in all, which stays below the 16384 of one part.
  m.body = posted_lines(1, 128);
  EXPECT_EQ(packet_file(),
            packet_header_bytes({}) + packed_message(m) + end_mark);
  EXPECT_EQ(names_in(out_), std::vector<std::string>{default_name});
  // 128 chunks tick at 40, 80 and 120.
  EXPECT_EQ(sys_.con.text, "\n\rcreating pkt " + spinner_of(3));
}

TEST_F(PacketWriterTest,
       FortyKilobytesWithSixteenKilobytePartsIsThreeMessages) {
  // Part 1 ends after line 205 (16400 > 16384), part 2 after line 410.
  ASSERT_TRUE(post(numbered_report(512)));
  echomail_fields m1, m2, m3;
  m1.body = posted_lines(1, 205) + continued_in;
  m2.subject = "echomail stats [part 2]";
  // Messages made in the same second differ only in the counter from bit 25 up: 0 for the first, 1
  // for the second, 2 for the third.
  m2.serial = nov_14_2023_serial | 1u << 25;
  m2.body = continued_from + posted_lines(206, 410) + continued_in;
  m3.subject = "echomail stats [part 3]";
  m3.serial = nov_14_2023_serial | 2u << 25;
  m3.body = continued_from + posted_lines(411, 512);
  EXPECT_EQ(packet_file(), packet_header_bytes({}) + packed_message(m1) +
                               packed_message(m2) + packed_message(m3) +
                               end_mark);
  // 512 chunks: 12 ticks.
  EXPECT_EQ(sys_.con.text, "\n\rcreating pkt " + spinner_of(12));
}

// With a limit of 0 the first chunk already fills a part. The last message lacks the "continued
// in" text because the report ends there.
TEST_F(PacketWriterTest, SplitZeroMakesAMessagePerChunk) {
  echomail_args a;
  a.split_kb = 0;
  ASSERT_TRUE(post("first\r\nsecond\r\n", a));
  echomail_fields m1, m2;
  m1.body = std::string("first\r") + continued_in;
  m2.subject = "echomail stats [part 2]";
  m2.serial = nov_14_2023_serial | 1u << 25;
  m2.body = std::string(continued_from) + "second\r";
  EXPECT_EQ(packet_file(), packet_header_bytes({}) + packed_message(m1) +
                               packed_message(m2) + end_mark);
}

// Besides the comparison with the helpers, the bytes are spelled out once at the end, so that an
// error shared by writer and helper would still show. The literal there is split after \x01
// because the C of CHRS is a hex digit and would be read as part of the escape.
TEST_F(PacketWriterTest, ChrsKludgeFollowsThePidLineInEveryPart) {
  echomail_args a;
  a.split_kb = 0;
  a.chrs = true;
  ASSERT_TRUE(post("first\r\n\xC4\xC4\r\n", a));
  echomail_fields m1, m2;
  m1.chrs = m2.chrs = true;
  m1.body = std::string("first\r") + continued_in;
  m2.subject = "echomail stats [part 2]";
  m2.serial = nov_14_2023_serial | 1u << 25;
  // Bytes above 0x7F must pass through unchanged; the kludge only declares their character set.
  m2.body = std::string(continued_from) + "\xC4\xC4\r";
  EXPECT_EQ(packet_file(), packet_header_bytes({}) + packed_message(m1) +
                               packed_message(m2) + end_mark);
  // The kludge as FTS-5003 spells it, right after the PID line.
  EXPECT_NE(packet_file().find("\x01PID: vornel v.1.70b\r\x01"
                               "CHRS: CP437 2\rfirst\r"),
            std::string::npos);
}

TEST_F(PacketWriterTest, LongLineIsCutIntoChunksOf98) {
  // With -split0 every chunk is a message: a line of 300 characters gives
  // chunks of 98, 98, 98 and the last 6 with the line end.
  echomail_args a;
  a.split_kb = 0;
  ASSERT_TRUE(post(std::string(300, 'x') + "\r\n", a));
  std::string expected = packet_header_bytes({});
  for (unsigned part = 1; part <= 4; ++part) {
    echomail_fields m;
    if (part >= 2) m.subject += " [part " + std::to_string(part) + "]";
    // The shift binds tighter than the |, so part 1 adds 0 and part 4 adds 3 << 25.
    m.serial = nov_14_2023_serial | (part - 1) << 25;
    if (part >= 2) m.body = continued_from;
    // 300 is 3 * 98 + 6. The first three chunks stop inside the line and have no \r of their own;
    // only the last carries the line end.
    m.body += part <= 3 ? std::string(98, 'x') + continued_in : "xxxxxx\r";
    expected += packed_message(m);
  }
  EXPECT_EQ(packet_file(), expected + end_mark);
}

TEST_F(PacketWriterTest, TagUpperCaseAndUnderscoresAsBlanks) {
  echomail_args a;
  a.area = "local.Stats_1";
  a.subject = "weekly_area_stats";
  a.origin = "my_bbs";
  a.split_kb = 0;
  ASSERT_TRUE(post("a\r\nb\r\n", a));
  echomail_fields m1, m2;
  // Underscores turn into blanks in subject and origin but must survive in the tag, which has to
  // match the area's name.
  m1.area = m2.area = "LOCAL.STATS_1";
  m1.subject = "weekly area stats";
  m2.subject = "weekly area stats [part 2]";
  m1.origin = m2.origin = "my bbs";
  m1.body = std::string("a\r") + continued_in;
  m2.serial = nov_14_2023_serial | 1u << 25;
  m2.body = std::string(continued_from) + "b\r";
  EXPECT_EQ(packet_file(), packet_header_bytes({}) + packed_message(m1) +
                               packed_message(m2) + end_mark);
}

TEST_F(PacketWriterTest, OriginWithPointToNode) {
  echomail_args a;
  a.orig = {1, 2, 3, 4};
  a.dest = {1, 2, 5, 0};
  ASSERT_TRUE(post("x\r\n", a));
  packet_fields p;
  // Both the packet header and the message header carry the addresses, so the expected fields are
  // set twice.
  p.orig = a.orig;
  p.dest = a.dest;
  echomail_fields m;
  m.orig = a.orig;
  m.dest = a.dest;
  m.body = "x\r";
  std::string expected = packet_header_bytes(p) + packed_message(m) + end_mark;
  EXPECT_EQ(packet_file(), expected);
  // SEEN-BY and PATH name the origin's net and node, without the point.
  EXPECT_NE(packet_file().find(" * Origin: another fine area stat report "
                               "(1:2/3.4)\rSEEN-BY: 2/3\r\x01PATH: 2/3\r"),
            std::string::npos);
}

TEST_F(PacketWriterTest, PartSuffixOnlyForSubjectsShorterThan58) {
  struct test_case {
    std::size_t length;
    bool suffix;
  };
  for (const test_case c :
       {test_case{57, true}, test_case{58, false}, test_case{50, true}}) {
    SCOPED_TRACE(c.length);
    // The clock is set once for all rounds, so an earlier packet would push the next one to
    // another name and packet_file() would read the old file.
    std::filesystem::remove_all(out_);
    std::filesystem::create_directories(out_);
    echomail_args a;
    a.subject = std::string(c.length, 's');
    a.split_kb = 0;
    ASSERT_TRUE(post("a\r\nb\r\n", a));
    std::string pkt = packet_file();
    std::string second = c.suffix ? a.subject + " [part 2]" : a.subject;
    // The explicit lengths keep the NULs, which a plain C string would lose: 14 characters of
    // sender plus its NUL, and a NUL before "AREA:". Enclosed this way the whole subject is
    // compared, so an unwanted suffix fails too.
    EXPECT_NE(pkt.find(std::string("vornel v.1.70b\0", 15) + second +
                       std::string("\0AREA:", 6)),
              std::string::npos);
  }
}

TEST_F(PacketWriterTest, JanuaryIsMonthZeroWithTheFullYear) {
  sys_.clock = {1704416523, 0};  // 5 January 2024 01:02:03, 0x6597550b
  ASSERT_TRUE(post("x\r\n"));
  packet_fields p;
  p.year = 2024;
  p.month0 = 0;
  p.day = 5;
  p.hour = 1;
  p.minute = 2;
  p.second = 3;
  echomail_fields m;
  m.date = "05 Jan 24  01:02:03";
  // The value is 0x180000 + 0x4000 + 0x100 + 0xa9, which fits second 3 from bit 19, minute 2 from
  // bit 13 and hour 1 from bit 8 above the day byte.
  m.serial = 0x001841a9;  // day 19727 mod 254 = 169
  m.body = "x\r";
  EXPECT_EQ(packet_file("6597550b.PKT"),
            packet_header_bytes(p) + packed_message(m) + end_mark);
}

TEST_F(PacketWriterTest, ExistingNameTakesTheNextTimeValue) {
  struct test_case {
    std::vector<std::string> existing;
    std::string taken;
  };
  const test_case cases[] = {
      {{"6553f100.PKT"}, "6553f101.PKT"},
      {{"6553f100.pkt", "6553F101.PKT"}, "6553f102.PKT"},  // any case
      {{"6553f101.PKT"}, "6553f100.PKT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    // The directory is not made again here; writing the existing files brings it back, so a case
    // needs at least one of them.
    std::filesystem::remove_all(out_);
    // A fresh sequence starts the serial counter at 0 again, as the expected message assumes in
    // each round.
    seq_ = msgid_sequence{};
    for (const auto& name : c.existing)
      write_file(out_ + "/" + name, "older " + name);
    ASSERT_TRUE(post("x\r\n"));
    for (const auto& name : c.existing)
      EXPECT_EQ(read_file(out_ + "/" + name), "older " + name);
    echomail_fields m;
    m.body = "x\r";
    EXPECT_EQ(packet_file(c.taken),
              packet_header_bytes({}) + packed_message(m) + end_mark);
    // One more file than before: the packet, with no temporary file left beside it.
    EXPECT_EQ(names_in(out_).size(), c.existing.size() + 1);
  }
}

TEST_F(PacketWriterTest, NoFreeNameIsToldAndWritesNothing) {
  // Takes the full range from 6553f100 to 6553f1ff; one gap would be enough for create_packet to
  // succeed.
  for (std::uint32_t k = 0; k < packet_name_tries; ++k)
    write_file(out_ + "/" + packet_name(0x6553f100 + k), "taken");
  auto before = names_in(out_);
  EXPECT_EQ(create_packet(sys_, out_, {2, 246, 1, 0}, {2, 246, 100, 0}),
            nullptr);
  EXPECT_EQ(sys_.con.text,
            "\n\rno free packet name in " + out_ + ", echomail not posted ");
  EXPECT_EQ(names_in(out_), before);
}

TEST_F(PacketWriterTest, NameTakenBeforeCloseGoesToTheNextValue) {
  auto f = open_report("x\r\n");
  ASSERT_NE(f, nullptr);
  auto pkt = create_packet(sys_, out_, {2, 246, 1, 0}, {2, 246, 100, 0});
  ASSERT_NE(pkt, nullptr);
  write_echomail(sys_, prog_, seq_, *f, *pkt,
                 stats_echomail("stats", 16, "another fine area stat report"));
  // Until it is closed, the packet is no "*.PKT" file.
  for (const auto& name : names_in(out_)) {
    EXPECT_EQ(name.find(".PKT"), std::string::npos) << name;
    EXPECT_EQ(name.find(".MSG"), std::string::npos) << name;
  }
  // The name was free when create_packet looked. Taking it now makes the first publish fail with
  // EEXIST, and close_packet must move on to 6553f101 while the header keeps the original time.
  write_file(out_ + "/" + default_name, "another run");
  ASSERT_TRUE(close_packet(sys_, *pkt));
  EXPECT_EQ(packet_file(), "another run");
  echomail_fields m;
  m.body = "x\r";
  EXPECT_EQ(packet_file("6553f101.PKT"),
            packet_header_bytes({}) + packed_message(m) + end_mark);
  EXPECT_EQ(names_in(out_),
            (std::vector<std::string>{default_name, "6553f101.PKT"}));
}

TEST_F(PacketWriterTest, DirectoryThatCannotBeWrittenGivesNoPacketAndSaysSo) {
  // In a missing directory no name exists, so the first one counts as free and the failure comes
  // only from creating the staged file. That is why the message names 6553f100.PKT and no
  // "creating pkt" precedes it.
  EXPECT_EQ(
      create_packet(sys_, dir_ / "missing", {2, 246, 1, 0}, {2, 246, 100, 0}),
      nullptr);
  EXPECT_EQ(sys_.con.text, "\n\runable to write " + (dir_ / "missing") + "/" +
                               default_name + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST(PacketWriterDiskFull, LeavesNoPartialPacket) {
  scratch_dir dir;
  std::string out = dir / "outbound";
  std::filesystem::create_directories(out);
  write_file(dir / "report.lst", numbered_report(128));  // 10240 bytes
  // The file size limit holds for the whole process and a lowered hard limit cannot normally be
  // raised again, so it is set in a child. The report is written before, as its 10240 bytes would
  // exceed the 4096 allowed.
  pid_t pid = fork();
  if (pid == 0) {
    // By default the signal would kill the child at the limit; ignored, it lets the write fail
    // with EFBIG, the error the message must name.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
    testkit::test_system sys;
    sys.clock = {nov_14_2023, 0};
    int err = 0;
    auto f = sys.open(dir / "report.lst", platform::open_mode::read,
                      platform::share::shared, &err);
    if (!f) _exit(101);
    progress prog(sys.console());
    msgid_sequence seq;
    auto pkt = create_packet(sys, out, {2, 246, 1, 0}, {2, 246, 100, 0});
    if (!pkt) _exit(102);
    write_echomail(sys, prog, seq, *f, *pkt,
                   stats_echomail("stats", 16, "origin"));
    bool published = close_packet(sys, *pkt);
    if (sys.con.text.find("\n\runable to write " + out + "/6553f100.PKT: " +
                          std::strerror(EFBIG)) == std::string::npos)
      _exit(103);
    // The child reports by exit code, 0 for success and 100 to 104 for the step that went wrong,
    // because gtest failures recorded there would not reach the parent.
    _exit(published ? 104 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // _exit runs no destructors, so the emptiness shows that close_packet itself left nothing
  // behind.
  EXPECT_TRUE(names_in(out).empty());
}

}  // namespace
}  // namespace vornel
