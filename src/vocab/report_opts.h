// The settings of one run, in parts, plus the derived period and
// addresses.
#ifndef VORNEL_VOCAB_REPORT_OPTS_H_
#define VORNEL_VOCAB_REPORT_OPTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vocab/fido_addr.h"

namespace vornel {

// Indexes of period_flags, the same as the counter indexes of an area.
enum period_index : int {
  this_day = 0,
  last_day = 1,
  this_week = 2,
  last_week = 3,
  this_month = 4,
  last_month = 5,
  this_year = 6,
  last_year = 7,
};

// What the report file holds (--format).
enum class report_format { text, csv, json, html, prom };

// Every format, in the order --format names them.
inline constexpr std::array<report_format, 5> report_formats = {
    report_format::text, report_format::csv, report_format::json,
    report_format::html, report_format::prom};

// The --format value of a format.
constexpr const char* report_format_name(report_format f) {
  switch (f) {
    case report_format::csv:
      return "csv";
    case report_format::json:
      return "json";
    case report_format::html:
      return "html";
    case report_format::prom:
      return "prom";
    case report_format::text:
      break;
  }
  return "text";
}

// The character set of the report file (--charset): CP437 with CR LF line
// ends, as IMAIL's tools read it, or UTF-8 with LF line ends for reading on
// Linux. Postings carry CP437 either way.
enum class report_charset { cp437, utf8 };

// The -s keywords given: each one a bit, as the DOS table sets them; the
// order of a report kind picks the one that counts (select/sort.h).
enum class sort_word : std::uint8_t {
  group_asc,   // -sag
  group_desc,  // -sdg
  name_asc,    // -san
  name_desc,   // -sdn
  msgs_asc,    // -sam
  msgs_desc,   // -sdm
  kb_asc,      // -sak
  kb_desc,     // -sdk
  days_asc,    // -sad
  days_desc,   // -sdd
};

struct sort_request {
  std::uint16_t words = 0;
  void add(sort_word w) { words |= static_cast<std::uint16_t>(1u << bit(w)); }
  bool has(sort_word w) const { return (words >> bit(w) & 1u) != 0; }
  bool operator==(const sort_request&) const = default;

 private:
  static unsigned bit(sort_word w) { return static_cast<unsigned>(w); }
};

// Which areas a report lists (select/area_filter.h, select/dead_area.h).
struct selection_settings {
  bool include_empty = false;
  bool only_empty = false;
  std::string exclude_groups;   // 199
  std::string include_groups;   // 199
  std::string tag_pattern;      // 50
  std::string exclude_status;   // 6
  std::string include_status;   // 6
  std::string exclude_types;    // 4
  std::string link_text;        // 23
  std::uint16_t dead_days = 0;  // -da: the dead area report
  fido_addr link_addr;          // derived from link_text
};

// The order of the listed areas (select/sort.h).
struct order_settings {
  sort_request sort;
};

// What the report shows and in which format (the report writers).
struct layout_settings {
  bool long_format = false;
  std::array<bool, 8> period_flags{};  // -td -ld -tw -lw -tm -lm -ty -ly
  bool group_summary = false;
  bool group_summary_all = false;
  report_format format = report_format::text;
  std::uint8_t period = 1;  // derived: 1, 2, 4, ... 128
  std::size_t top = 0;      // --top=N: N areas listed, 0 for all
  bool trend = false;       // --trend: the change against the period before
};

// Where the report goes.
struct output_settings {
  std::string report_file = "areastat.lst";  // a path, may begin with "+"
  report_charset charset = report_charset::cp437;
  std::string metrics_dir;  // --metrics-dir=DIR, "" when not given
};

// Posting the written report as netmail (-net) and echomail (-pkt).
struct posting_settings {
  bool post_netmail = false;
  std::uint16_t split_kb = 16;
  std::string dest_text;                                      // 23
  std::string pkt_area;                                       // 50
  std::string orig_text;                                      // 23
  std::string attrib_letters;                                 // 7
  std::string origin_text = "another fine area stat report";  // 50
  std::string subject = "echomail stats";                     // 50
  bool chrs = false;    // a CHRS kludge in every posted message
  fido_addr dest_addr;  // derived
  fido_addr orig_addr;  // derived
};

// The traffic history.
struct history_settings {
  bool record = false;          // --record: a snapshot into the history
  bool record_only = false;     // --record-only: the snapshot and nothing else
  std::string db_path;          // --db=PATH, "" for the default place
  std::string since;            // --since=YYYY-MM-DD, "" when not given
  std::string until;            // --until=YYYY-MM-DD, "" when not given
  std::string history_pattern;  // --history=AREA, "" when not given
  // --prune-before=YYYY-MM-DD, "" when not given; the configuration
  // file's prune-before gives its default.
  std::string prune_before;
  bool vacuum = false;  // --vacuum: VACUUM the history database
};

// Whether the run folds or vacuums the history (--prune-before, --vacuum).
inline bool tidies_history(const history_settings& h) {
  return !h.prune_before.empty() || h.vacuum;
}

// AreaFix requests that drop the listed dead areas at their uplinks
// (--areafix, with -da; the uplinks come from the configuration file).
struct areafix_settings {
  bool send = false;              // --areafix
  std::uint16_t grace_days = 30;  // --areafix-grace=DAYS
};

// What the link report is ordered by (--sort-links), largest first.
enum class link_sort { areas, sole, dead, msgs, kb };

// Every key, in the order --sort-links names them.
inline constexpr std::array<link_sort, 5> link_sorts = {
    link_sort::areas, link_sort::sole, link_sort::dead, link_sort::msgs,
    link_sort::kb};

// The --sort-links value of a key.
constexpr const char* link_sort_name(link_sort s) {
  switch (s) {
    case link_sort::areas:
      return "areas";
    case link_sort::sole:
      return "sole";
    case link_sort::dead:
      return "dead";
    case link_sort::kb:
      return "kb";
    case link_sort::msgs:
      break;
  }
  return "msgs";
}

// The link report (--links): every address of the selected areas' links.
struct link_settings {
  bool report = false;               // --links
  link_sort sort = link_sort::msgs;  // --sort-links
};

// The counter reset.
struct reset_settings {
  bool reset_counters = false;
  bool reset_dates = false;
  // --dry-run: the counter reset changes nothing; AreaFix requests go to
  // standard output instead of the netmail directory.
  bool dry_run = false;
};

// The settings of one run, in parts by the code that uses them. An option
// is a row of the DOS table (driver/options.cc) or of the long options
// (driver/long_options.cc) and one field of the part that uses it.
struct report_opts {
  selection_settings selection;
  order_settings order;
  layout_settings layout;
  output_settings output;
  posting_settings posting;
  history_settings history;
  reset_settings reset;
  areafix_settings areafix;
  link_settings links;
  // The run itself (driver/run.cc).
  bool show_usage = false;
  std::string option_file;  // a path
  bool long_help = false;
  bool long_version = false;
  bool quiet = false;       // --quiet: warnings and errors only
  std::string config_path;  // --config=PATH, "" for the default places
  std::string job_name;     // --job=NAME, "" when no job is run
  bool list_jobs = false;   // --jobs
  bool list_tags = false;   // --list-tags
  bool show = false;        // --show
  int wait_seconds = -1;    // --wait=SECONDS, -1 when not given
};

// The counter index of a period value; 0 for a value that is no power of
// two from 1 to 128.
constexpr int period_counter(std::uint8_t period) {
  for (int k = 0; k < 8; ++k)
    if (period == (1u << k)) return k;
  return 0;
}

}  // namespace vornel

#endif  // VORNEL_VOCAB_REPORT_OPTS_H_
