#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KESTROVA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROVA_BUILD_DIR:-$root/build}"
# Paths under the checkout count as relative for the compiler cache, and the working folder is
# left out of its key, so a fresh clone elsewhere (as CI makes) finds what an earlier build
# compiled. (Debug information of an object from the cache may then name the other folder.)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DKESTROVA_WERROR=ON); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "$@" >/dev/null
ninja -C "$build"
