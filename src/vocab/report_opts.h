// The settings of one run: one field per option, plus the derived period
// and addresses.
#ifndef VORNEL_VOCAB_REPORT_OPTS_H_
#define VORNEL_VOCAB_REPORT_OPTS_H_

#include <array>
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
enum class report_format { text, csv, json, html };

// The --format value of a format.
constexpr const char* report_format_name(report_format f) {
  switch (f) {
    case report_format::csv:
      return "csv";
    case report_format::json:
      return "json";
    case report_format::html:
      return "html";
    case report_format::text:
      break;
  }
  return "text";
}

// The character set of the report file (--charset): CP437 with CR LF line
// ends, as IMAIL's tools read it, or UTF-8 with LF line ends for reading on
// Linux. Postings carry CP437 either way.
enum class report_charset { cp437, utf8 };

struct report_opts {
  bool long_format = false;
  std::array<bool, 8> period_flags{};  // -td -ld -tw -lw -tm -lm -ty -ly
  bool include_empty = false;
  bool only_empty = false;
  std::string exclude_groups;  // 199
  std::string include_groups;  // 199
  std::string tag_pattern;     // 50
  bool reset_counters = false;
  bool reset_dates = false;
  bool sort_group_asc = false;
  bool sort_group_desc = false;
  bool sort_name_asc = false;
  bool sort_name_desc = false;
  bool sort_msgs_asc = false;
  bool sort_msgs_desc = false;
  bool sort_kb_asc = false;
  bool sort_kb_desc = false;
  bool sort_days_asc = false;
  bool sort_days_desc = false;
  bool show_usage = false;
  std::string report_file = "areastat.lst";  // 79, may begin with "+"
  bool post_netmail = false;
  std::uint16_t split_kb = 16;
  std::string dest_text;  // 23
  std::string link_text;  // 23
  std::string pkt_area;   // 50
  bool group_summary = false;
  bool group_summary_all = false;
  std::string exclude_status;  // 6
  std::string include_status;  // 6
  std::string exclude_types;   // 4
  std::string orig_text;       // 23
  std::uint16_t dead_days = 0;
  std::string attrib_letters;                                 // 7
  std::string option_file;                                    // 79
  std::string origin_text = "another fine area stat report";  // 50
  std::string subject = "echomail stats";                     // 50

  // Long options (--name), outside the DOS option table.
  bool long_help = false;
  bool long_version = false;
  bool quiet = false;    // --quiet: warnings and errors only
  bool dry_run = false;  // --dry-run: the counter reset changes nothing
  report_format format = report_format::text;
  report_charset charset = report_charset::cp437;
  bool chrs = false;            // a CHRS kludge in every posted message
  bool record = false;          // --record: a snapshot into the history
  bool record_only = false;     // --record-only: the snapshot and nothing else
  std::string db_path;          // --db=PATH, "" for the default place
  std::string since;            // --since=YYYY-MM-DD, "" when not given
  std::string until;            // --until=YYYY-MM-DD, "" when not given
  std::string history_pattern;  // --history=AREA, "" when not given
  // --prune-before=YYYY-MM-DD, "" when not given: the one place a
  // configured default for it goes.
  std::string prune_before;
  bool vacuum = false;  // --vacuum: VACUUM the history database

  // Derived.
  std::uint8_t period = 1;  // 1, 2, 4, ... 128
  fido_addr link_addr;
  fido_addr dest_addr;
  fido_addr orig_addr;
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
