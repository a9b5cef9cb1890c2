#!/bin/sh
# Installs the installer's part of the build (component "installer": the program and its
# pictures) into a temporary prefix and checks where it lands: in the program folder, and
# nowhere on the PATH. Then runs the installed program on a temporary registry and data folder.
# Usage: install_layout.sh BUILD_DIR PROGRAM_DIR BIN_DIR (the last two relative to the prefix)
set -eu
build=$1
programdir=$2
bindir=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" --component installer >"$scratch/install.log" || {
    cat "$scratch/install.log"
    exit 1
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -x "$prefix/$programdir/install" ] || fail "no program $programdir/install"
for picture in install-guide.png icon.png; do
    [ -f "$prefix/$programdir/$picture" ] || fail "no $programdir/$picture"
done
if [ -d "$prefix/$bindir" ]; then
    found=$(find "$prefix/$bindir" -name 'install*' -print)
    [ -z "$found" ] || fail "on the PATH: $found"
fi

# The installed program runs without a display for -u and for command lines it ignores.
export KESTROVA_REGISTRY="$scratch/registry.db"
export XDG_DATA_HOME="$scratch/data"
export QT_QPA_PLATFORM=offscreen
for arguments in "-u" "/i" "-install" "-i -u"; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$prefix/$programdir/install" $arguments || fail "install $arguments ended with $?"
done
[ ! -e "$XDG_DATA_HOME/applications" ] || fail "a command line to ignore wrote menu files"
echo "install layout ok"
