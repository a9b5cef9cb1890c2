#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: once as built for use, then
# again built with AddressSanitizer and UndefinedBehaviorSanitizer, leak detection on.
# KESTROVA_SANITIZE_TESTS=0 leaves out the second run (for a quick look; CI always runs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${KESTROVA_BUILD_DIR:-$root/build}"
sanitized="${KESTROVA_SANITIZE_BUILD_DIR:-$build-sanitize}"

# Nothing a test starts may reach the user's own settings store or desktop files.
sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_RUNTIME_DIR="$sandbox/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

# Runs the whole suite of one build, with a settings store of its own.
run_suite() {
    KESTROVA_REGISTRY="$sandbox/registry-$(basename "$1").db" \
        ctest --test-dir "$1" --output-on-failure -j "$(nproc)"
}

bash "$root/scripts/build.sh"
run_suite "$build"

if [ "${KESTROVA_SANITIZE_TESTS:-1}" != 0 ]; then
    KESTROVA_BUILD_DIR="$sanitized" bash "$root/scripts/build.sh" \
        -DKESTROVA_SANITIZE=ON -DKESTROVA_BUILD_BENCH=OFF
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/leaks.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    run_suite "$sanitized"
fi
