#!/usr/bin/env bash
# clang-tidy with the committed .clang-tidy over every source of src/ and
# tools/, in parallel; exits non-zero on any finding.
#   tools/tidy.sh [build dir, default build-tidy] [jobs, default 8]
# The build directory is configured (not built) for its
# compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tidy}"
jobs="${2:-8}"
tidy_runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

start=$(date +%s)
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORNEL_TESTS=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
rc=0
"$tidy_runner" -clang-tidy-binary "$tidy" -p "$build" -j "$jobs" -quiet \
  "$PWD/(src|tools)/" >"$build/tidy.log" 2>&1 || rc=$?
grep -E '(warning|error): ' "$build/tidy.log" | sort -u || true
echo "clang-tidy: $(( $(date +%s) - start )) s, $(grep -c '^Error while processing' "$build/tidy.log" || true) files with findings"
exit "$rc"
