#!/usr/bin/env bash
# Runs tree_test.py against the converter under its own X server, session bus and
# accessibility bus, as a desktop with a screen reader runs it. Exits 77 (skipped) only when
# the accessibility bus cannot be started here.
# Usage: run_accessibility.sh ARVELLE TEST_SCRIPT
set -euo pipefail
arvelle=$1
script=$2
skip() {
    echo "SKIP: $*"
    exit 77
}
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi-bus-launcher is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

# Waits up to a minute for a command to succeed: a busy machine can be slow to start a server,
# and a bus given up on too early would skip the test instead of running it.
within_a_minute() {
    local end=$((SECONDS + 60))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

scratch=$(mktemp -d)
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
within_a_minute test -s "$scratch/display" ||
    { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
display=$(head -n1 "$scratch/display")
export DISPLAY=":$display"
export A11Y_SCRATCH=$scratch ARVELLE=$arvelle
export -f within_a_minute

# shellcheck disable=SC2016 # expanded by the inner shell
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$A11Y_SCRATCH/bus.log" 2>&1 &
    bus_answers() {
        dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1
    }
    within_a_minute bus_answers ||
        { cat "$A11Y_SCRATCH/bus.log"; echo "SKIP: the accessibility bus did not start"; exit 77; }
    /usr/libexec/at-spi2-registryd >"$A11Y_SCRATCH/registry.log" 2>&1 &
    exec /usr/bin/python3 -B -W ignore::DeprecationWarning "$0"
' "$script"
