// Round trips through a real FidoNet tosser: crashmail tosses the packets
// we write into a *.MSG echomail area, and packs the netmail we write into
// an outbound packet. Skipped when crashmail is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/posting.h"
#include "imail/builder.h"
#include "platform/coding.h"
#include "testkit/crashmail_node.h"
#include "testkit/fido_files.h"

namespace vornel {
namespace {

using namespace testkit;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on. It has to come before the first
// crashmail_box::run, which dereferences crashmail_program() without a check.
#define SKIP_WITHOUT_CRASHMAIL()                                            \
  if (!crashmail_program())                                                 \
  GTEST_SKIP() << "crashmail is not installed (Debian package crashmail); " \
                  "the round trips through a real tosser are skipped"

// A crashmail set-up of its own in a scratch directory: main address
// 2:246/1, netmail and the echomail area STATS as *.MSG directories.
class crashmail_box {
 public:
  // The directories are made before any run, as the settings name them by absolute path. With
  // DUPEMODE BAD a message taken for a duplicate lands in the BAD area, so the tests look into
  // "bad" to see that nothing was turned away.
  crashmail_box() {
    for (const char* d : {"inb", "outb", "tmp", "netmail", "bad", "stats"})
      std::filesystem::create_directories(dir_ / d);
    const std::string& b = dir_.path();
    write_file(dir_ / "crashmail.prefs",
               "SYSOP \"Test Sysop\"\n"
               "LOGFILE \"" +
                   b +
                   "/crashmail.log\"\n"
                   "LOGLEVEL 3\n"
                   "DUPEFILE \"" +
                   b +
                   "/dupes\" 200\n"
                   "DUPEMODE BAD\n"
                   "DEFAULTZONE 2\n"
                   "INBOUND \"" +
                   b +
                   "/inb\"\n"
                   "OUTBOUND \"" +
                   b +
                   "/outb\"\n"
                   "TEMPDIR \"" +
                   b +
                   "/tmp\"\n"
                   "CREATEPKTDIR \"" +
                   b +
                   "/tmp\"\n"
                   "PACKETDIR \"" +
                   b +
                   "/outb\"\n"
                   "STATSFILE \"" +
                   b +
                   "/crashmail.stats\"\n"
                   "AKA 2:246/1.0\n"
                   "DOMAIN \"FidoNet\"\n"
                   "NODE 1:2/3.0 \"\" \"\" PACKNETMAIL\n"
                   "NODE 2:246/100.0 \"\" \"\"\n"
                   "ROUTE \"*:*/*.*\" \"1:2/3.0\" 2:246/1.0\n"
                   "NETMAIL \"NETMAIL\" 2:246/1.0 MSG \"" +
                   b +
                   "/netmail\"\n"
                   "AREA \"BAD\" 2:246/1.0 MSG \"" +
                   b +
                   "/bad\"\n"
                   "AREA \"STATS\" 2:246/1.0 MSG \"" +
                   b +
                   "/stats\"\n"
                   "EXPORT 2:246/100.0\n");
  }

  // Runs crashmail with `args`; gives its exit code, its output in `output`.
  int run(const std::string& args) {
    // The command line goes through the shell, which splits `args` into words, so "TOSSFILE
    // <path>" arrives as two arguments. Both output streams go into one file, which the shell
    // empties at each run.
    std::string cmd = *crashmail_program() + " SETTINGS " + dir_.path() +
                      "/crashmail.prefs " + args + " >" + dir_.path() +
                      "/output.txt 2>&1";
    int status = std::system(cmd.c_str());
    output = read_file(dir_ / "output.txt");
    // A program ended by a signal has no exit code; -1 stands for that and can't be mistaken for
    // the 0 the tests ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string path(const std::string& name) const { return dir_ / name; }
  const std::string& root() const { return dir_.path(); }
  // Holds the text of the latest run alone; the assertions print it when they fail.
  std::string output;

 private:
  scratch_dir dir_;
};

// A stored message as crashmail wrote it.
struct stored {
  // read_area fills these by position, so their order must stay that of its initializer list.
  std::string from, to, subject, text;
};

// The "N.msg" messages of `dir` in the order of their numbers.
std::vector<stored> read_area(const std::string& dir) {
  // Sorted by number, since by name "10.msg" would come before "2.msg". atol stops at the dot, so
  // "10.msg" gives 10.
  std::vector<std::pair<long, std::string>> numbered;
  for (const auto& name : names_in(dir))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg")
      numbered.emplace_back(std::atol(name.c_str()), name);
  std::sort(numbered.begin(), numbered.end());
  std::vector<stored> out;
  for (const auto& [n, name] : numbered) {
    std::string bytes = read_file(dir + "/" + name);
    // The header takes 190 bytes, and substr(190) throws on anything shorter. The function returns
    // a value, so it can't use ASSERT; it records the failure and goes on with the next message.
    // Exactly 190 bytes pass and give an empty text.
    if (bytes.size() < 190) {
      ADD_FAILURE() << name << " is shorter than a header";
      continue;
    }
    auto p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string text = bytes.substr(190);
    // Fixed fields of the header: the sender at 0-35, the recipient at 36-71, the subject at
    // 72-143. The text ends before its first NUL, or at the end of the file when there is none.
    out.push_back({get_fixed_string(p, 36), get_fixed_string(p + 36, 36),
                   get_fixed_string(p + 72, 72),
                   text.substr(0, text.find('\0'))});
  }
  return out;
}

// The names come recipient first here, the reverse of a stored message.
struct packed {
  unsigned orig_net, orig_node, dest_net, dest_node;
  std::string to, from, subject, text;
};

// The packed messages of a type 2 packet.
std::vector<packed> read_packet(const std::string& bytes) {
  std::vector<packed> out;
  // The first message starts after the packet header of 58 bytes.
  std::size_t at = 58;
  auto u16 = [&](std::size_t i) {
    return get_le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i);
  };
  // Takes the index by reference and leaves it behind the NUL, so that calls in a row walk through
  // the strings of a message.
  auto cstring = [&](std::size_t& i) {
    std::size_t end = bytes.find('\0', i);
    if (end == std::string::npos) end = bytes.size();
    std::string s = bytes.substr(i, end - i);
    i = end + 1;
    return s;
  };
  // The length is tested first because u16 checks no bounds. A word other than 2 where the next
  // message would start, such as the zero word that closes a packet, ends the loop.
  while (at + 34 <= bytes.size() && u16(at) == 2) {
    packed m;
    m.orig_node = u16(at + 2);
    m.dest_node = u16(at + 4);
    m.orig_net = u16(at + 6);
    m.dest_net = u16(at + 8);
    // Behind the fixed part of 34 bytes come the four strings, and each call below moves `at` on,
    // so these lines can't change places.
    at += 34;
    m.to = cstring(at);
    m.from = cstring(at);
    m.subject = cstring(at);
    m.text = cstring(at);
    out.push_back(m);
  }
  return out;
}

// Every file below `dir`.
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().string());
  return out;
}

// The first part keeps the plain subject: "weekly stats" stays as it is for part 1 and becomes
// "weekly stats [part 2]" for part 2.
std::string part_subject(const std::string& subject, int part) {
  return part == 1 ? subject : subject + " [part " + std::to_string(part) + "]";
}

// One report size with the split it is posted at and the number of messages that must come out.
struct round_trip_case {
  const char* name;
  int lines;  // of numbered_report
  std::uint16_t split_kb;
  int messages;
};

// PacksOurNetmail picks these by index, so a new order here changes which addresses go with which
// report. In the last case a split of 0 must turn four lines into four messages.
const round_trip_case round_trip_cases[] = {
    {"one part", 128, 16, 1},
    {"three parts", 512, 16, 3},
    {"split 0", 4, 0, 4},
};

// Posts a numbered report through post_report into the directories of
// `imail` (the netmail directory `netmail_dir` when one is given), with the
// clock fixed at 14 November 2023.
void post(const std::string& imail, const round_trip_case& c, report_opts opts,
          const std::string& netmail_dir = "") {
  // The clock decides the name of the packet, so it is set before posting. `opts` is a copy, and
  // the split stored in it below doesn't reach the caller.
  sleeping_clock_system sys;
  sys.clock = {nov_14_2023, 0};
  config_spec fields;
  fields.netmail_dir = netmail_dir.empty() ? imail + "/netmail" : netmail_dir;
  fields.packet_dir = imail + "/out";
  std::filesystem::create_directories(fields.netmail_dir);
  std::filesystem::create_directories(fields.packet_dir);
  imail_config config;
  std::vector<std::uint8_t> raw = build_config(fields);
  std::copy(raw.begin(), raw.end(), config.raw.begin());
  write_file(imail + "/areastat.lst", numbered_report(c.lines));
  opts.posting.split_kb = c.split_kb;
  progress prog(sys.console());
  post_report(sys, opts.posting, opts.output.charset, config, prog,
              imail + "/areastat.lst");
}

TEST(CrashmailRoundTrip, TossesOurPacketsIntoTheArea) {
  SKIP_WITHOUT_CRASHMAIL();
  // Each case gets directories and a crashmail set-up of its own; otherwise messages and the dupe
  // file of an earlier case would count in the next.
  for (const auto& c : round_trip_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir ours;
    crashmail_box box;
    report_opts opts;
    // Given in small letters here and in capitals in the next test; both must reach the area
    // STATS. The underscore in the subject has to arrive as a blank.
    opts.posting.pkt_area = "stats";
    opts.posting.subject = "weekly_stats";
    opts.posting.orig_addr = {2, 246, 100, 0};
    opts.posting.dest_addr = {2, 246, 1, 0};
    post(ours.path(), c, opts);
    std::vector<std::string> packets = names_in(ours / "out");
    // One packet holds all parts, even for the case of three messages. Its name is the clock in
    // hex: 0x6553f100 is 1700000000 seconds, which falls on 14 November 2023.
    ASSERT_EQ(packets, std::vector<std::string>{"6553f100.PKT"});

    ASSERT_EQ(box.run("TOSSFILE " + ours.path() + "/out/6553f100.PKT"), 0)
        << box.output;
    EXPECT_TRUE(read_area(box.path("bad")).empty()) << box.output;
    std::vector<stored> msgs = read_area(box.path("stats"));
    ASSERT_EQ(msgs.size(), static_cast<std::size_t>(c.messages)) << box.output;
    // The parts are joined so that the search below needn't know where the report was split. A
    // line cut in two by a split would still be missed, as control lines would stand between its
    // halves.
    std::string all_text;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(msgs[i].from, "vornel v.1.70b");
      EXPECT_EQ(msgs[i].to, "*.*");
      EXPECT_EQ(msgs[i].subject,
                part_subject("weekly stats", static_cast<int>(i) + 1));
      EXPECT_NE(msgs[i].text.find("\x01MSGID: 2:246/100.0 "),
                std::string::npos);
      EXPECT_NE(msgs[i].text.find(" * Origin: another fine area stat report "
                                  "(2:246/100.0)\r"),
                std::string::npos);
      all_text += msgs[i].text;
    }
    // Every line of the report arrived, in order.
    std::size_t pos = 0;
    // Each search starts where the line before was found, so a line that arrives too early is not
    // found. The assertion stops the loop before npos could become a starting point.
    for (int n = 1; n <= c.lines; ++n) {
      std::string line = posted_lines(n, n);
      pos = all_text.find(line, pos);
      ASSERT_NE(pos, std::string::npos) << "line " << n;
    }
  }
}

TEST(CrashmailRoundTrip, PostingAgainNextDayIsNoDuplicate) {
  // The same report posted again at the same time the next day (same
  // month): crashmail's dupe check must see a new MSGID.
  SKIP_WITHOUT_CRASHMAIL();
  // The set-up stands outside the loop because both runs need the same dupe file; the directory of
  // our own files is new for each run.
  crashmail_box box;
  for (int run = 0; run < 2; ++run) {
    scratch_dir ours;
    report_opts opts;
    opts.posting.pkt_area = "STATS";
    opts.posting.orig_addr = {2, 246, 100, 0};
    opts.posting.dest_addr = {2, 246, 1, 0};
    sleeping_clock_system sys;
    sys.clock = {nov_14_2023 + 86400 * run, 0};
    config_spec fields;
    fields.packet_dir = ours.path();
    imail_config config;
    std::vector<std::uint8_t> raw = build_config(fields);
    std::copy(raw.begin(), raw.end(), config.raw.begin());
    write_file(ours / "areastat.lst", "same report\r\n");
    progress prog(sys.console());
    post_report(sys, opts.posting, opts.output.charset, config, prog,
                ours / "areastat.lst");
    // names[0] is the packet only if the names come sorted: both packet names start with the digit
    // 6, which sorts before the "a" of areastat.lst.
    std::vector<std::string> names = names_in(ours.path());
    ASSERT_EQ(names.size(), 2u);  // the packet and the report
    ASSERT_EQ(box.run("TOSSFILE " + ours.path() + "/" + names[0]), 0)
        << box.output;
  }
  EXPECT_EQ(read_area(box.path("stats")).size(), 2u) << box.output;
  EXPECT_TRUE(read_area(box.path("bad")).empty()) << box.output;
}

TEST(CrashmailRoundTrip, PacksOurNetmail) {
  SKIP_WITHOUT_CRASHMAIL();
  struct netmail_case {
    round_trip_case report;
    fido_addr orig, dest;
    const char* letters;
  };
  // The points cover the control lines: the first case needs only TOPT, the second only FMPT, the
  // third both. Each one crosses a zone, from 2 to 1 or 3.
  const netmail_case cases[] = {
      {round_trip_cases[0], {2, 246, 1, 0}, {1, 2, 3, 4}, ""},
      {round_trip_cases[1], {2, 246, 1, 7}, {1, 2, 3, 0}, "hid"},
      {round_trip_cases[2], {2, 246, 1, 7}, {3, 4, 5, 6}, "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report.name);
    scratch_dir ours;
    crashmail_box box;
    report_opts opts;
    opts.posting.post_netmail = true;
    opts.posting.attrib_letters = c.letters;
    opts.posting.orig_addr = c.orig;
    opts.posting.dest_addr = c.dest;
    // Straight into crashmail's fresh netmail directory, as IMAIL's would
    // be when both share it.
    post(ours.path(), c.report, opts, box.path("netmail"));
    // Counted before the scan, so that a message never written isn't blamed on crashmail.
    std::vector<std::string> written = names_in(box.path("netmail"));
    ASSERT_EQ(written.size(), static_cast<std::size_t>(c.report.messages));

    ASSERT_EQ(box.run("SCAN"), 0) << box.output;
    std::vector<packed> msgs;
    // The outbound of another zone is a sibling directory ("outb.001").
    for (const auto& f : files_below(box.root())) {
      // "/outb" matches the sibling directories too. A file there shorter than 92 bytes, the
      // packet header and one fixed message part, adds no messages.
      if (f.find("/outb") == std::string::npos) continue;
      std::vector<packed> in = read_packet(read_file(f));
      msgs.insert(msgs.end(), in.begin(), in.end());
    }
    ASSERT_EQ(msgs.size(), static_cast<std::size_t>(c.report.messages))
        << box.output;
    // The destination comes first and points are left out: the first case gives "INTL 1:2/3
    // 2:246/1". The points travel in FMPT and TOPT, checked below.
    std::string intl =
        "\x01INTL " + std::to_string(c.dest.zone) + ":" +
        std::to_string(c.dest.net) + "/" + std::to_string(c.dest.node) + " " +
        std::to_string(c.orig.zone) + ":" + std::to_string(c.orig.net) + "/" +
        std::to_string(c.orig.node) + "\r";
    std::string all_text;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      SCOPED_TRACE(i);
      const packed& m = msgs[i];
      EXPECT_EQ(m.from, "vornel v.1.70b");
      // The options set neither recipient nor subject, so this and the next check are about what a
      // posting uses by itself.
      EXPECT_EQ(m.to, "Sysop");
      EXPECT_EQ(m.subject,
                part_subject("echomail stats", static_cast<int>(i) + 1));
      EXPECT_EQ(m.orig_net, c.orig.net);
      EXPECT_EQ(m.orig_node, c.orig.node);
      // The message must name its final node and not the hop: the third case goes to 4/5, although
      // ROUTE sends it by way of 1:2/3.
      EXPECT_EQ(m.dest_net, c.dest.net);
      EXPECT_EQ(m.dest_node, c.dest.node);
      EXPECT_NE(m.text.find(intl), std::string::npos);
      // The literal is broken after \x01 because F is a hex digit and would be read as part of the
      // escape. The T of TOPT is none, so that one can stay whole. Both lines must be absent when
      // their point is 0.
      EXPECT_EQ(
          m.text.find("\x01"
                      "FMPT " +
                      std::to_string(c.orig.point) + "\r") != std::string::npos,
          c.orig.point != 0);
      EXPECT_EQ(m.text.find("\x01TOPT " + std::to_string(c.dest.point) +
                            "\r") != std::string::npos,
                c.dest.point != 0);
      all_text += m.text;
    }
    std::size_t pos = 0;
    for (int n = 1; n <= c.report.lines; ++n) {
      pos = all_text.find(posted_lines(n, n), pos);
      ASSERT_NE(pos, std::string::npos) << "line " << n;
    }
  }
}

}  // namespace
}  // namespace vornel
