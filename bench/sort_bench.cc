// The sort of a full table in the worst order for an insertion sort.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_fixture.h"
#include "select/sort.h"

namespace vornel::bench {
namespace {

// Puts the table's pointers back into a saved order.
void restore(area_table& t, const std::vector<area_entry*>& order) {
  // Every slot lets go first, since reset deletes what a slot still holds: with B, A in the table
  // and A, B wanted, resetting slot 0 to A would delete B, which slot 1 needs next. The saved
  // order must name each entry exactly once.
  for (auto& e : t.entries) e.release();
  for (std::size_t i = 0; i < order.size(); ++i) t.entries[i].reset(order[i]);
}

void BM_OrderAreasSdmWorstCase(benchmark::State& state) {
  area_table t = worst_case_table(static_cast<std::size_t>(state.range(0)));
  std::vector<area_entry*> original;
  for (auto& e : t.entries) original.push_back(e.get());
  report_opts opts;
  opts.order.sort.add(sort_word::msgs_desc);
  null_console con;
  progress prog(con);
  for (auto _ : state) {
    // Each sort leaves the table ordered, so the reversed order is put back before the next one,
    // untimed.
    state.PauseTiming();
    restore(t, original);
    state.ResumeTiming();
    order_areas(t, t.size(), opts.order.sort, sort_period_counter(opts.layout),
                report_kind::statistics, prog);
    benchmark::DoNotOptimize(t.entries.front().get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// From 500 to 5000 areas, quadratic work grows about 100-fold, n log n work about 14-fold.
BENCHMARK(BM_OrderAreasSdmWorstCase)
    ->Arg(500)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

void BM_SortByNameAlreadySorted(benchmark::State& state) {
  area_table t = worst_case_table();
  null_console con;
  progress prog(con);
  // Sorted once untimed, so that the timed calls find the order they ask for and need no restore.
  sort_area_table(t, t.size(), sort_key::name, sort_dir::asc, 0, prog);
  for (auto _ : state) {
    sort_area_table(t, t.size(), sort_key::name, sort_dir::asc, 0, prog);
    benchmark::DoNotOptimize(t.entries.front().get());
  }
}
BENCHMARK(BM_SortByNameAlreadySorted)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornel::bench
