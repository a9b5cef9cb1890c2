#!/bin/sh
# Installs the installer's part of the build (component "installer": the program and its
# pictures) into a temporary prefix and checks where it lands: in the program folder, and
# nowhere on the PATH. Then runs the installed program on a temporary registry and data folder.
# Then installs the converter's part (the default component) and checks that its movie, the root
# with every part it imports, lies in the program folder and loads from there.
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

cmake --install "$build" --prefix "$prefix" --component Unspecified >"$scratch/install.log" || {
    cat "$scratch/install.log"
    exit 1
}
# The window's icon, which the converter draws at every size.
[ -f "$prefix/$programdir/icon.svg" ] || fail "no $programdir/icon.svg"
# The build assembles the movie in movie/staged: every file of it is installed as it is.
movie=$build/movie/staged
[ -f "$movie/mp3towav.swf" ] || fail "no assembled movie in $movie"
(cd "$movie" && find . -type f) >"$scratch/movie.list"
while read -r file; do
    cmp -s "$movie/$file" "$prefix/$programdir/$file" || fail "movie file $programdir/$file not installed as built"
done <"$scratch/movie.list"

# The installed converter, offscreen until the timeout ends it: the engine's import trace shows
# the parts resolved from the installed program folder, and nothing in the movie fails.
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
QT_QUICK_BACKEND=software QML_IMPORT_TRACE=1 timeout 10 "$prefix/$programdir/arvelle" \
    >"$scratch/arvelle.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$scratch/arvelle.log"; fail "arvelle ended with $status before the timeout"; }
if grep -E '^movie:|\.(qml|swf):[0-9]+' "$scratch/arvelle.log" | grep -v '^qt\.qml\.import:' >&2; then
    fail "the installed movie reports errors"
fi
for part in Kestrova/Controls/Theme.qml Kestrova/Pages/Mp3Page.qml; do
    grep -q "file://$prefix/$programdir/$part" "$scratch/arvelle.log" ||
        fail "the installed movie did not load $programdir/$part"
done
echo "install layout ok"
