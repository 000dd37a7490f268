#!/usr/bin/env bash
# The systemd units of an installed tree: systemd-analyze verify finds
# nothing to say about them (offline, against the tree, whose /usr/bin/vornel
# and manual page it checks), each service is a oneshot batch job running
# what it should, each timer catches up on missed runs.
#   units_test.sh <root of the installed tree>
# Exit 77 when systemd-analyze is not installed.
set -euo pipefail
root=$1
units=$root/lib/systemd/system
if ! command -v systemd-analyze >/dev/null; then
  echo "units test: systemd-analyze is not installed (Debian package systemd), skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "units test: $*" >&2
  exit 1
}

# Unit file, key=value lines it must have.
has() {
  local file=$units/$1 line
  shift
  [ -f "$file" ] || fail "no $file"
  for line in "$@"; do
    grep -qxF -e "$line" "$file" || fail "$(basename "$file") has no line $line"
  done
}
has vornel-record.service Type=oneshot \
  'ExecStart=/usr/bin/vornel --quiet --record-only' \
  EnvironmentFile=-/etc/default/vornel StateDirectory=vornel
has vornel-job@.service Type=oneshot 'ExecStart=/usr/bin/vornel --job=%i' \
  EnvironmentFile=-/etc/default/vornel StateDirectory=vornel
for timer in vornel-record.timer vornel-job@.timer; do
  has "$timer" Persistent=true WantedBy=timers.target
done

# The tree with the system's own units beside ours, since verify follows
# the dependencies (sysinit.target, timers.target ...) into --root.
cp -a "$root" "$tmp/root"
cp -rn /lib/systemd/system/. "$tmp/root/lib/systemd/system/"
rc=0
MANPATH=$tmp/root/usr/share/man systemd-analyze verify --root="$tmp/root" \
  vornel-record.service vornel-record.timer \
  vornel-job@weekly.service vornel-job@weekly.timer >"$tmp/verify.txt" 2>&1 ||
  rc=$?
# Unknown keys and bad values are only told, so any word fails the test.
if [ "$rc" -ne 0 ] || [ -s "$tmp/verify.txt" ]; then
  cat "$tmp/verify.txt" >&2
  fail "systemd-analyze verify: exit code $rc"
fi
echo "units test: ok"
