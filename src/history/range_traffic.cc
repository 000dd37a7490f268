#include "history/range_traffic.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "history/link_list.h"
#include "history/load_system.h"
#include "imail/builder.h"

namespace vornel::history {
namespace {

// The record of an area as it was stored last at a snapshot before index
// `end`; nothing when it had none or was gone.
std::optional<imail_area> record_before(const stored_area& a, std::size_t end) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < a.samples.size(); ++i)
    if (a.sample_snapshot[i] < end) last = i;
  if (!last || !a.samples[*last].present) return std::nullopt;
  const area_sample& s = a.samples[*last];
  const stored_area::fields& f = a.sample_fields[*last];
  area_spec shape;
  shape.tag = a.tag;
  shape.group = f.group;
  shape.type = f.type;
  shape.status1 = f.status1;
  shape.status2 = f.status2;
  shape.status3 = f.status3;
  shape.msgs = s.msgs;
  shape.bytes = s.bytes;
  shape.recorded_since = s.recorded_since;
  shape.last_traffic = s.last_traffic;
  for (const auto& [snap, blob] : a.links)
    if (snap <= a.sample_snapshot[*last]) shape.links = parse_links(blob);
  return build_area(shape);
}

}  // namespace

db_status range_traffic(database& db, const system_key& key, std::time_t from,
                        std::time_t to, platform::system& sys,
                        range_result& out) {
  out = {};
  stored_system stored;
  bool found = false;
  if (db_status st = load_system(db, key, sys, stored, found); !st.ok())
    return st;
  if (!found || stored.taken.empty()) return {};
  out.first_snapshot = stored.taken.front();
  out.last_snapshot = stored.taken.back();
  // Snapshots taken up to the end of the range (one taken at its very end
  // tells how the areas stood then).
  const std::size_t end = static_cast<std::size_t>(
      std::upper_bound(stored.taken.begin(), stored.taken.end(), to) -
      stored.taken.begin());
  std::vector<std::pair<std::string, area_range>> listed;
  for (const auto& [id, a] : stored.areas) {
    std::optional<imail_area> record = record_before(a, end);
    const traffic t = difference(a.curve, from, to);
    if (!record) {
      if (t.msgs == 0 && t.bytes == 0) continue;
      // Gone before the range ended, but it carried traffic in it.
      std::optional<imail_area> earlier;
      for (std::size_t e = end; e > 0 && !earlier; --e)
        earlier = record_before(a, e - 1);
      if (!earlier) continue;
      record = earlier;
    }
    listed.emplace_back(a.tag, area_range{*record, t});
  }
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [tag, r] : listed) out.areas.push_back(r);
  return {};
}

}  // namespace vornel::history
