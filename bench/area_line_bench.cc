// Writing the area lines of a full table into a text-mode file in memory.
#include <benchmark/benchmark.h>

#include "bench/bench_fixture.h"
#include "platform/memory_file.h"
#include "platform/posix_system.h"
#include "platform/text_writer.h"
#include "report/area_line.h"

namespace vornel::bench {
namespace {

// Runs the table through write_area_line once per iteration; the table, options and progress are
// built before the loop, so their cost stays out of the timing.
void write_all(benchmark::State& state, bool long_format) {
  area_table t = worst_case_table();
  report_opts opts;
  opts.layout.long_format = long_format;
  platform::posix_system sys;  // for local_time only
  null_console con;
  progress prog(con);
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::memory_file f;
    {
      // The inner scope ends the writer's life before the size and data of f are read below.
      platform::text_writer out(f);
      for (auto& e : t.entries)
        write_area_line(out, *e, t.totals, opts, prog,
                        [&sys](std::time_t s) { return sys.local_time(s); });
    }
    // Summed over the iterations because SetBytesProcessed takes the total of the whole run, not
    // of one pass.
    bytes += f.bytes().size();
    benchmark::DoNotOptimize(f.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Counts areas: 3 iterations over 5000 entries make 15000 items.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(t.size()));
}

void BM_WriteAreaLinesShort(benchmark::State& state) {
  write_all(state, false);
}
BENCHMARK(BM_WriteAreaLinesShort)->Unit(benchmark::kMicrosecond);

void BM_WriteAreaLinesLong(benchmark::State& state) { write_all(state, true); }
BENCHMARK(BM_WriteAreaLinesLong)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornel::bench
