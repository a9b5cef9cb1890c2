#!/usr/bin/env bash
# Runs a test program on a desktop of its own: an X server and a session bus that starts no
# service on demand (the program's tests start the notification service themselves).
# Usage: run_desktop.sh PROGRAM [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skip() {
    echo "SKIP: $*"
    exit 77
}
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"

scratch=$(mktemp -d)
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
end=$((SECONDS + 60))
until test -s "$scratch/display"; do
    ((SECONDS < end)) || { cat "$scratch/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$scratch/display")"
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
dbus-run-session --config-file="$here/session.conf" -- "$@"
