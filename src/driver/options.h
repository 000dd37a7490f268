// The option table, the command-line scan and the folding of the period
// options.
#ifndef VORNEL_DRIVER_OPTIONS_H_
#define VORNEL_DRIVER_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocab/report_opts.h"

namespace vornel {

enum class option_kind { flag, sort, number, text };

// One keyword: its kind, the field it fills (for a sort keyword, the word
// it adds to the sort request) and, for texts, the longest value kept.
struct option_row {
  std::string_view keyword;
  option_kind kind;
  std::size_t max;
  bool& (*flag)(report_opts&);
  std::uint16_t& (*number)(report_opts&);
  std::string& (*text)(report_opts&);
  sort_word sort = sort_word::name_asc;  // the -s keyword of a sort row
};

// The rows in table order, the order in which matching rows are applied.
std::span<const option_row> option_table();

// What a number too large for 32 bits does.
enum class overflow_rule {
  end_scan,    // command line: the scan ends at this argument
  keep_going,  // option file: the low 16 bits of the overflow are stored
};

// Applies every row whose keyword, without regard to letter case, is a
// prefix of `word` (the option without its "-" or "/"). Returns false when
// a number overflowed under overflow_rule::end_scan; the overflowing value
// is then not stored and no later row of the word is applied.
bool apply_option(std::string_view word, report_opts& opts, overflow_rule rule);

// Scans the arguments (without the program name) into `opts`. Returns the
// index of the argument at which the scan stopped (args.size() when every
// argument was taken).
std::size_t parse_options(const std::vector<std::string>& args,
                          report_opts& opts);

// The period from the period flags: the first of last day, this week, last
// week, this month, last month, this year, last year that is set; else 1.
std::uint8_t fold_period(const report_opts& opts);

}  // namespace vornel

#endif  // VORNEL_DRIVER_OPTIONS_H_
