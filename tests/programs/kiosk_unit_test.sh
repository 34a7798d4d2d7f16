#!/usr/bin/env bash
# The kiosk unit as an install leaves it, under a prefix of its own: its
# ExecStart names the installed nixo, quoted, systemd-analyze verify finds
# nothing to say of it, for a virtual console and a serial line, and its
# sandbox scores an exposure of at most 2.0 in systemd-analyze security.
# verify ends with status 0 even on lines it ignores, so any word from it
# fails.
#
# Usage: kiosk_unit_test.sh BUILD_DIR. Exits with 77 when systemd-analyze
# is missing.
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing: skipped"
  exit 77
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/nixo-unit-XXXXXX")
trap 'rm -rf "$root"' EXIT
# A blank and a "%" (a specifier in a unit) in the prefix must stay plain
# parts of the path.
prefix="$root/a 100% prefix/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
units="$prefix/lib/systemd/system"

status=0
exec_start=$(grep '^ExecStart=' "$units/nixo@.service")
if [ "$exec_start" != "ExecStart=\"${prefix//%/%%}/bin/nixo\"" ]; then
  echo "FAILED: $exec_start, not the installed $prefix/bin/nixo"
  status=1
fi
# The manual page named in Documentation= is looked up too, where man is.
man=yes
command -v man >/dev/null || man=no
for instance in tty2 ttyS0; do
  said=$(MANPATH="$prefix/share/man" systemd-analyze verify --man="$man" \
           "$units/nixo@$instance.service" 2>&1) ||
    status=1
  if [ -n "$said" ]; then
    echo "FAILED: nixo@$instance.service: $said"
    status=1
  fi
done
# The score is read from the unit file alone (--offline), as systemd would
# run it; --threshold counts in tenths.
if systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
  for instance in tty2 ttyS0; do
    if ! said=$(systemd-analyze security --offline=yes --threshold=20 \
                  "$units/nixo@$instance.service" 2>&1); then
      echo "FAILED: nixo@$instance.service is exposed more than 2.0:"
      grep -E '^(✗|→)' <<<"$said" || echo "$said"
      status=1
    else
      grep '^→' <<<"$said" || true
    fi
  done
else
  echo "systemd-analyze cannot score a unit file offline: the sandbox is not scored"
fi
[ $status -eq 0 ] && echo ok
exit $status
