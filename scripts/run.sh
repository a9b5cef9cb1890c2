#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the converter with the given files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "${KESTROVA_BUILD_DIR:-$root/build}/program/arvelle" "$@"
