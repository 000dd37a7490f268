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

# Debian's package checker: no errors and no warnings (informational tags
# are shown, not counted). No tag is overridden.
if command -v lintian >/dev/null; then
  lintian_rc=0
  lintian --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>&1 || lintian_rc=$?
  grep -v 'running with root privileges' "$tmp/lintian.txt" || true
  [ "$lintian_rc" -eq 0 ] || fail "lintian found errors or warnings"
else
  echo "package test: lintian not installed (Debian package lintian), check skipped"
fi

dpkg -x "$deb" "$tmp/root"
doc=$tmp/root/usr/share/doc/vornel
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$doc/copyright" || fail "no machine-readable copyright file"
zcat "$doc/changelog.gz" | head -n 1 | grep -q '^vornel (1.70b) ' ||
  fail "no changelog of this version"
bin=$tmp/root/usr/bin/vornel
[ -x "$bin" ] || fail "no /usr/bin/vornel in the package"
man=$tmp/root/usr/share/man/man1/vornel.1.gz
[ -f "$man" ] || fail "no manual page in the package"
for doc in report-format.md report.schema.json history.md README.md; do
  [ -f "$tmp/root/usr/share/doc/vornel/$doc" ] || fail "no $doc in the package"
done
# Every document and installed file that the manual page names is there:
# the paths it gives, and the file names under /usr/share/doc/vornel.
man_text=$(zcat "$man" | sed 's/\\-/-/g')
for path in $(grep -oE '(/usr/share|/lib/systemd)/[A-Za-z0-9@._/-]*[A-Za-z0-9@._-]' <<<"$man_text" | sort -u); do
  [ -e "$tmp/root$path" ] || fail "the manual page names $path, which the package lacks"
done
for name in $(grep -oE '[A-Za-z0-9_][A-Za-z0-9_.-]*\.(md|json|toml)\b' <<<"$man_text" | sort -u); do
  [ -n "$(find "$tmp/root/usr/share/doc/vornel" -name "$name")" ] ||
    fail "the manual page names $name, which /usr/share/doc/vornel lacks"
done
warnings=$(zcat "$man" | groff -ww -z -man 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"

[ "$("$bin" --version)" = "vornel v.1.70b" ] || fail "--version"

# The sample system as the package ships it, tried as the README says.
examples=$tmp/root/usr/share/doc/vornel/examples
for f in imail.cf imail.ar imail.gr vornel.toml; do
  [ -f "$examples/$f" ] || fail "no examples/$f in the package"
done
readme_sample=$(awk '$0 == "<!-- package test: sample -->" { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```/ { exit }
  found == 2 { print }' "$src/README.md" |
  sed -e "s|/usr/share/doc/vornel|$tmp/root/usr/share/doc/vornel|g" -e "s|~/|$tmp/home/|g")
[ -n "$readme_sample" ] || fail "no sample block in README.md"
mkdir -p "$tmp/home"
(cd "$tmp" && PATH="$tmp/root/usr/bin:$PATH" setsid -w bash -euo pipefail \
  -c "$readme_sample" >"$tmp/sample.out" 2>"$tmp/console.txt" </dev/null) ||
  fail "the README's sample lines failed: $(cat "$tmp/console.txt")"
grep -q 'Echomail Flow Report for this week' "$tmp/sample.out" ||
  fail "the README's sample lines showed no report: $(cat "$tmp/sample.out")"
grep -qF '  1 J WINDOWS ' "$tmp/sample.out" || fail "no WINDOWS line in the sample's report"
grep -q 'Echomail Flow Report for this week' "$tmp/home/vornel-sample/areastat.lst" ||
  fail "no areastat.lst in the copy of the sample"
[ -f "$tmp/home/vornel-sample/c/IMAIL/NETMAIL/2.msg" ] ||
  fail "no netmail from the copy of the sample: $(find "$tmp/home")"
# The example configuration is TOML and has the keys the README names.
python3 - "$examples/vornel.toml" <<'EOF' || fail "examples/vornel.toml"
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    c = tomllib.load(f)
assert isinstance(c["imail"], str) and isinstance(c["db"], str), c
assert isinstance(c["wait"], int) and isinstance(c["drives"]["C"], str), c
up = c["uplink"][0]
assert {"address", "areafix", "password"} <= set(up), up
assert up["password"] == "CHANGE-ME", "not the placeholder password"
job = c["job"]["weekly"]
assert all(isinstance(a, str) for a in job["args"]) and job["quiet"] is True, job
EOF
cp -r "$examples" "$tmp/sample"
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

# Console text by the locale: the separator line in UTF-8, or as "-" when
# the locale cannot show it; plain LF line ends without a terminal.
sep_utf8=$(printf '\342\224\200%.0s' $(seq 76))
sep_ascii=$(printf -- '-%.0s' $(seq 76))
for loc in C.UTF-8:"$sep_utf8" C:"$sep_ascii" POSIX:"$sep_ascii"; do
  (cd "$tmp" && IMAIL="$tmp/sample" LC_ALL=${loc%%:*} setsid -w "$bin" -tw \
    2>"$tmp/console.txt" </dev/null) || fail "run under LC_ALL=${loc%%:*}"
  head -n 1 "$tmp/console.txt" | grep -qxF -e "${loc#*:}" ||
    fail "separator under LC_ALL=${loc%%:*}: $(head -n 1 "$tmp/console.txt" | od -c | head -n 3)"
  if LC_ALL=C grep -q "$(printf '\r')" "$tmp/console.txt"; then
    fail "CR in the console text without a terminal"
  fi
done

# A UTF-8 report with LF line ends, posted as CP437 netmail that a Linux
# tosser picks up (2.msg, lower case), with the CHRS kludge.
mkdir -p "$tmp/dos/IMAIL/NETMAIL" "$tmp/dos/IMAIL/OUTBOUND"
(cd "$tmp" && IMAIL="$tmp/sample" VORNEL_DRIVE_C="$tmp/dos" setsid -w "$bin" \
  --charset=utf-8 --chrs -tw -net -futf8.lst 2>"$tmp/console.txt" </dev/null) ||
  fail "--charset=utf-8 --chrs -net: $(cat "$tmp/console.txt")"
iconv -f UTF-8 -t UTF-8 "$tmp/utf8.lst" >/dev/null || fail "utf8.lst is not UTF-8"
LC_ALL=C grep -q "$(printf '\r')" "$tmp/utf8.lst" && fail "CR in utf8.lst"
grep -qF -e "$sep_utf8" "$tmp/utf8.lst" || fail "no UTF-8 separator in utf8.lst"
msg=$tmp/dos/IMAIL/NETMAIL/2.msg
[ -f "$msg" ] || fail "no 2.msg: $(ls "$tmp/dos/IMAIL/NETMAIL")"
LC_ALL=C grep -qF -e "$(printf '\001PID: vornel v.1.70b\r\001CHRS: CP437 2\r')" "$msg" ||
  fail "no CHRS kludge after the PID line in 2.msg"
LC_ALL=C grep -qF -e "$(printf '\304%.0s' $(seq 76))" "$msg" ||
  fail "no CP437 separator in 2.msg"

# A file that another program holds with flock or lockf is refused.
imail_ar=$tmp/sample/imail.ar
hold() {  # flock option, then the run's arguments
  local kind=$1
  shift
  flock "$kind" "$imail_ar" sh -c '"$@"' holder "$@"
}
lockf_hold() {  # the run's arguments, with a lockf(3) lock on imail.ar
  python3 -c 'import fcntl, subprocess, sys
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
sys.exit(subprocess.call(sys.argv[2:]))' "$imail_ar" "$@"
}
check_refused() {  # what holds it, then the command
  local what=$1 rc=0
  shift
  (cd "$tmp" && IMAIL="$tmp/sample" "$@" 2>"$tmp/console.txt" </dev/null) || rc=$?
  [ "$rc" -eq 3 ] || fail "$what: exit code $rc, not 3"
  grep -qF "$imail_ar: Resource temporarily unavailable" "$tmp/console.txt" ||
    fail "$what: no error report: $(cat "$tmp/console.txt")"
}
before=$(md5sum <"$imail_ar")
check_refused "flock -x, report" hold -x setsid -w "$bin" -tw
check_refused "flock -s, reset" hold -s setsid -w "$bin" -resetall
if command -v python3 >/dev/null; then
  check_refused "lockf, reset" lockf_hold setsid -w "$bin" -resetall
fi
[ "$(md5sum <"$imail_ar")" = "$before" ] || fail "a refused reset changed imail.ar"
(cd "$tmp" && IMAIL="$tmp/sample" hold -s setsid -w "$bin" -tw 2>/dev/null </dev/null) ||
  fail "a report while flock -s holds imail.ar"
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
# The systemd units and the bash completion of the package.
for t in units_test.sh completion_test.sh; do
  rc=0
  "$src/tests/$t" "$tmp/root" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || fail "$t failed"
done
# The command-line behaviours, from the installed binary.
"$src/tests/cli_test.sh" "$bin" "$build/tools/mkimail" "$src/sample/system.txt" ||
  fail "the installed binary fails the command-line test"
echo "package test: ok ($(basename "$deb"))"
