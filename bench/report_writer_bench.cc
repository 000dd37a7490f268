// The three writers' flow reports of a full table into a file in memory:
// the text report, CSV and JSON.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_fixture.h"
#include "platform/memory_file.h"
#include "platform/posix_system.h"
#include "platform/text_writer.h"
#include "report/csv_report.h"
#include "report/json_report.h"
#include "report/text_report.h"

namespace vornel::bench {
namespace {

// Times flow_report for one Writer type, which must be default-constructible and offer line_ends()
// and flow_report(out, in). The table, descriptions and writer are built once; the file,
// text_writer and report_input are made anew in the timed loop and count towards the result.
template <typename Writer>
void write_flow(benchmark::State& state) {
  area_table t = worst_case_table();
  report_opts opts;
  platform::posix_system sys;  // for local_time only
  null_console con;
  progress prog(con);
  group_descriptions groups;
  // Starts at 1 because the fixture numbers its groups from 1 (1 + number % 20 gives 1 to 20).
  for (std::size_t g = 1; g < groups.size(); ++g)
    groups[g] = "Group " + std::to_string(g);
  Writer writer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::memory_file f;
    {
      // The report writer decides the line ends; the block destroys out before f is measured.
      platform::text_writer out(f, writer.line_ends());
      // A constant instead of the clock, so the report's date does not depend on the day of the
      // run.
      const std::time_t now = 1766390400;  // 22 December 2025
      // The lambda refers to sys and the input points at groups, so both must outlive it.
      const report_input in{opts,
                            t,
                            now,
                            sys.local_time(now),
                            [&sys](std::time_t s) { return sys.local_time(s); },
                            &groups,
                            static_cast<std::uint32_t>(now + 86340),
                            fido_addr{2, 250, 1, 0},
                            prog};
      writer.flow_report(out, in);
    }
    bytes += f.bytes().size();
    benchmark::DoNotOptimize(f.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(t.size()));
}

void BM_FlowReportText(benchmark::State& state) {
  write_flow<text_report_writer>(state);
}
BENCHMARK(BM_FlowReportText)->Unit(benchmark::kMicrosecond);

void BM_FlowReportCsv(benchmark::State& state) {
  write_flow<csv_report_writer>(state);
}
BENCHMARK(BM_FlowReportCsv)->Unit(benchmark::kMicrosecond);

void BM_FlowReportJson(benchmark::State& state) {
  write_flow<json_report_writer>(state);
}
BENCHMARK(BM_FlowReportJson)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornel::bench
