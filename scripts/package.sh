#!/usr/bin/env bash
# Builds the converter's Debian package from the build in build/ (or $KESTROVA_BUILD_DIR):
# <build>/kestrova-converter_<version>_<arch>.deb. The programs and their data go to
# /usr/lib/kestrova/, with links /usr/bin/arvelle and /usr/bin/arvelle-batch; the launcher,
# icons, metadata, manual pages and shell completions to /usr/share. The run-time dependencies
# are computed from the shared libraries the programs link, plus the QML modules the movie
# imports. --no-build packages the build as it is (the tests use that).
set -euo pipefail
umask 022
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROVA_BUILD_DIR:-$root/build}"
if [ "${1:-}" != "--no-build" ]; then
    bash "$root/scripts/install-deps.sh"
    bash "$root/scripts/build.sh"
fi

name=kestrova-converter
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
[ -n "$version" ] || { echo "package.sh: no configured build in $build" >&2; exit 1; }
output="$build/${name}_${version}_${arch}.deb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/root"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >"$work/install.log" || {
    cat "$work/install.log" >&2
    exit 1
}

# The documents every package carries: copyright, and the changelog (compressed, dated by the
# last commit where there is one, so that the same sources give the same package).
doc="$stage/usr/share/doc/$name"
mkdir -p "$doc"
cp "$root/packaging/copyright" "$doc/copyright"
date="$(git -C "$root" log -1 --format=%cD 2>/dev/null || date -R)"
cat >"$work/changelog" <<CHANGES
$name ($version) unstable; urgency=medium

  * Release $version.

 -- Kestrova <packages@kestrova.io>  $date
CHANGES
gzip -9n <"$work/changelog" >"$doc/changelog.gz"

# Run-time dependencies: the packages of the shared libraries the programs link, then the QML
# modules the movie imports and the platform plugins the window shows itself with (X11's and,
# to run natively on a Wayland desktop, Wayland's).
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/shlibs/debian/control"
# Every program and the FFmpeg reader module are stripped as Debian strips them (the debugging
# information stays in the build).
elves=()
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
        elves+=(-e "$file")
    fi
done < <(find "$stage/usr/lib/kestrova" -type f \( -perm -u+x -o -name '*.so' \) -print0)
shlibs="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log")" || {
    cat "$work/shlibdeps.log" >&2
    exit 1
}
depends="${shlibs#shlibs:Depends=}"
depends+=", qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-controls"
depends+=", qml6-module-qtquick-templates, qml6-module-qtquick-layouts"
depends+=", qml6-module-qtqml-workerscript, qml6-module-qtqml-models, qt6-qpa-plugins"
depends+=", qt6-wayland"

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: Kestrova <packages@kestrova.io>
Installed-Size: $size
Depends: $depends
Section: sound
Priority: optional
Homepage: https://kestrova.io/
Description: convert WAV files to MP3 and MPEG audio to WAV
 Kestrova Converter turns WAV files into MP3 files and MPEG audio (MP3, MP2,
 MP1 and the audio of MPEG video files) into WAV files, with real encoders and
 decoders and outputs of exactly the input's length.
 .
 The window (arvelle) takes files from its open dialog, by drag and drop or
 from the file manager's "Convert to ...." action, offers MP3 presets or custom
 settings and WAV options, and shows the progress of each file and of the
 whole list. arvelle-batch converts from a terminal or a script, several files
 at a time, with no display.
CONTROL
find "$stage" -type d -exec chmod 0755 {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$output" >/dev/null
echo "$output"
