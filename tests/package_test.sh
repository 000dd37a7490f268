#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs the
# installed binary on the sample system.
#   package_test.sh <build dir> <source dir> [sanitized]
set -euo pipefail
build=$1
src=$2
sanitized=${3:-OFF}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/*.deb)
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: vornel$' <<<"$info" || fail "no package name in: $info"
grep -q '^ Version: 1.70b$' <<<"$info" || fail "wrong version in: $info"
grep -q '^ Depends: libc6' <<<"$info" || fail "no dependencies in: $info"

dpkg -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin/vornel
[ -x "$bin" ] || fail "no /usr/bin/vornel in the package"
man=$tmp/root/usr/share/man/man1/vornel.1.gz
[ -f "$man" ] || fail "no manual page in the package"
for doc in report-format.md report.schema.json; do
  [ -f "$tmp/root/usr/share/doc/vornel/$doc" ] || fail "no $doc in the package"
done
warnings=$(zcat "$man" | groff -ww -z -man 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"

[ "$("$bin" --version)" = "vornel v.1.70b" ] || fail "--version"

"$build/tools/mkimail" "$src/sample/system.txt" "$tmp/sample"
(cd "$tmp" && IMAIL="$tmp/sample" setsid -w "$bin" -tw -sdm 2>"$tmp/console.txt" </dev/null) ||
  fail "the installed binary failed: $(cat "$tmp/console.txt")"
grep -q 'Echomail Flow Report for this week' "$tmp/areastat.lst" ||
  fail "no report written"
grep -q 'done!' "$tmp/console.txt" || fail "no done! on the console"
# The JSON report through a pipe, as the README shows it.
if command -v jq >/dev/null; then
  tag=$(cd "$tmp" && IMAIL="$tmp/sample" setsid -w "$bin" --format=json -f- -tw -sdm \
          2>/dev/null </dev/null | jq -r '.areas[0].tag') || fail "--format=json -f- | jq"
  [ "$tag" = WINDOWS ] || fail "jq '.areas[0].tag' gave '$tag'"
else
  echo "package test: jq not installed, JSON check skipped"
fi
# The C library stays dynamic, so the clock can be fixed from outside. (A
# sanitizer build refuses a preloaded library that comes before its own.)
if [ "$sanitized" = ON ]; then
  echo "package test: sanitizer build, clock check skipped"
elif command -v faketime >/dev/null; then
  (cd "$tmp" && IMAIL="$tmp/sample" faketime '2025-03-05 10:00:00' \
    setsid -w "$bin" -ffixed.lst 2>/dev/null </dev/null) || fail "run under faketime"
  grep -q 'Report Date: 05.Mar.2025' "$tmp/fixed.lst" ||
    fail "the clock was not fixed by faketime"
else
  echo "package test: faketime not installed, clock check skipped"
fi
# The command-line behaviours, from the installed binary.
"$src/tests/cli_test.sh" "$bin" "$build/tools/mkimail" "$src/sample/system.txt" ||
  fail "the installed binary fails the command-line test"
echo "package test: ok ($(basename "$deb"))"
