// --trend: the change of an area's traffic against the period before, of
// the same kind: this day against yesterday, this week against last week,
// this month against last month, this year against last year; a range of
// days from the history against the same number of days before it.
#ifndef VORNEL_REPORT_TREND_H_
#define VORNEL_REPORT_TREND_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "imail/area_table.h"
#include "vocab/iso_date.h"

namespace vornel {

// The counter index of the period before period `k` (this_week gives
// last_week); nothing for a "last" period, as the counters hold none
// before it.
std::optional<std::size_t> previous_period_of(std::size_t k);

// A count and the count of the period before.
struct change {
  std::uint64_t now = 0;
  std::uint64_t prev = 0;

  // The period before had nothing, this one something.
  bool is_new() const { return prev == 0 && now != 0; }
  // now - prev.
  std::int64_t difference() const;
  // The difference in percent of prev; 0 when prev is 0.
  double percent() const;
};

// The period's change as the reports show it: "new" when is_new(), else
// the percentage with one decimal and its sign ("+25.0%", "-3.3%",
// "0.0%"); "" when both are 0.
std::string percent_text(const change& c);

// A signed difference: "+12", "-3", "0".
std::string difference_text(std::int64_t d);

// The days of a range of days before `from`..`to` (inclusive): as many
// days, ending the day before `from`.
struct day_range {
  iso_date from;
  iso_date to;
};
day_range previous_days(const iso_date& from, const iso_date& to);

// Where the figures of the period before come from: the table's own
// counters (a period of IMAIL's), or the traffic of each area in the range
// before (a report of a range from the history, whose counters all hold
// the range).
class trend_basis {
 public:
  // Period `k` (a counter index) against previous_period_of(k), which
  // must exist.
  static trend_basis of_counters(std::size_t k);
  // A range: the counters hold the range, `previous` gives the range
  // before; an area it lacks had no traffic then.
  struct traffic {
    std::uint64_t msgs = 0;
    std::uint64_t bytes = 0;
  };
  using previous_map = std::unordered_map<const area_entry*, traffic>;
  static trend_basis of_range(previous_map previous);

  change msgs(const area_entry& e) const;
  change bytes(const area_entry& e) const;
  // The counter index that holds the figures shown now.
  std::size_t current() const { return current_; }

 private:
  trend_basis() = default;
  std::size_t current_ = 0;
  std::size_t previous_ = 0;
  bool range_ = false;
  previous_map by_entry_;
};

// Counts and those of the period before, added up over areas.
struct trend_sums {
  change msgs;
  change bytes;
  void add(const change& m, const change& b) {
    msgs.now += m.now;
    msgs.prev += m.prev;
    bytes.now += b.now;
    bytes.prev += b.prev;
  }
};

// The sums of every group's areas in `table`, by group number.
std::array<trend_sums, 256> trend_by_group(const area_table& table,
                                           const trend_basis& basis);

}  // namespace vornel

#endif  // VORNEL_REPORT_TREND_H_
