// A whole run in-process on arbitrary IMAIL files and options. The input
// has five sections separated by the line "##": the arguments (one per
// line), the option file "opts", "imail.cf", "imail.ar" and "imail.gr".
// The configuration section is either "RAW" and a line end followed by the
// file as it is (short or odd files), or patches laid over a valid
// configuration (version 5, main address 2:246/100, netmail in C:\NET,
// packets in C:\PKT with drive C: the scratch directory): each patch is a
// 16-bit little-endian offset, a length byte and that many bytes.
//
// Every run gets fresh files in a scratch directory held in memory (see
// memory_system.h) and a fixed clock (15 March 1995, 14:30:45 UTC). Checks
// after the run: the exit code is one the program defines; "imail.cf",
// "imail.gr" and the option file are unchanged; "imail.ar" is unchanged
// unless the counters were reset (not in a dry run), and then only the
// counters (now zero) and the recorded-since times of whole records differ,
// and no reset journal is left; no temporary file is left in the netmail or
// packet directory; every message and packet there is complete. (A report
// named into the netmail or packet directory, or onto one of the input
// files, is refused like a file without write access, so that these checks
// see only what the writers made.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/long_options.h"
#include "driver/option_file.h"
#include "driver/options.h"
#include "driver/run.h"
#include "fuzz/memory_system.h"
#include "fuzz/sandbox.h"
#include "fuzz/settings_check.h"
#include "imail/area_record.h"
#include "imail/builder.h"
#include "imail/config.h"
#include "platform/coding.h"

namespace {

using namespace vornel;

constexpr std::time_t march_15_1995 = 795277845;

fuzzing::memory_system& sandbox() {
  static fuzzing::memory_system* sys = [] {
    auto* s = new fuzzing::memory_system;
    s->vars["IMAIL"] = s->root();
    s->vars["VORNEL_DRIVE_C"] = s->root();
    s->clock_step_hundredths = 1;
    // IMAIL's files and the option file are read-only to the program's
    // report (a -f naming one of them fails as a file without write
    // access would); imail.ar may be opened for update by the reset.
    s->protected_names = {"imail.cf", "imail.ar", "imail.gr", "opts"};
    s->update_names = {"imail.ar"};
    s->staged_dirs = {"net", "pkt"};
    // The history database is opened by SQLite, outside the sandbox: it
    // lives in the scratch directory, and --db names it there.
    s->vars["VORNEL_DB"] = s->path("history.db");
    return s;
  }();
  return *sys;
}

// The valid configuration that patches are laid over, made once.
const std::string& base_config() {
  static const std::string* base = [] {
    config_spec fields;
    fields.akas[0] = {2, 246, 100, 0};
    fields.akas[1] = {2, 246, 100, 1};
    fields.akas[2] = {1, 2, 3, 4};
    fields.netmail_dir = "C:\\NET";
    fields.packet_dir = "C:\\PKT";
    std::vector<std::uint8_t> raw = build_config(fields);
    return new std::string(reinterpret_cast<const char*>(raw.data()),
                           raw.size());
  }();
  return *base;
}

std::string config_bytes(std::string_view section) {
  if (section.substr(0, 4) == "RAW\n") return std::string(section.substr(4));
  std::string raw = base_config();
  while (section.size() >= 3) {
    std::size_t at = (static_cast<std::uint8_t>(section[0]) |
                      static_cast<std::uint8_t>(section[1]) << 8) %
                     raw.size();
    std::size_t n = static_cast<std::uint8_t>(section[2]);
    section.remove_prefix(3);
    n = std::min({n, section.size(), raw.size() - at});
    raw.replace(at, n, section.substr(0, n));
    section.remove_prefix(n);
  }
  return raw;
}

// Whether the settings of the run ask for the counter reset, and for the
// recorded-since dates too.
struct reset_request {
  bool counters = false;
  bool dates = false;
};

reset_request asks_for_reset(const std::vector<std::string>& args,
                             fuzzing::memory_system& sys) {
  report_opts opts;
  apply_long_options(args, opts);
  parse_options(args, opts);
  if (!opts.option_file.empty()) {
    std::string errors = sys.errors;
    read_option_file(sys, opts);
    sys.errors = errors;
  }
  // A dry run changes nothing.
  if (opts.reset.dry_run) return {};
  return {opts.reset.reset_counters, opts.reset.reset_dates};
}

void check_area_file(const std::string& before, const std::string& after,
                     reset_request reset) {
  if (after == before) return;
  if (!reset.counters) fuzzing::fail("imail.ar changed without a reset");
  if (after.size() != before.size()) fuzzing::fail("imail.ar size changed");
  const std::size_t whole = before.size() / imail_area_size * imail_area_size;
  for (std::size_t i = 0; i < before.size(); ++i) {
    std::size_t in_record = i % imail_area_size;
    bool counter = in_record >= area_msgs_offset &&
                   in_record < area_msgs_offset + area_counters_size;
    bool since = in_record >= area_recorded_since_offset &&
                 in_record < area_recorded_since_offset + 4;
    if (i < whole && counter) {
      if (after[i] != '\0') fuzzing::fail("counter not reset");
    } else if (!(i < whole && since && reset.dates) && after[i] != before[i]) {
      fuzzing::fail("reset changed a byte outside the counters");
    }
  }
  if (!reset.dates) return;
  // The recorded-since times are the run's clock: it starts at the fixed
  // time and moves a hundredth per reading.
  for (std::size_t r = 0; r < whole; r += imail_area_size) {
    std::uint32_t t = get_le32(reinterpret_cast<const std::uint8_t*>(
        after.data() + r + area_recorded_since_offset));
    if (t < march_15_1995 || t > march_15_1995 + 100000)
      fuzzing::fail("recorded-since time not the run's clock");
  }
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

void check_outputs(fuzzing::memory_system& sys, const std::string& dir) {
  for (const std::string& name : sys.list_files(sys.path(dir))) {
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::string bytes = sys.read(dir + "/" + name);
    if (ends_with(upper, ".MSG")) {
      if (bytes.size() < 190 || !ends_with(bytes, std::string("--- \r\0", 6)))
        fuzzing::fail("incomplete message", name);
    } else if (ends_with(upper, ".PKT")) {
      if (bytes.size() < 60 || !ends_with(bytes, std::string("\0\0", 2)) ||
          get_le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 18) !=
              2)
        fuzzing::fail("incomplete packet", name);
    } else {
      fuzzing::fail("file left behind", dir + "/" + name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzzing::memory_system& sys = sandbox();
  sys.reset();
  sys.clock = {march_15_1995, 0};

  auto sections = fuzzing::split_sections(
      std::string_view(reinterpret_cast<const char*>(data), size), "\n##\n", 5);
  std::vector<std::string> args;
  for (std::string_view in = sections[0]; !in.empty() && args.size() < 32;) {
    std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    args.emplace_back(line.substr(0, line.find('\0')));
    if (args.back().starts_with("--db="))
      args.back() = "--db=" + sys.path("history.db");
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
  const std::string opts(sections[1]);
  const std::string cf = config_bytes(sections[2]);
  const std::string ar(sections[3]);
  const std::string gr(sections[4]);
  sys.write("opts", opts);
  sys.write("imail.cf", cf);
  sys.write("imail.ar", ar);
  sys.write("imail.gr", gr);
  sys.make_dir("net");
  sys.make_dir("pkt");

  const int rc = run(args, sys);
  static const std::set<int> codes = {0, 1,  2,  3,  4,  5,  6,  7,
                                      8, 10, 11, 12, 13, 14, 15, 64};
  if (codes.count(rc) == 0) fuzzing::fail("undefined exit code");

  if (sys.read("imail.cf") != cf) fuzzing::fail("imail.cf changed");
  if (sys.read("imail.gr") != gr) fuzzing::fail("imail.gr changed");
  if (sys.read("opts") != opts) fuzzing::fail("option file changed");
  // Whether a reset was asked for matters only when imail.ar changed or a
  // journal is there; a refused long option ends the run before anything
  // is read.
  const std::string ar_after = sys.read("imail.ar");
  const bool journal = sys.has("imail.ar-journal");
  if (ar_after != ar || journal) {
    const reset_request reset =
        rc == 64 ? reset_request{} : asks_for_reset(args, sys);
    check_area_file(ar, ar_after, reset);
    if (reset.counters && journal) fuzzing::fail("reset journal left");
  }
  check_outputs(sys, "net");
  check_outputs(sys, "pkt");
  // For looking at one input: VORNEL_FUZZ_SHOW=1 run_fuzz <file>.
  if (std::getenv("VORNEL_FUZZ_SHOW") != nullptr) {
    std::fprintf(stderr, "exit %d, %d refused\n--- console\n%s\n--- errors\n%s",
                 rc, sys.refused, sys.con.text.c_str(), sys.errors.c_str());
    for (const char* dir : {"net", "pkt"})
      for (const std::string& name : sys.list_files(sys.path(dir)))
        std::fprintf(stderr, "%s/%s\n", dir, name.c_str());
  }
  sys.reset();
  return 0;
}
