#!/bin/sh
# Runs vornel on the sample system under address space limits from too
# small to start at all up to enough, and checks that running out of
# memory always ends with "not enough memory!!" and exit code 4 (or, below
# what the system needs to start the program, with the loader's or the
# shell's failure, 126 or 127) - never an abort.
#
#   out_of_memory_test.sh <build-dir> <source-dir> <sanitized ON|OFF>
set -eu
build=$(cd "$1" && pwd) src=$2 sanitized=$3
if [ "$sanitized" = ON ]; then
  echo "skipped: the sanitizers need more address space than the limits"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-oom-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tools/mkimail" "$src/sample/system.txt" "$work/imail" >/dev/null

fours=0
limit=1500
while [ "$limit" -le 8000 ]; do
  rc=0
  (ulimit -v "$limit"; cd "$work" && IMAIL="$work/imail" \
    "$build/vornel" -tw -sdm </dev/null >"$work/out" 2>&1) || rc=$?
  case $rc in
    0) ;;
    4) grep -q 'not enough memory!!' "$work/out" || {
         echo "limit $limit KB: exit 4 without the message:"; cat "$work/out"
         exit 1; }
       fours=$((fours + 1)) ;;
    126|127) grep -q -E 'error while loading shared libraries|Cannot allocate memory' "$work/out" || {
           echo "limit $limit KB: exit 127:"; cat "$work/out"; exit 1; } ;;
    *) echo "limit $limit KB: exit $rc:"; cat "$work/out"; exit 1 ;;
  esac
  limit=$((limit + 100))
done
[ "$fours" -gt 0 ] || { echo "no limit ran out of memory"; exit 1; }
echo "$fours limits ran out of memory, each with exit 4 and its message"
