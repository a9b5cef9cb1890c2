#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build, checked by the tools the
# distribution checks packages with, unpacked into a scratch root, and run from there: the
# batch converter on a real file, the converter with its movie from the installed program
# folder, started through its menu entry; then installed into and removed from a scratch dpkg
# database, which must leave nothing behind.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

deb=$(KESTROVA_BUILD_DIR="$build" bash "$source_dir/scripts/package.sh" --no-build)
[ -f "$deb" ] || fail "no package at '$deb'"
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "kestrova-converter_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "unexpected package name $(basename "$deb")"
# The window shows itself natively on X11 and on Wayland: both platform plugins come with it.
depends=$(dpkg-deb -f "$deb" Depends)
for plugin in qt6-qpa-plugins qt6-wayland; do
    [[ ", $depends," == *", $plugin,"* ]] || fail "the package does not depend on $plugin"
done

# The distribution's checks: no lintian error, a valid launcher and valid metadata.
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || {
    cat "$scratch/lintian.log" >&2
    fail "lintian reports errors"
}
root=$scratch/root
dpkg -x "$deb" "$root"
share=$root/usr/share
desktop-file-validate "$share/applications/io.kestrova.Converter.desktop" ||
    fail "the launcher is not a valid desktop entry"
appstreamcli validate --no-net "$share/metainfo/io.kestrova.Converter.metainfo.xml" >"$scratch/as.log" 2>&1 || {
    cat "$scratch/as.log" >&2
    fail "the metadata does not validate"
}
grep -q "<release version=\"$version\"" "$share/metainfo/io.kestrova.Converter.metainfo.xml" ||
    fail "the metadata names another release than $version"
for size in 16 22 24 32 48 64 128 256 512; do
    [ -s "$share/icons/hicolor/${size}x${size}/apps/io.kestrova.Converter.png" ] || fail "no $size px icon"
done
[ -s "$share/icons/hicolor/scalable/apps/io.kestrova.Converter.svg" ] || fail "no scalable icon"
find "$root/usr/bin" -name 'install*' | grep -q . && fail "the installer is on the PATH"

# The installed programs, in an environment of their own.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_DATA_DIRS=$share:/usr/share XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
unset KESTROVA_REGISTRY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PATH=$root/usr/bin:$PATH
[ "$(arvelle-batch --version)" = "arvelle-batch (Kestrova Converter) $version" ] ||
    fail "arvelle-batch --version says '$(arvelle-batch --version)'"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 -ar 44100 "$scratch/tone.wav"
mkdir -p "$scratch/out"
(cd / && arvelle-batch -q --rate 44100 -o "$scratch/out" "$scratch/tone.wav") ||
    fail "the installed arvelle-batch could not convert"
[ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/out/tone.mp3")" = mp3 ] ||
    fail "the installed arvelle-batch wrote no MP3"
# MPEG program streams go through the FFmpeg reader, a module beside the programs.
[ -f "$root/usr/lib/kestrova/libkestrova_ffmpeg.so" ] || fail "the FFmpeg reader module is missing"
ffmpeg -v error -i "$scratch/tone.wav" -c:a mp2 -f mpeg "$scratch/video.mpg"
(cd / && arvelle-batch -q -o "$scratch/out" "$scratch/video.mpg") ||
    fail "the installed arvelle-batch could not read an MPEG program stream"
[ -s "$scratch/out/video.wav" ] || fail "the installed arvelle-batch wrote no WAV from the MPEG stream"

# The manual pages render without a warning and name every option the program offers; the
# bash completion offers them too.
for page in arvelle arvelle-batch; do
    MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" >"$scratch/$page.txt" 2>"$scratch/man.log"
    [ ! -s "$scratch/man.log" ] || { cat "$scratch/man.log" >&2; fail "man $page warns"; }
done
options=$(arvelle-batch --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
completion=$share/bash-completion/completions/arvelle-batch
for option in $options; do
    grep -qF -- "$option" "$scratch/arvelle-batch.txt" || fail "man arvelle-batch misses $option"
    grep -qF -- "$option" "$completion" || fail "the bash completion misses $option"
done
bash -c "source '$completion' && complete -p arvelle-batch" >/dev/null || fail "the bash completion does not load"

# The converter started from its menu entry, as a desktop starts it: it finds its movie in
# the installed program folder and keeps its settings in the user's configuration folder.
gio launch "$share/applications/io.kestrova.Converter.desktop" >"$scratch/launch.log" 2>&1 ||
    { cat "$scratch/launch.log" >&2; fail "the menu entry does not start"; }
lock=$XDG_RUNTIME_DIR/kestrova-arvelle.lock
for _ in $(seq 100); do [ -e "$lock" ] && break; sleep 0.1; done
[ -e "$lock" ] || fail "the converter started from the menu entry never showed its window"
pid=$(pgrep -f "^$root/usr/lib/kestrova/arvelle( |$)" | head -n1 || true)
[ -n "$pid" ] || pid=$(pgrep -n -x arvelle)
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the converter ended by itself"
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
[ -f "$XDG_CONFIG_HOME/kestrova/registry.db" ] || fail "no settings store in the configuration folder"
find "$root/usr/lib/kestrova" -newer "$deb" -print | grep -q . && fail "something was written beside the programs"

QML_IMPORT_TRACE=1 timeout 6 arvelle >"$scratch/arvelle.log" 2>&1 && fail "arvelle ended by itself"
grep -q "file://$root/usr/lib/kestrova/Kestrova/Pages/Mp3Page.qml" "$scratch/arvelle.log" ||
    { cat "$scratch/arvelle.log" >&2; fail "the installed movie was not loaded from the program folder"; }

# Installed into a dpkg database of its own, then removed: nothing of it stays.
admin=$scratch/dpkg
mkdir -p "$admin/info" "$admin/updates" "$scratch/target"
touch "$admin/status" "$admin/available"
dpkg_in=(dpkg --admindir="$admin" --instdir="$scratch/target" --force-depends --force-not-root
    --force-bad-path --log=/dev/null)
"${dpkg_in[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
[ -x "$scratch/target/usr/lib/kestrova/arvelle" ] || fail "dpkg installed no converter"
"${dpkg_in[@]}" --purge kestrova-converter >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not remove the package"; }
left=$(find "$scratch/target" -mindepth 1 ! -type d)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes"
