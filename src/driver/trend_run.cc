/*
 * Chooses what the trend is measured against. Without a since date the basis is just the counter
 * of the report's period. With one, the days before the range are summed from the history and tied
 * by tag to the entries of the loaded table.
 */
#include "driver/trend_run.h"

#include <string>
#include <unordered_map>

#include "driver/history_run.h"
#include "history/history.h"
#include "platform/format.h"
#include "vocab/exit_status.h"
#include "vocab/iso_date.h"

namespace vornel {
int make_trend_basis(platform::system& sys, const report_opts& opts,
                     const imail_config& config, const imail_paths& paths,
                     const area_table& table, std::optional<trend_basis>& out) {
  if (opts.history.since.empty()) {
    out = trend_basis::of_counters(
        static_cast<std::size_t>(period_counter(opts.layout.period)));
    return exit_ok;
  }
  constexpr char doing[] = "no trend";
  history_target target;
  std::unique_ptr<history::database> db;
  history::db_status st;
  if (int rc = open_history_for_reading(sys, opts.history, config, paths, doing,
                                        target, db, st);
      rc != exit_ok)
    return rc;
  const std::tm today = sys.local_time(sys.now().seconds);
  // The since date must have been checked before the call, as the result is dereferenced untested.
  // An until date that does not parse gives way to today: tm_year 123, tm_mon 10 and tm_mday 14
  // make 2023-11-14.
  const iso_date from = *parse_iso_date(opts.history.since);
  const iso_date to = parse_iso_date(opts.history.until)
                          .value_or(iso_date{today.tm_year + 1900,
                                             today.tm_mon + 1, today.tm_mday});
  const day_range before = previous_days(from, to);
  history::range_result range;
  // The open can return exit_ok with no database; st then decides between the message below and a
  // basis without earlier traffic.
  if (db)
    st = history::range_traffic(*db, target.key,
                                local_midnight(sys, before.from, 0),
                                local_midnight(sys, before.to, 1), sys, range);
  if (!st.ok()) {
    sys.console().write(
        string_format("\n\r%s: %s\n", doing, st.message.c_str()));
    return history_exit_code(st);
  }
  sys.console().write(" ");
  std::unordered_map<std::string, const area_entry*> by_tag;
  // With a duplicate tag emplace keeps the first entry.
  for (const auto& e : table.entries) by_tag.emplace(e->tag.data(), e.get());
  trend_basis::previous_map previous;
  for (const history::area_range& a : range.areas) {
    area_entry tagged;
    fill_area_entry(a.record, tagged);
    auto it = by_tag.find(tagged.tag.data());
    if (it == by_tag.end()) continue;
    // Added, not assigned: history areas that share a tag are summed, so 10 and 5 messages give
    // 15.
    trend_basis::traffic& t = previous[it->second];
    t.msgs += a.in_range.msgs;
    t.bytes += a.in_range.bytes;
  }
  out = trend_basis::of_range(std::move(previous));
  return exit_ok;
}

}  // namespace vornel
