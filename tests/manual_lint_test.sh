#!/bin/sh
# The manual page as Debian's mandoc reads it: no message of any level,
# style included (an example left open, a date it cannot read, a macro
# out of place). Skipped (exit 77) without mandoc.
#   manual_lint_test.sh <source dir>
page="$1/docs/vornel.1"
if ! command -v mandoc >/dev/null 2>&1; then
  echo "manual page lint: mandoc not found (Debian: mandoc), skipped"
  exit 77
fi
out=$(mandoc -T lint -W style "$page" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "manual page lint: FAILED (mandoc exit $rc)" >&2
  exit 1
fi
echo "manual page lint: ok"
