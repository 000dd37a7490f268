#include "select/sort.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace vornel {
namespace {

// Runs shorter than this are placed by insertion.
constexpr std::size_t insertion_run = 8;

// strcmp of two tags (unsigned bytes, a prefix first), eight bytes at a
// time while they agree and hold no NUL.
int compare_tags(const area_entry& a, const area_entry& b) {
  constexpr std::uint64_t low = 0x0101010101010101u;
  constexpr std::uint64_t high = 0x8080808080808080u;
  const char* x = a.tag.data();
  const char* y = b.tag.data();
  std::size_t i = 0;
  for (; i + 8 <= a.tag.size(); i += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v || ((u - low) & ~u & high) != 0) break;
  }
  return std::strcmp(x + i, y + i);
}

// Straight insertion sort; returns the number of pointer moves. `behind(a,
// b)` tells whether a must stand behind b.
template <class T, class Behind>
std::uint64_t insertion_sort(T* a, std::size_t n, const Behind& behind) {
  std::uint64_t moves = 0;
  for (std::size_t i = 1; i < n; ++i) {
    T k = a[i];
    std::size_t j = i;
    while (j > 0 && behind(a[j - 1], k)) {
      a[j] = a[j - 1];
      --j;
      ++moves;
    }
    a[j] = k;
  }
  return moves;
}

// Stable merge sort giving the order of the insertion sort; returns the
// moves the insertion sort would make, which are its inversions: the pairs
// in which the earlier item must stand behind the later one.
template <class T, class Behind>
std::uint64_t merge_sort(T* a, T* tmp, std::size_t n, const Behind& behind) {
  if (n <= insertion_run) return insertion_sort(a, n, behind);
  const std::size_t half = n / 2;
  std::uint64_t moves = merge_sort(a, tmp, half, behind) +
                        merge_sort(a + half, tmp, n - half, behind);
  if (!behind(a[half - 1], a[half])) return moves;
  std::size_t i = 0, j = half, o = 0;
  while (i < half && j < n) {
    if (behind(a[i], a[j])) {
      moves += half - i;  // a[j] passes every left item still waiting
      tmp[o++] = a[j++];
    } else {
      tmp[o++] = a[i++];
    }
  }
  while (i < half) tmp[o++] = a[i++];
  for (std::size_t k = 0; k < o; ++k) a[k] = tmp[k];
  return moves;
}

struct keyed {
  std::uint32_t key;
  area_entry* entry;
};

template <class T, class Behind>
std::uint64_t sort_items(std::vector<T>& items, const Behind& behind) {
  std::vector<T> tmp(items.size());
  return merge_sort(items.data(), tmp.data(), items.size(), behind);
}

std::uint32_t numeric_key(const area_entry& e, sort_key key,
                          int counter_index) {
  switch (key) {
    case sort_key::group:
      return e.group;
    case sort_key::msgs:
      return e.msgs[static_cast<std::size_t>(counter_index)];
    case sort_key::kb:
      return e.bytes[static_cast<std::size_t>(counter_index)];
    case sort_key::days:
    case sort_key::name:
      break;
  }
  return e.last_traffic;
}

// Orders the pointers of the table's first n entries like `order`, which
// holds the same pointers.
void store_order(area_table& table, const std::vector<area_entry*>& order) {
  // `order` holds the same pointers, so nothing is lost.
  for (std::size_t i = 0; i < order.size(); ++i)
    table.entries[i].release();  // NOLINT(bugprone-unused-return-value)
  for (std::size_t i = 0; i < order.size(); ++i)
    table.entries[i].reset(order[i]);
}

}  // namespace

void sort_area_table(area_table& table, std::size_t n, sort_key key,
                     sort_dir dir, int counter_index, progress& prog) {
  if (n > table.entries.size()) n = table.entries.size();
  if (n < 2) return;
  if (counter_index < 0 || counter_index > 7) counter_index = 0;
  std::uint64_t moves = 0;
  std::vector<area_entry*> order(n);

  if (key == sort_key::name) {
    for (std::size_t i = 0; i < n; ++i) order[i] = table.entries[i].get();
    // strcmp compares as unsigned char, and the NUL puts a prefix first.
    if (!prog.shown()) {
      // No spinner, so no moves to count: any stable sort gives the order.
      const bool asc = dir == sort_dir::asc;
      std::stable_sort(order.begin(), order.end(),
                       [asc](const area_entry* a, const area_entry* b) {
                         const int c =
                             std::strcmp(a->tag.data(), b->tag.data());
                         return asc ? c < 0 : c > 0;
                       });
    } else if (dir == sort_dir::asc) {
      moves = sort_items(order, [](const area_entry* a, const area_entry* b) {
        return compare_tags(*a, *b) > 0;
      });
    } else {
      moves = sort_items(order, [](const area_entry* a, const area_entry* b) {
        return compare_tags(*a, *b) < 0;
      });
    }
  } else {
    std::vector<keyed> items(n);
    for (std::size_t i = 0; i < n; ++i) {
      area_entry* e = table.entries[i].get();
      items[i] = {numeric_key(*e, key, counter_index), e};
    }
    // Days run opposite to the last-traffic time.
    bool ascending = (dir == sort_dir::asc) != (key == sort_key::days);
    if (ascending) {
      moves = sort_items(
          items, [](const keyed& a, const keyed& b) { return a.key > b.key; });
    } else {
      moves = sort_items(
          items, [](const keyed& a, const keyed& b) { return a.key < b.key; });
    }
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].entry;
  }
  store_order(table, order);
  prog.steps(moves, sort_tick_interval);
}

namespace {

// The order of the two passes "name ascending, then `key`" in one stable
// pass on (key, name), without the progress steps.
void sort_by_key_then_name(area_table& table, std::size_t n, sort_key key,
                           sort_dir dir, int counter_index) {
  if (n > table.entries.size()) n = table.entries.size();
  if (n < 2) return;
  if (counter_index < 0 || counter_index > 7) counter_index = 0;
  std::vector<keyed> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    area_entry* e = table.entries[i].get();
    items[i] = {numeric_key(*e, key, counter_index), e};
  }
  auto name_behind = [](const keyed& a, const keyed& b) {
    return compare_tags(*a.entry, *b.entry) > 0;
  };
  if ((dir == sort_dir::asc) != (key == sort_key::days)) {
    sort_items(items, [&](const keyed& a, const keyed& b) {
      return a.key != b.key ? a.key > b.key : name_behind(a, b);
    });
  } else {
    sort_items(items, [&](const keyed& a, const keyed& b) {
      return a.key != b.key ? a.key < b.key : name_behind(a, b);
    });
  }
  // The pointers change places; `items` holds every one of them.
  for (std::size_t i = 0; i < n; ++i)
    table.entries[i].release();  // NOLINT(bugprone-unused-return-value)
  for (std::size_t i = 0; i < n; ++i) table.entries[i].reset(items[i].entry);
}

}  // namespace

int sort_period_counter(const layout_settings& layout) {
  for (int k = last_year; k >= last_day; --k)
    if (layout.period_flags[static_cast<std::size_t>(k)]) return k;
  return this_day;
}

void order_areas(area_table& table, std::size_t n, const sort_request& sort,
                 int counter_index, report_kind kind, progress& prog) {
  struct pass {
    bool flag;
    sort_key key;
    sort_dir dir;
  };
  // The first flag set decides; the rows are in the order they are tested.
  const pass statistics_passes[] = {
      {sort.has(sort_word::group_asc), sort_key::group, sort_dir::asc},
      {sort.has(sort_word::group_desc), sort_key::group, sort_dir::desc},
      {sort.has(sort_word::msgs_asc), sort_key::msgs, sort_dir::asc},
      {sort.has(sort_word::msgs_desc), sort_key::msgs, sort_dir::desc},
      {sort.has(sort_word::kb_desc), sort_key::kb, sort_dir::desc},
      {sort.has(sort_word::kb_asc), sort_key::kb, sort_dir::asc},
  };
  const pass dead_area_passes[] = {
      {sort.has(sort_word::group_asc), sort_key::group, sort_dir::asc},
      {sort.has(sort_word::group_desc), sort_key::group, sort_dir::desc},
      {sort.has(sort_word::days_asc), sort_key::days, sort_dir::asc},
      {sort.has(sort_word::days_desc), sort_key::days, sort_dir::desc},
  };
  std::span<const pass> passes = kind == report_kind::statistics
                                     ? std::span<const pass>(statistics_passes)
                                     : std::span<const pass>(dead_area_passes);
  const int counter = counter_index;
  for (const pass& p : passes) {
    if (!p.flag) continue;
    // The pointer moves of the two passes matter only to the spinner.
    if (!prog.shown()) {
      sort_by_key_then_name(table, n, p.key, p.dir, counter);
      return;
    }
    sort_area_table(table, n, sort_key::name, sort_dir::asc, counter, prog);
    sort_area_table(table, n, p.key, p.dir, counter, prog);
    return;
  }
  sort_area_table(
      table, n, sort_key::name,
      sort.has(sort_word::name_desc) ? sort_dir::desc : sort_dir::asc, counter,
      prog);
}

}  // namespace vornel
