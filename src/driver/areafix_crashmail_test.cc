// Two nodes run by a real tosser: our AreaFix request, exported by our
// crashmail and tossed by the uplink's, is carried out by the uplink's
// built-in AreaFix, and its answer comes back. Skipped when crashmail is
// not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/areafix_run.h"
#include "driver/run.h"
#include "imail/builder.h"
#include "platform/coding.h"
#include "testkit/crashmail_node.h"
#include "testkit/scratch_dir.h"
#include "testkit/test_system.h"
#include "vocab/exit_status.h"

namespace vornel {
namespace {

using testkit::crashmail_node;
using testkit::crashmail_program;

constexpr std::time_t now = 1700000000;  // 14 November 2023
constexpr std::uint32_t day = 86400;
constexpr fido_addr ours_addr{2, 246, 100, 0};
constexpr fido_addr uplink_addr{2, 246, 1, 0};
constexpr fido_addr other_addr{2, 246, 7, 0};

// A stored message of a *.MSG directory: names, subject and text.
struct stored {
  std::string from, to, subject, text;
};

// Reads the fixed fields at their offsets: sender at 0 and addressee at 36, 36 bytes each, then
// the subject at 72 with 72 bytes. The text begins at 190 and is cut at its first NUL.
std::vector<stored> messages_in(const std::string& dir) {
  std::vector<stored> out;
  for (const std::string& name : testkit::names_in(dir)) {
    const std::string bytes = testkit::read_file(dir + "/" + name);
    // A file shorter than the header is no message; skipping it also keeps the field reads and
    // substr(190) within the bytes.
    if (bytes.size() < 190) continue;
    auto p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::string text = bytes.substr(190);
    out.push_back({get_fixed_string(p, 36), get_fixed_string(p + 36, 36),
                   get_fixed_string(p + 72, 72),
                   text.substr(0, text.find('\0'))});
  }
  return out;
}

struct two_node_case {
  const char* name;
  std::string password;
  std::string robot;
};

// Calls send_areafix_requests directly with a ready-made list of dead areas, so the selection by
// grace, exclusion and link is tested against a real robot without the report or the configuration
// file.
TEST(AreafixCrashmail, TheUplinksAreafixDropsTheDeadAreas) {
  if (!crashmail_program())
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  const two_node_case cases[] = {
      {"the robot's usual name", "s3cret", "AreaFix"},
      {"another name, a password with underscores", "pass_word_2", "AreaMgr"},
  };
  for (const two_node_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything we send is routed to the uplink, so one packet is enough to carry the request.
    crashmail_node ours("2:246/100.0",
                        "NODE 2:246/1.0 \"\" \"\" PACKNETMAIL\n"
                        "ROUTE \"*:*/*.*\" \"2:246/1.0\" 2:246/100.0\n");
    // The uplink knows us by the password of the case and answers under the robot name of the
    // case; both must match the request below. The second node, 2:246/7, is there to stay linked
    // when we are dropped.
    crashmail_node uplink("2:246/1.0",
                          "NODE 2:246/100.0 \"\" \"\" PACKNETMAIL\n"
                          "AREAFIXINFO \"" +
                              c.password +
                              "\" \"\" \"\" \"\"\n"
                              "NODE 2:246/7.0 \"\" \"\"\n"
                              "AREAFIXNAME \"" +
                              c.robot +
                              "\"\n"
                              "ROUTE \"*:*/*.*\" \"2:246/100.0\" 2:246/1.0\n");
    // Both nodes are linked to each area at the uplink. A drop then shows as our address gone and
    // the other one left, which tells it from an area that lost all its links.
    const std::vector<std::string> both = {"2:246/100.0", "2:246/7.0"};
    for (const char* tag :
         {"DEAD.ONE", "LIVE.TWO", "DEAD.THREE", "YOUNG.DEAD", "FIDO.DEAD"})
      uplink.add_area(tag, both);

    // The dead areas of our report, in its order.
    const std::uint32_t old = static_cast<std::uint32_t>(now) - 400 * day;
    const std::uint32_t young = static_cast<std::uint32_t>(now) - 5 * day;
    // LIVE.TWO is left out because it is not dead. The others are all linked to the uplink, so
    // only their age and the exclude pattern decide: YOUNG.DEAD falls to the grace period,
    // FIDO.DEAD to the pattern, and two tags remain.
    const std::vector<areafix_area> dead = {
        {"DEAD.THREE", old, {other_addr, uplink_addr}},
        {"YOUNG.DEAD", young, {uplink_addr}},
        {"FIDO.DEAD", old, {uplink_addr}},
        {"DEAD.ONE", old, {uplink_addr}},
    };
    // grace_days is left at its default, which must lie between the 5 days of the young area and
    // the 400 of the old ones for the expectations to hold.
    areafix_plan settings;
    settings.uplinks = {{uplink_addr, c.robot, c.password, {"FIDO.*"}}};
    settings.orig = ours_addr;
    testkit::test_system sys;
    progress prog(sys.console());
    ASSERT_EQ(send_areafix_requests(sys, prog, ours.path("netmail"), dead,
                                    settings, now),
              exit_ok);

    // The order is fixed: SCAN turns the stored netmail into a packet, the packet is handed over,
    // and TOSS lets the uplink's robot act on it. Each step is asserted because the next has
    // nothing to work on if it fails.
    ASSERT_EQ(ours.run("SCAN"), 0) << ours.output;
    ASSERT_EQ(ours.send_packets_to(uplink), 1) << ours.output;
    ASSERT_EQ(uplink.run("TOSS"), 0) << uplink.output;
    using links = std::optional<std::vector<std::string>>;
    // Only the uplink's own link shows a drop: the area must now go to the other node alone. The
    // expected values are filled optionals, so an empty one from exports_of fails the comparison.
    const std::vector<std::string> other_only = {"2:246/7.0"};
    EXPECT_EQ(uplink.exports_of("DEAD.ONE"), links(other_only))
        << uplink.output;
    EXPECT_EQ(uplink.exports_of("DEAD.THREE"), links(other_only));
    EXPECT_EQ(uplink.exports_of("LIVE.TWO"), links(both));
    EXPECT_EQ(uplink.exports_of("YOUNG.DEAD"), links(both));
    EXPECT_EQ(uplink.exports_of("FIDO.DEAD"), links(both));

    // The answer comes back to our netmail directory.
    ASSERT_EQ(uplink.send_packets_to(ours), 1) << uplink.output;
    ASSERT_EQ(ours.run("TOSS"), 0) << ours.output;
    const std::vector<stored> mail = messages_in(ours.path("netmail"));
    ASSERT_EQ(mail.size(), 2u) << ours.output;  // our request, the answer
    // The request was stored first and stays in the directory, so index 1 is the answer as long as
    // names_in lists the request ahead of it.
    const stored& answer = mail[1];
    EXPECT_EQ(answer.to, "Sysop");
    EXPECT_EQ(answer.subject, "AreaFix response");
    for (const char* tag : {"-DEAD.THREE", "-DEAD.ONE"}) {
      SCOPED_TRACE(tag);
      const std::size_t at = answer.text.find(tag);
      ASSERT_NE(at, std::string::npos) << answer.text;
      // The search is limited to the rest of the line that starts at the tag. "Detached" on the
      // line of another area therefore does not count for this one.
      EXPECT_NE(answer.text.substr(at, answer.text.find('\r', at) - at)
                    .find("Detached"),
                std::string::npos)
          << answer.text;
    }
    EXPECT_EQ(answer.text.find("Wrong password"), std::string::npos);
  }
}

// The whole run: our imail.ar links dead areas to the uplink; vornel
// -da30 --areafix writes the request into the netmail directory that our
// crashmail scans.
TEST(AreafixCrashmail, AWholeRunDropsTheDeadAreasAtTheUplink) {
  if (!crashmail_program())
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  crashmail_node ours("2:246/100.0",
                      "NODE 2:246/1.0 \"\" \"\" PACKNETMAIL\n"
                      "ROUTE \"*:*/*.*\" \"2:246/1.0\" 2:246/100.0\n");
  crashmail_node uplink("2:246/1.0",
                        "NODE 2:246/100.0 \"\" \"\" PACKNETMAIL\n"
                        "AREAFIXINFO \"our_secret\" \"\" \"\" \"\"\n"
                        "AREAFIXNAME \"AreaFix\"\n"
                        "ROUTE \"*:*/*.*\" \"2:246/100.0\" 2:246/1.0\n");
  // We are the only link of each area here, so a drop leaves an area with no link at all.
  const std::vector<std::string> ours_only = {"2:246/100.0"};
  for (const char* tag : {"ALIVE", "DEAD.A", "DEAD.B", "KEEP.DEAD"})
    uplink.add_area(tag, ours_only);

  testkit::scratch_dir imail;
  config_spec cf;
  cf.akas[0] = ours_addr;
  // This setting joins the two halves of the test: the run stores its request in the very
  // directory that our crashmail scans.
  cf.netmail_dir = ours.path("netmail");
  cf.packet_dir = imail.path("pkt");
  imail.make_dir("pkt");
  imail.make_dir("cfg");
  imail.make_dir("cfg/vornel");
  const auto t = static_cast<std::uint32_t>(now);
  std::vector<area_spec> areas;
  // The idle days decide which areas the -da30 report calls dead: 1 keeps ALIVE out, 60 and 90 let
  // the others in. All were recorded 400 days ago, so the grace period spares none of them.
  for (const auto& [tag, idle] : std::vector<std::pair<const char*, int>>{
           {"ALIVE", 1}, {"DEAD.A", 90}, {"DEAD.B", 60}, {"KEEP.DEAD", 90}}) {
    area_spec a;
    a.tag = tag;
    a.last_traffic = t - static_cast<std::uint32_t>(idle) * day;
    a.recorded_since = t - 400 * day;
    a.links = {uplink_addr};
    areas.push_back(a);
  }
  const std::vector<std::uint8_t> cf_bytes = build_config(cf);
  const std::vector<std::uint8_t> ar_bytes = build_area_file(areas);
  imail.write("imail.cf", std::string(cf_bytes.begin(), cf_bytes.end()));
  imail.write("imail.ar", std::string(ar_bytes.begin(), ar_bytes.end()));
  const std::string toml = imail.path("cfg/vornel/vornel.toml");
  // KEEP.DEAD has been idle as long as DEAD.A and is held back by this pattern alone. The password
  // must equal the one in the uplink's AREAFIXINFO line.
  imail.write("cfg/vornel/vornel.toml",
              "[[uplink]]\naddress = \"2:246/1\"\npassword = \"our_secret\"\n"
              "exclude = [\"KEEP.*\"]\n");
  // The file holds a password, so a run would refuse it with wider rights; the assert shows a
  // failed chmod here and not as a puzzling exit status later.
  ASSERT_EQ(chmod(toml.c_str(), 0600), 0);

  testkit::test_system sys;
  sys.vars["IMAIL"] = imail.path();
  sys.vars["XDG_CONFIG_HOME"] = imail.path("cfg");
  // The run must see the moment from which the area times were counted back, or the idle days
  // would be reckoned from another date.
  sys.clock = {now, 0};
  ASSERT_EQ(run({"-da30", "--areafix", "-f" + imail.path("dead.lst")}, sys),
            exit_ok)
      << sys.con.text;

  ASSERT_EQ(ours.run("SCAN"), 0) << ours.output;
  ASSERT_EQ(ours.send_packets_to(uplink), 1) << ours.output;
  ASSERT_EQ(uplink.run("TOSS"), 0) << uplink.output;
  using links = std::optional<std::vector<std::string>>;
  // An empty list inside a filled optional, which is not the same as an empty optional. We were
  // the only link, so nobody is left to export to.
  EXPECT_EQ(uplink.exports_of("DEAD.A"), links(std::vector<std::string>{}))
      << uplink.output;
  EXPECT_EQ(uplink.exports_of("DEAD.B"), links(std::vector<std::string>{}));
  EXPECT_EQ(uplink.exports_of("ALIVE"), links(ours_only));
  EXPECT_EQ(uplink.exports_of("KEEP.DEAD"), links(ours_only));
  ASSERT_EQ(uplink.send_packets_to(ours), 1) << uplink.output;
  ASSERT_EQ(ours.run("TOSS"), 0) << ours.output;
  const std::vector<stored> mail = messages_in(ours.path("netmail"));
  ASSERT_EQ(mail.size(), 2u) << ours.output;
  EXPECT_EQ(mail[1].subject, "AreaFix response");
  EXPECT_NE(mail[1].text.find("Detached"), std::string::npos) << mail[1].text;
}

}  // namespace
}  // namespace vornel
