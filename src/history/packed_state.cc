#include "history/packed_state.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <utility>

namespace vornel::history {
namespace {

// The order in which the numbers of a state are written; the mask bit of
// each is its place here, so that the numbers that change at most
// snapshots ("this year", last traffic, "this day") take the low bits.
constexpr std::array<std::uint8_t, state_values> write_order = {
    11, 19, 22, 5,  13, 6,  14, 7, 15, 9, 17, 8,
    16, 10, 18, 12, 20, 21, 23, 0, 1,  2, 3,  4};

// A difference of two 32-bit numbers, taken as signed, with small ones of
// either sign small.
std::uint64_t zigzag(std::uint32_t diff) {
  const std::uint32_t sign = (diff >> 31) != 0 ? 0xffffffffu : 0u;
  return static_cast<std::uint32_t>(diff << 1) ^ sign;
}

std::uint64_t zigzag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^
         static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag64(std::uint64_t v) {
  return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// The most bytes a varint of 64 bits, a packed state and a packed
// progress take.
constexpr std::size_t varint_max = 10;
constexpr std::size_t state_size_max = varint_max * (1 + state_values);
constexpr std::size_t progress_size_max =
    1 + 2 * state_size_max + 5 * varint_max;

char* put_varint(char* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

enum : std::uint8_t {
  kf_present = 1,
  kf_has_state = 2,
  kf_has_point = 4,
  kf_has_before = 8,
};

// `cur` as the difference from what `prev` foretells of each number:
// "this day", "this week" and "this month" grow as much as "this year"
// did; when one of them did not (its period rolled over), its "last"
// counter holds what it had then plus what came before the roll-over.
char* put_state(char* out, const area_state& prev, const area_state& cur) {
  area_state f = prev;
  for (std::size_t base : {state_msgs, state_bytes}) {
    const std::uint32_t grown = cur[base + 6] - prev[base + 6];
    for (std::size_t k = 0; k < 6; k += 2) {
      const std::uint32_t this_foretold = prev[base + k] + grown;
      f[base + k] = this_foretold;
      if (cur[base + k] != this_foretold)
        f[base + k + 1] = this_foretold - cur[base + k];
    }
  }
  std::uint32_t mask = 0;
  std::array<std::uint32_t, state_values> diff;
  for (std::size_t k = 0; k < state_values; ++k) {
    const std::size_t i = write_order[k];
    diff[k] = cur[i] - f[i];
    if (diff[k] != 0) mask |= 1u << k;
  }
  out = put_varint(out, mask);
  for (std::uint32_t m = mask; m != 0; m &= m - 1)
    out = put_varint(
        out, zigzag(diff[static_cast<std::size_t>(std::countr_zero(m))]));
  return out;
}

// put_progress into `out`, which has room for progress_size_max bytes.
char* put_progress(char* out, const area_progress& a, std::time_t taken) {
  std::uint8_t flags = 0;
  if (a.present) flags |= kf_present;
  if (a.has_state) flags |= kf_has_state;
  if (a.has_point) flags |= kf_has_point;
  if (a.curve.has_before) flags |= kf_has_before;
  *out++ = static_cast<char>(flags);
  if (a.has_state) out = put_state(out, area_state{}, a.state);
  if (a.curve.has_before) {
    // The counters the derivation goes on from, from the state.
    area_state before = a.state;
    for (std::size_t k = 0; k < 8; ++k) {
      before[state_msgs + k] = a.curve.before.msgs[k];
      before[state_bytes + k] = a.curve.before.bytes[k];
    }
    before[state_recorded_since] = a.curve.before.recorded_since;
    before[state_last_traffic] = a.curve.before.last_traffic;
    out = put_state(out, a.state, before);
  }
  out = put_varint(out, a.curve.msgs);
  out = put_varint(out, a.curve.bytes);
  if (a.has_point) {
    out = put_varint(out, zigzag64(taken - a.last.at));
    out = put_varint(
        out, zigzag64(static_cast<std::int64_t>(a.curve.msgs - a.last.msgs)));
    out = put_varint(
        out, zigzag64(static_cast<std::int64_t>(a.curve.bytes - a.last.bytes)));
  }
  return out;
}

}  // namespace

void put_varint(std::string& out, std::uint64_t v) {
  char buf[varint_max];
  out.append(buf, static_cast<std::size_t>(put_varint(buf, v) - buf));
}

void put_state(std::string& out, const area_state& prev,
               const area_state& cur) {
  char buf[state_size_max];
  out.append(buf, static_cast<std::size_t>(put_state(buf, prev, cur) - buf));
}

namespace {

// A number of a state (at most 32 bits) from [p, end): false exactly
// where get_varint fails or makes more than 32 bits, and it takes as many
// bytes. With five bytes left, a number of up to five bytes is read
// without the general loop's checks; anything else (the end near, or a
// longer form) goes through get_varint.
inline bool read_number(const std::uint8_t*& p, const std::uint8_t* end,
                        std::uint32_t& v) {
  if (end - p >= 5) {
    std::uint32_t b = p[0];
    if (b < 0x80) {
      v = b;
      p += 1;
      return true;
    }
    std::uint32_t r = b & 0x7fu;
    b = p[1];
    r |= (b & 0x7fu) << 7;
    if (b < 0x80) {
      v = r;
      p += 2;
      return true;
    }
    b = p[2];
    r |= (b & 0x7fu) << 14;
    if (b < 0x80) {
      v = r;
      p += 3;
      return true;
    }
    b = p[3];
    r |= (b & 0x7fu) << 21;
    if (b < 0x80) {
      v = r;
      p += 4;
      return true;
    }
    b = p[4];
    if (b < 0x10) {  // ends here within 32 bits
      v = r | b << 28;
      p += 5;
      return true;
    }
  }
  std::uint64_t w = 0;
  if (!get_varint(p, end, w) || w > 0xffffffffull) return false;
  v = static_cast<std::uint32_t>(w);
  return true;
}

// The same, passing over the number without making it.
inline bool pass_number(const std::uint8_t*& p, const std::uint8_t* end) {
  if (end - p >= 5) {
    for (int n = 0; n < 4; ++n)
      if (p[n] < 0x80) {
        p += n + 1;
        return true;
      }
    if (p[4] < 0x10) {
      p += 5;
      return true;
    }
  }
  std::uint64_t w = 0;
  return get_varint(p, end, w) && w <= 0xffffffffull;
}

// The mask of a state: at most state_values bits.
inline bool read_mask(const std::uint8_t*& p, const std::uint8_t* end,
                      std::uint32_t& mask) {
  return read_number(p, end, mask) && mask >> state_values == 0;
}

std::uint32_t unzigzag32(std::uint32_t u) { return (u >> 1) ^ (0u - (u & 1u)); }

}  // namespace

bool get_state(std::string_view& in, const area_state& prev, area_state& cur) {
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::uint8_t* p = begin;
  const std::uint8_t* const end = begin + in.size();
  std::uint32_t mask = 0;
  if (!read_mask(p, end, mask)) return false;
  // The differences of the numbers that are not foretold go straight in;
  // those of "this" and "last" day, week and month are kept apart, then
  // each of those numbers is made from what `prev` foretells of it, in an
  // order that has every number foretold from those it depends on ("this
  // year" before the others, "this" before "last"): the same values as
  // put_state foretells.
  area_state next = prev;
  std::array<std::uint32_t, 12> foretold_diff{};  // messages, then bytes
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    std::uint32_t v = 0;
    if (!read_number(p, end, v)) return false;
    const std::size_t i =
        write_order[static_cast<std::size_t>(std::countr_zero(m))];
    const std::uint32_t d = unzigzag32(v);
    if (i >= state_msgs && i < state_msgs + 6)
      foretold_diff[i - state_msgs] = d;
    else if (i >= state_bytes && i < state_bytes + 6)
      foretold_diff[6 + i - state_bytes] = d;
    else
      next[i] = prev[i] + d;
  }
  in.remove_prefix(static_cast<std::size_t>(p - begin));
  for (std::size_t b = 0; b < 2; ++b) {
    const std::size_t base = b == 0 ? state_msgs : state_bytes;
    const std::uint32_t* diff = foretold_diff.data() + 6 * b;
    const std::uint32_t grown = next[base + 6] - prev[base + 6];
    for (std::size_t k = 0; k < 6; k += 2) {
      const std::uint32_t this_foretold = prev[base + k] + grown;
      next[base + k] = this_foretold + diff[k];
      next[base + k + 1] = next[base + k] != this_foretold
                               ? this_foretold - next[base + k] + diff[k + 1]
                               : prev[base + k + 1] + diff[k + 1];
    }
  }
  cur = next;
  return true;
}

bool get_whole_state(std::string_view& in, area_state& cur) {
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::uint8_t* p = begin;
  const std::uint8_t* const end = begin + in.size();
  std::uint32_t mask = 0;
  if (!read_mask(p, end, mask)) return false;
  // Each difference from 0 in its place; then the foretold numbers as
  // get_state makes them from a state before of all zeros: "this year"
  // foretells each "this", and a "this" that differs from it foretells
  // its "last" as the difference.
  area_state d{};
  for (std::uint32_t m = mask; m != 0; m &= m - 1) {
    std::uint32_t v = 0;
    if (!read_number(p, end, v)) return false;
    d[write_order[static_cast<std::size_t>(std::countr_zero(m))]] =
        unzigzag32(v);
  }
  in.remove_prefix(static_cast<std::size_t>(p - begin));
  cur = d;
  for (std::size_t base : {state_msgs, state_bytes}) {
    const std::uint32_t grown = cur[base + 6];
    for (std::size_t k = 0; k < 6; k += 2) {
      const std::uint32_t diff = cur[base + k];
      cur[base + k] = grown + diff;
      cur[base + k + 1] += 0u - diff;
    }
  }
  return true;
}

bool skip_state(std::string_view& in) {
  std::uint64_t mask = 0;
  if (!get_varint(in, mask) || mask >> state_values != 0) return false;
  for (; mask != 0; mask &= mask - 1) {
    // A varint ends at its first byte below 0x80; a number is at most
    // five bytes (32 bits).
    std::size_t len = 0;
    while (len < in.size() && len < 5 &&
           (static_cast<std::uint8_t>(in[len]) & 0x80) != 0)
      ++len;
    if (len == in.size() || len == 5) return false;
    in.remove_prefix(len + 1);
  }
  return true;
}

void change_writer::add(std::int64_t area_id, change_kind kind,
                        const area_state& prev, const area_state& cur) {
  put_varint(out_, static_cast<std::uint64_t>(area_id - last_id_) << 2 |
                       static_cast<std::uint64_t>(kind));
  last_id_ = area_id;
  if (kind == change_kind::changed) put_state(out_, prev, cur);
  if (kind == change_kind::arrived) put_state(out_, area_state{}, cur);
}

bool change_reader::next(std::int64_t& area_id, change_kind& kind) {
  if (in_.empty()) return false;
  std::uint64_t v = 0;
  if (!get_varint(in_, v) || (v & 3) == 3) {
    damaged_ = true;
    return false;
  }
  last_id_ += static_cast<std::int64_t>(v >> 2);
  area_id = last_id_;
  kind = static_cast<change_kind>(v & 3);
  return true;
}

bool change_reader::skip() {
  if (!skip_state(in_)) {
    damaged_ = true;
    return false;
  }
  return true;
}

bool change_reader::state(const area_state& prev, area_state& cur) {
  if (!get_state(in_, prev, cur)) {
    damaged_ = true;
    return false;
  }
  return true;
}

void put_progress(std::string& out, const area_progress& a, std::time_t taken) {
  char buf[progress_size_max];
  out.append(buf, static_cast<std::size_t>(put_progress(buf, a, taken) - buf));
}

namespace {

// The curve's running values and last point of a progress, after its
// states.
bool get_progress_curve(std::string_view& in, std::time_t taken,
                        area_progress& a) {
  if (!get_varint(in, a.curve.msgs) || !get_varint(in, a.curve.bytes))
    return false;
  if (a.has_point) {
    std::uint64_t t = 0;
    std::uint64_t dm = 0;
    std::uint64_t db = 0;
    if (!get_varint(in, t) || !get_varint(in, dm) || !get_varint(in, db))
      return false;
    a.last.at = taken - unzigzag64(t);
    a.last.msgs = a.curve.msgs - static_cast<std::uint64_t>(unzigzag64(dm));
    a.last.bytes = a.curve.bytes - static_cast<std::uint64_t>(unzigzag64(db));
  }
  return true;
}

// The flags byte that begins an area's progress.
bool get_progress_flags(std::string_view& in, area_progress& a) {
  if (in.empty()) return false;
  const auto flags = static_cast<std::uint8_t>(in.front());
  in.remove_prefix(1);
  a.present = (flags & kf_present) != 0;
  a.has_state = (flags & kf_has_state) != 0;
  a.has_point = (flags & kf_has_point) != 0;
  a.curve.has_before = (flags & kf_has_before) != 0;
  return true;
}

}  // namespace

bool get_progress(std::string_view& in, std::time_t taken, area_progress& a) {
  if (!get_progress_flags(in, a)) return false;
  if (a.has_state && !get_whole_state(in, a.state)) return false;
  if (a.curve.has_before) {
    area_state before{};
    if (!get_state(in, a.state, before)) return false;
    a.curve.before = sample_of(before, 0, 0);
  }
  return get_progress_curve(in, taken, a);
}

bool get_progress_point(std::string_view& in, std::time_t taken,
                        area_progress& a) {
  if (!get_progress_flags(in, a)) return false;
  if (a.has_state && !skip_state(in)) return false;
  if (a.curve.has_before && !skip_state(in)) return false;
  return get_progress_curve(in, taken, a);
}

namespace {

// Passes over a state as get_state reads it, with its checks.
bool check_state(std::string_view& in) {
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::uint8_t* p = begin;
  const std::uint8_t* const end = begin + in.size();
  std::uint32_t mask = 0;
  if (!read_mask(p, end, mask)) return false;
  for (; mask != 0; mask &= mask - 1)
    if (!pass_number(p, end)) return false;
  in.remove_prefix(static_cast<std::size_t>(p - begin));
  return true;
}

}  // namespace

bool check_progress(std::string_view& in, bool& present, bool& has_state) {
  area_progress a;
  if (!get_progress_flags(in, a)) return false;
  present = a.present;
  has_state = a.has_state;
  if (a.has_state && !check_state(in)) return false;
  if (a.curve.has_before && !check_state(in)) return false;
  std::uint64_t v = 0;
  for (int i = 0; i < (a.has_point ? 5 : 2); ++i)
    if (!get_varint(in, v)) return false;
  return true;
}

std::string keyframe_blob(std::vector<const area_progress*> areas,
                          std::time_t taken) {
  std::sort(areas.begin(), areas.end(),
            [](const area_progress* a, const area_progress* b) {
              return a->area_id < b->area_id;
            });
  std::string out;
  std::int64_t last_id = 0;
  for (const area_progress* a : areas) {
    put_varint(out, static_cast<std::uint64_t>(a->area_id - last_id));
    last_id = a->area_id;
    put_progress(out, *a, taken);
  }
  return out;
}

bool read_keyframe(std::string_view in, std::time_t taken,
                   std::vector<area_progress>& out) {
  out.clear();
  return read_keyframe(in, taken, [&out](const area_progress& a) {
    out.push_back(a);
    return true;
  });
}

bool read_keyframe(std::string_view in, std::time_t taken,
                   const std::function<bool(const area_progress&)>& each) {
  std::int64_t last_id = 0;
  while (!in.empty()) {
    area_progress a;
    if (!read_keyframe_area(in, taken, last_id, a) || !each(a)) return false;
  }
  return true;
}

bool read_keyframe_area(std::string_view& in, std::time_t taken,
                        std::int64_t& last_id, area_progress& a) {
  std::uint64_t v = 0;
  if (!get_varint(in, v)) return false;
  last_id += static_cast<std::int64_t>(v);
  a.area_id = last_id;
  return get_progress(in, taken, a);
}

void put_current_head(std::string& out, std::time_t last_taken,
                      std::uint64_t since_keyframe,
                      std::uint64_t keyframe_size) {
  put_varint(out, static_cast<std::uint64_t>(last_taken));
  put_varint(out, since_keyframe);
  put_varint(out, keyframe_size);
}

std::size_t current_area_size_max() {
  return 3 * varint_max + 8 + progress_size_max;
}

void put_current_area(std::string& out, std::int64_t area_id, std::int64_t copy,
                      std::string_view tag, std::uint64_t links_hash,
                      const area_progress& p, std::time_t last_taken) {
  put_varint(out, static_cast<std::uint64_t>(area_id));
  put_varint(out, static_cast<std::uint64_t>(copy));
  put_varint(out, tag.size());
  out += tag;
  char buf[8 + progress_size_max];
  char* at = buf;
  for (int i = 0; i < 8; ++i) *at++ = static_cast<char>(links_hash >> (8 * i));
  at = put_progress(at, p, last_taken);
  out.append(buf, static_cast<std::size_t>(at - buf));
}

void put_current_area(std::string& out, const current_area& a,
                      std::time_t last_taken) {
  put_current_area(out, a.p.area_id, a.copy, a.tag, a.links_hash, a.p,
                   last_taken);
}

std::string current_blob(const current_row& row) {
  std::string out;
  // About 90 bytes an area.
  out.reserve(100 * row.areas.size() + 3 * varint_max);
  put_current_head(out, row.last_taken, row.since_keyframe, row.keyframe_size);
  for (const current_area& a : row.areas)
    put_current_area(out, a, row.last_taken);
  return out;
}

namespace {

// One area of a current row after its head (the tag and hash into `a`
// unless only the progress is asked for).
bool get_current_area(std::string_view& in, std::time_t taken, current_area& a,
                      bool progress_only = false) {
  std::uint64_t id = 0;
  std::uint64_t copy = 0;
  std::uint64_t len = 0;
  if (!get_current_head(in, id, copy, len)) return false;
  a.p.area_id = static_cast<std::int64_t>(id);
  if (!progress_only) {
    a.copy = static_cast<std::int64_t>(copy);
    a.tag.assign(in.data(), len);
    for (int i = 7; i >= 0; --i)
      a.links_hash =
          a.links_hash << 8 |
          static_cast<std::uint8_t>(
              in[static_cast<std::size_t>(len) + static_cast<std::size_t>(i)]);
  }
  in.remove_prefix(len + 8);
  return get_progress(in, taken, a.p);
}

}  // namespace

bool get_current_head(std::string_view& in, std::uint64_t& id,
                      std::uint64_t& copy, std::uint64_t& tag_size) {
  return get_varint(in, id) && get_varint(in, copy) &&
         get_varint(in, tag_size) && in.size() >= tag_size + 8;
}

bool read_current(std::string_view in, current_row& row) {
  row = {};
  std::uint64_t v = 0;
  if (!get_varint(in, v)) return false;
  row.last_taken = static_cast<std::time_t>(v);
  if (!get_varint(in, row.since_keyframe) || !get_varint(in, row.keyframe_size))
    return false;
  // About 90 bytes an area: room for all of them at once.
  row.areas.reserve(in.size() / 64 + 1);
  while (!in.empty()) {
    current_area& a = row.areas.emplace_back();
    if (!get_current_area(in, row.last_taken, a)) return false;
  }
  return true;
}

bool read_current_head(std::string_view& in, std::time_t& last_taken) {
  std::uint64_t since = 0;
  std::uint64_t size = 0;
  return read_current_head(in, last_taken, since, size);
}

bool read_current_head(std::string_view& in, std::time_t& last_taken,
                       std::uint64_t& since_keyframe,
                       std::uint64_t& keyframe_size) {
  std::uint64_t v = 0;
  if (!get_varint(in, v) || !get_varint(in, since_keyframe) ||
      !get_varint(in, keyframe_size))
    return false;
  last_taken = static_cast<std::time_t>(v);
  return true;
}

bool read_current_tag(std::string_view& in, std::int64_t& area_id,
                      std::string_view& tag) {
  std::uint64_t id = 0;
  std::uint64_t copy = 0;
  std::uint64_t len = 0;
  // The progress that follows takes at least its flags byte.
  if (!get_current_head(in, id, copy, len) || in.size() == len + 8)
    return false;
  area_id = static_cast<std::int64_t>(id);
  tag = in.substr(0, static_cast<std::size_t>(len));
  in.remove_prefix(static_cast<std::size_t>(len) + 8);
  // Its progress, passed over.
  const auto flags = static_cast<std::uint8_t>(in.front());
  in.remove_prefix(1);
  if ((flags & kf_has_state) != 0 && !skip_state(in)) return false;
  if ((flags & kf_has_before) != 0 && !skip_state(in)) return false;
  std::uint64_t v = 0;
  for (int i = 0; i < ((flags & kf_has_point) != 0 ? 5 : 2); ++i)
    if (!get_varint(in, v)) return false;
  return true;
}

bool read_current_area(std::string_view& in, std::time_t last_taken,
                       area_progress& p) {
  current_area a;
  if (!get_current_area(in, last_taken, a, true)) return false;
  p = a.p;
  return true;
}

period_starts local_starts(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  period_starts p;
  std::tm c = tm;
  p.day = mktime(&c);
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  c = tm;
  p.month = mktime(&c);
  tm.tm_mon = 0;
  tm.tm_isdst = -1;
  c = tm;
  p.year = mktime(&c);
  return p;
}

void advance(area_progress& a, const area_sample& s,
             const period_starts& starts) {
  traffic_curve curve;
  advance(a, s, starts, curve);
}

void advance(area_progress& a, const area_sample& s,
             const period_starts& starts, traffic_curve& curve) {
  curve.clear();
  if (a.has_point) curve.push_back(a.last);
  extend_curve(a.curve, s, starts, curve);
  a.has_point = !curve.empty();
  if (a.has_point) a.last = curve.back();
}

}  // namespace vornel::history
