#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${KESTROVA_BUILD_DIR:-$root/build}"

# Nothing a test starts may reach the user's own settings store or desktop files.
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
export KESTROVA_REGISTRY="$sandbox/registry.db"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_RUNTIME_DIR="$sandbox/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
