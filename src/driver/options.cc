/*
 * Turns option words into fields of report_opts by means of one table. parse_options takes the "-"
 * or "/" off each argument and hands the rest to apply_option, which walks the whole table and
 * applies the rows whose keyword begins the word. The period options only set flags, so
 * fold_period has to run after the last option has been applied.
 */
#include "driver/options.h"

#include <array>

#include "platform/ascii.h"

namespace vornel {
namespace {

// `field` is an expression in o, the parameter of the lambda. Without captures the lambda converts
// to the plain function pointer the row holds. The accessors of the other kinds stay null, so kind
// and accessor must agree.
#define VORNEL_FLAG(kw, field)                                               \
  option_row {                                                               \
    kw, option_kind::flag, 0, [](report_opts& o) -> bool& { return field; }, \
        nullptr, nullptr                                                     \
  }
#define VORNEL_SORT(kw, word) \
  option_row { kw, option_kind::sort, 0, nullptr, nullptr, nullptr, word }
#define VORNEL_NUMBER(kw, field)                                        \
  option_row {                                                          \
    kw, option_kind::number, 0, nullptr,                                \
        [](report_opts& o) -> std::uint16_t& { return field; }, nullptr \
  }
#define VORNEL_TEXT(kw, max, field)                          \
  option_row {                                               \
    kw, option_kind::text, max, nullptr, nullptr,            \
        [](report_opts& o) -> std::string& { return field; } \
  }

// The size must equal the number of rows: a larger one would add rows with an empty keyword, which
// begins every word, and a null accessor to call. A new keyword that begins with an existing one
// sets both fields, as "resetalld" also sets what "resetall" does.
const std::array<option_row, 45> rows = {
    VORNEL_FLAG("long", o.layout.long_format),
    VORNEL_FLAG("td", o.layout.period_flags[this_day]),
    VORNEL_FLAG("ld", o.layout.period_flags[last_day]),
    VORNEL_FLAG("tw", o.layout.period_flags[this_week]),
    VORNEL_FLAG("lw", o.layout.period_flags[last_week]),
    VORNEL_FLAG("tm", o.layout.period_flags[this_month]),
    VORNEL_FLAG("lm", o.layout.period_flags[last_month]),
    VORNEL_FLAG("ty", o.layout.period_flags[this_year]),
    VORNEL_FLAG("ly", o.layout.period_flags[last_year]),
    VORNEL_FLAG("e", o.selection.include_empty),
    VORNEL_FLAG("eonly", o.selection.only_empty),
    VORNEL_TEXT("xg", 199, o.selection.exclude_groups),
    VORNEL_TEXT("ig", 199, o.selection.include_groups),
    VORNEL_TEXT("b", 50, o.selection.tag_pattern),
    VORNEL_FLAG("resetall", o.reset.reset_counters),
    VORNEL_FLAG("resetalld", o.reset.reset_dates),
    VORNEL_SORT("sag", sort_word::group_asc),
    VORNEL_SORT("sdg", sort_word::group_desc),
    VORNEL_SORT("san", sort_word::name_asc),
    VORNEL_SORT("sdn", sort_word::name_desc),
    VORNEL_SORT("sam", sort_word::msgs_asc),
    VORNEL_SORT("sdm", sort_word::msgs_desc),
    VORNEL_SORT("sak", sort_word::kb_asc),
    VORNEL_SORT("sdk", sort_word::kb_desc),
    VORNEL_SORT("sad", sort_word::days_asc),
    VORNEL_SORT("sdd", sort_word::days_desc),
    VORNEL_FLAG("h", o.show_usage),
    VORNEL_TEXT("f", 79, o.output.report_file),
    VORNEL_FLAG("net", o.posting.post_netmail),
    VORNEL_NUMBER("split", o.posting.split_kb),
    VORNEL_TEXT("dest", 23, o.posting.dest_text),
    VORNEL_TEXT("link", 23, o.selection.link_text),
    VORNEL_TEXT("pkt", 50, o.posting.pkt_area),
    VORNEL_FLAG("gs", o.layout.group_summary),
    VORNEL_FLAG("gsa", o.layout.group_summary_all),
    VORNEL_FLAG("?", o.show_usage),
    VORNEL_TEXT("xs", 6, o.selection.exclude_status),
    VORNEL_TEXT("is", 6, o.selection.include_status),
    VORNEL_TEXT("xt", 4, o.selection.exclude_types),
    VORNEL_TEXT("orig", 23, o.posting.orig_text),
    VORNEL_NUMBER("da", o.selection.dead_days),
    VORNEL_TEXT("attrib", 7, o.posting.attrib_letters),
    VORNEL_TEXT("@", 79, o.option_file),
    VORNEL_TEXT("ol", 50, o.posting.origin_text),
    VORNEL_TEXT("subj", 50, o.posting.subject),
};

#undef VORNEL_FLAG
#undef VORNEL_SORT
#undef VORNEL_NUMBER
#undef VORNEL_TEXT

// The word may go on after the prefix: "tyrannosaurus" matches "ty".
bool is_prefix_ignoring_case(std::string_view prefix, std::string_view word) {
  return prefix.size() <= word.size() &&
         equal_ignoring_case(prefix, word.substr(0, prefix.size()));
}

// An unsigned decimal number after optional white space; no digits give 0.
// False when the value does not fit in 32 bits; `value` then holds the
// largest 32-bit value.
bool read_unsigned(std::string_view text, std::uint32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  std::uint64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Holding v at the 32-bit limit keeps the next multiplication far within 64 bits. Any further
    // digit exceeds the limit again, so the result stays at the largest value however long the
    // number is.
    if (v > 0xFFFFFFFFu) {
      overflow = true;
      v = 0xFFFFFFFFu;
    }
  }
  value = static_cast<std::uint32_t>(v);
  return !overflow;
}

}  // namespace

std::span<const option_row> option_table() { return rows; }

bool apply_option(std::string_view word, report_opts& opts,
                  overflow_rule rule) {
  // The loop does not end at a match: "eonly" has to set include_empty through "e" and then
  // only_empty through its own row.
  for (const option_row& row : rows) {
    if (!is_prefix_ignoring_case(row.keyword, word)) continue;
    std::string_view value = word.substr(row.keyword.size());
    switch (row.kind) {
      case option_kind::flag:
        row.flag(opts) = true;
        break;
      case option_kind::sort:
        // Sort keywords add up, while a repeated number or text replaces the earlier value.
        opts.order.sort.add(row.sort);
        break;
      case option_kind::number: {
        std::uint32_t v = 0;
        // read_unsigned comes first in the condition so that v is filled under either rule. Rows
        // applied before this one keep their effect.
        if (!read_unsigned(value, v) && rule == overflow_rule::end_scan)
          return false;
        // Values from 65536 to the 32-bit limit are no overflow here and just lose their high
        // bits: 65537 is stored as 1.
        row.number(opts) = static_cast<std::uint16_t>(v);
        break;
      }
      case option_kind::text:
        // A bare keyword stores an empty text, so "-f" clears the default file name.
        row.text(opts) = std::string(value.substr(0, row.max));
        break;
    }
  }
  // A word that matches no row also ends here, so unknown options are passed over silently.
  return true;
}

std::size_t parse_options(const std::vector<std::string>& args,
                          report_opts& opts) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" passes this test and leaves an empty word, which no keyword matches.
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return i;
    if (!apply_option(std::string_view(arg).substr(1), opts,
                      overflow_rule::end_scan))
      return i;
  }
  return args.size();
}

std::uint8_t fold_period(const report_opts& opts) {
  // The order of the periods decides, not the order of the options. this_day is not looked at,
  // since its bit, 1, is also the fallback.
  for (int k = last_day; k <= last_year; ++k)
    if (opts.layout.period_flags[k]) return static_cast<std::uint8_t>(1u << k);
  return 1;
}

}  // namespace vornel
