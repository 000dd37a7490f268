// Writes the seed corpora of the fuzz targets: make_seeds <dir> puts one
// directory per target under <dir>. The committed fuzz/corpus was made so.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imail/builder.h"

namespace {

using namespace vornel;

// Builds each seed in code and writes it through put, which makes the target's directory first
// because an ofstream does not create one. Binary mode keeps line ends and zero bytes as they are,
// and a second run replaces seeds of the same name but leaves other files in place. Most targets
// get short byte strings, while run_fuzz gets five parts joined by run_seed, two of them built
// from the shared sample areas and group names.
void put(const std::filesystem::path& dir, const std::string& name,
         const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string text(const std::vector<std::uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// 1995-03-15 14:30:45 UTC, the clock of the whole-run target.
constexpr std::uint32_t now = 795277845;

// Times before now are derived from it and move with it: 400 * 86400 is 34560000 seconds, which
// puts recorded_since at 760717845. The third area holds values with all 32 bits set, the edge for
// 32-bit sums.
std::vector<area_spec> sample_areas() {
  area_spec a;
  a.tag = "FIDO.SYSOP";
  a.group = 1;
  a.msgs = {3, 5, 20, 31, 80, 95, 900, 1200};
  a.bytes = {4000, 6000, 30000, 41000, 99000, 120000, 1000000, 1500000};
  a.recorded_since = now - 400 * 86400;
  a.last_traffic = now - 3600;
  a.links = {{2, 240, 1, 0}, {2, 246, 1, 0}};
  area_spec b;
  b.tag = "LOCAL.TEST";
  b.group = 2;
  b.type = 0x80 | base_jam;
  b.status1 = status1_active | status1_auto_added;
  b.status2 = status2_hidden;
  b.last_traffic = now - 40 * 86400;
  b.links = {{2, 240, 1, 0}};
  area_spec c;
  c.tag = "ALLFIX_FILE";
  c.group = 255;
  c.type = 0x80 | base_passthrough;
  c.status1 = 0;
  c.status3 = status3_deadlinked;
  c.msgs[2] = 0xFFFFFFFFu;
  c.bytes[2] = 0xFFFFFFFFu;
  c.last_traffic = 0xFFFFFFFFu;
  return {a, b, c};
}

std::string run_seed(const std::string& args, const std::string& opts,
                     const std::string& cf, const std::vector<area_spec>& ar,
                     const std::vector<std::string>& gr) {
  // The separators stay even around empty parts, so the five parts can be told apart by position.
  const std::string sep = "\n##\n";
  return args + sep + opts + sep + cf + sep + text(build_area_file(ar)) + sep +
         text(build_group_file(gr));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];

  const std::filesystem::path pat = root / "pattern_fuzz";
  // The lengths are given because a string made from a bare literal would end at its first zero
  // byte: "FIDO*", the zero and "FIDO.SYSOP" make 5 + 1 + 10 = 16. Where a digit follows the zero
  // the literal is split, since "\010" would be one octal escape.
  const std::vector<std::string> patterns = {
      std::string("FIDO*\0FIDO.SYSOP", 16),
      std::string("1?\0"
                  "10",
                  5),
      std::string("[1-3]\0"
                  "2",
                  7),
      std::string("[!a-c]*\\*\0d*", 12),
      std::string("a**\0a", 5),
      std::string("[]1]\0]", 6),
      std::string("*[\\]1]x?\0]]x1y", 15),
      std::string("*.*a*\0x.yaz", 11)};
  for (std::size_t i = 0; i < patterns.size(); ++i)
    put(pat, "seed" + std::to_string(i), patterns[i]);

  const std::vector<std::string> option_lists = {
      "-tw\n-sdm\n-net",
      "-long\n-e\n-xg1,2*\n-ig3\n-b*\n-split99999999999\n-f+my.lst",
      "/LONG\n-eonly\n-gsa\n-resetalld\nfoo\n-h",
      "-orig2:246/100\n-dest1:2/3.4\n-link2:240/1\n-attribhid\n-da30\n-@opts",
      "-split65537\n-xtfhjsp\n-isI\n-ol my_bbs\n-subjweekly_stats\n-?"};
  for (std::size_t i = 0; i < option_lists.size(); ++i) {
    put(root / "option_scan_fuzz", "seed" + std::to_string(i), option_lists[i]);
    put(root / "option_file_fuzz", "seed" + std::to_string(i), option_lists[i]);
  }
  put(root / "option_file_fuzz", "comments",
      "; a comment\r\n  -long\r\n\t-ld trailing words\r\nnet\r\n"
      "-split99999999999\r\n-subjweekly stats\r\n");
  put(root / "option_file_fuzz", "long-line",
      std::string(248, 'x') + "-tw\n" + std::string(300, '-') + "\n");

  std::string report;
  // The size is tested before each row, so the text ends with a whole row, at or just past 5000
  // bytes.
  for (int i = 0; report.size() < 5000; ++i)
    report += "  1 F AREA" + std::to_string(i) +
              "                       [      ]      3  10.0      4.0   7.1   "
              "2\r\n";
  // The three leading bytes need the explicit length too; without it this prefix would shrink to
  // one byte.
  put(root / "report_parts_fuzz", "netmail-1kb",
      std::string("\x01\x00\x00", 3) + report);
  put(root / "report_parts_fuzz", "echomail-2kb",
      std::string("\x02\x00\x01", 3) + report);
  // Mixes LF, CRLF, a lone CR and an empty line, and ends without a line end.
  put(root / "report_parts_fuzz", "split0-lf",
      std::string("\x00\x00\x06", 3) + "one\ntwo\r\nthree\rfour\n\nlast");
  put(root / "report_parts_fuzz", "long-line",
      std::string("\x01\x00\x00", 3) + std::string(1500, 'x') + "\r\n" +
          std::string(700, 'y'));

  const std::vector<area_spec> areas = sample_areas();
  const std::vector<std::string> groups = {"Fidonet", "Local areas"};
  const std::filesystem::path run = root / "run_fuzz";
  put(run, "flow-net-pkt",
      run_seed("-tw\n-sdm\n-net\n-pkttest.area\n-split1", "", "", areas,
               groups));
  put(run, "group-summary", run_seed("-gsa\n-e\n-xg2", "", "", areas, groups));
  put(run, "dead-areas",
      run_seed("-da1\n-net\n-sdd\n-pktdead", "", "", areas, groups));
  put(run, "reset", run_seed("-resetalld", "", "", areas, groups));
  put(run, "option-file",
      run_seed("-@opts", "-long\n-ly\n-ig1*\n-split1\n-net\n-orig2\n", "",
               areas, groups));
  put(run, "short-config",
      run_seed("-tw", "", "RAW\n" + std::string(100, '\0'), areas, groups));
  // Patches: the preferred packet directory (offset 10329 = 0x2859) and
  // the version byte.
  put(run, "preferred-dir",
      run_seed("-pktX\n-link2:240/1\n-isA\n-b*.*", "",
               std::string("\x59\x28\x06"
                           "C:\\PKT",
                           9),
               areas, groups));
  // Both patches hold a two-byte offset, low byte first, a length byte and the data: here offset
  // 2, length 1, value 6. The one above has length 6 for "C:\PKT", and its literal is split there
  // because "\x06C" would read as a single hex escape.
  put(run, "wrong-version",
      run_seed("-net", "", std::string("\x02\x00\x01\x06", 4), areas, groups));
  return 0;
}
