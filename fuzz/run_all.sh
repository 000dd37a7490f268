#!/bin/sh
# Runs every fuzz target until it has made a given number of executions,
# spread over several processes that share the target's corpus, and prints
# one line of figures per target. Any crash, sanitizer report, broken check
# or time-out ends that target's run; its input is kept in <work>/findings.
#
#   fuzz/run_all.sh <fuzz-build-dir> [executions] [processes] [work-dir]
#
# Defaults: 10000000 executions per target, 4 processes, a new directory
# under $TMPDIR (else /tmp). Build the targets first:
#   CXX=clang++ cmake -S . -B build-fuzz -DVORNEL_FUZZ=ON -DVORNEL_TESTS=OFF \
#       -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   cmake --build build-fuzz --target pattern_fuzz option_scan_fuzz \
#       option_file_fuzz report_parts_fuzz run_fuzz
set -eu

build=${1:?usage: run_all.sh <fuzz-build-dir> [executions] [processes] [work-dir]}
total=${2:-10000000}
procs=${3:-4}
src=$(cd "$(dirname "$0")" && pwd)
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/vornel-fuzz-all-XXXXXX")}
mkdir -p "$work/findings"
# Allocation stacks are not kept (a report still shows where the bad
# access was): that saves a tenth of the time of the whole-run target.
ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
export ASAN_OPTIONS

failed=0
printf '%-18s %12s %8s %9s %6s %8s\n' target executions seconds exec/s edges findings
for row in "pattern_fuzz pattern.dict 512" "option_scan_fuzz options.dict 2048" \
           "option_file_fuzz options.dict 4096" \
           "report_parts_fuzz options.dict 20000" "run_fuzz run.dict 20000"; do
  set -- $row
  target=$1 dict=$2 max_len=$3
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$src/corpus/$target/"* "$corpus/" 2>/dev/null || true
  each=$(( (total + procs - 1) / procs ))
  start=$(date +%s)
  i=0
  while [ "$i" -lt "$procs" ]; do
    "$build/fuzz/$target" -dict="$src/$dict" -max_len="$max_len" \
      -runs="$each" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$target-" "$corpus" \
      >"$work/$target.$i.log" 2>&1 &
    i=$((i + 1))
  done
  rc=0
  wait || rc=$?
  end=$(date +%s)
  secs=$((end - start))
  [ "$secs" -gt 0 ] || secs=1
  runs=$(cat "$work/$target".*.log | awk '/^stat::number_of_executed_units/ { s += $2 } END { print s + 0 }')
  edges=$(cat "$work/$target".*.log | sed -n 's/.*DONE *cov: \([0-9]*\).*/\1/p' | sort -n | tail -1)
  found=$(ls "$work/findings" | grep -c "^$target-" || true)
  printf '%-18s %12s %8s %9s %6s %8s\n' "$target" "$runs" "$secs" \
    "$((runs / secs))" "${edges:-?}" "$found"
  if [ "$found" -ne 0 ] || grep -q -E '==[0-9]+==ERROR|broken' "$work/$target".*.log; then
    failed=1
  fi
done
echo "logs, corpora and findings in $work"
exit "$failed"
