# Helpers shared by the benchmark scripts in bench/; sourced, not run:
#
#   . "$(dirname "$0")/common.sh"

# bench_need <tool>...: fails (exit 2) unless every tool is an executable.
bench_need() {
  for bench_tool in "$@"; do
    [ -x "$bench_tool" ] || { echo "missing $bench_tool" >&2; exit 2; }
  done
}

# bench_scratch <name> [base]: makes a new directory <base>/<name>-XXXXXX
# (base: $TMPDIR, else /tmp), sets $work to it and removes it on exit.
bench_scratch() {
  work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# bench_big_system <mkbigsystem>: writes the largest legal IMAIL system
# into $work/imail.
bench_big_system() {
  mkdir "$work/imail"
  "$1" "$work/imail"
}

now_ns() { date +%s%N; }

# median: the median of the numbers on standard input, one a line.
median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# time_one <command>...: runs the command without input or output and
# prints the microseconds it took.
time_one() {
  start=$(now_ns)
  "$@" >/dev/null 2>&1 </dev/null
  end=$(now_ns)
  echo $(( (end - start) / 1000 ))
}

# bench_turns <runs> <function> <name>...: empties $work/<name>.times for
# each name, then calls the function <runs> times with the number of the
# turn (from 0).
bench_turns() {
  bench_runs=$1 bench_each=$2
  shift 2
  for bench_name in "$@"; do : >"$work/$bench_name.times"; done
  bench_turn=0
  while [ "$bench_turn" -lt "$bench_runs" ]; do
    "$bench_each" "$bench_turn"
    bench_turn=$((bench_turn + 1))
  done
}
