#!/bin/sh
# systemd-analyze verify over the measurement units, with the service pointing at the built
# kestrin-cli (verify checks that the program exists). Any complaint fails: an unknown key is
# only a warning to systemd, but it is a unit that does not do what it says.
# Usage: test-units.sh <systemd-analyze> <folder of the units> <kestrin-cli>
set -eu
analyze=$1
units=$2
cli=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=kestrin-cli |ExecStart=$cli |" "$units/kestrin-measure.service" >"$work/kestrin-measure.service"
grep -q "^ExecStart=$cli " "$work/kestrin-measure.service" || { echo "FAILED: no ExecStart=kestrin-cli line"; exit 1; }
cp "$units/kestrin-measure.timer" "$work/"
# A user manager of the test's own: verify needs a runtime folder, never the real user's.
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
status=0
"$analyze" --user --man=no verify "$work/kestrin-measure.service" "$work/kestrin-measure.timer" \
  >"$work/out.txt" 2>&1 || status=$?
cat "$work/out.txt"
[ "$status" -eq 0 ] || { echo "FAILED: systemd-analyze verify (exit $status)"; exit 1; }
[ ! -s "$work/out.txt" ] || { echo "FAILED: systemd-analyze verify complained"; exit 1; }
echo "systemd-analyze verify: ok"
