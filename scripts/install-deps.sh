#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking need.
# Idempotent: when everything is present it does nothing and prints nothing.
# --fuzz adds what fuzzing needs (fuzz/run): clang and libFuzzer.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache clang-format
  # Qt 6: widgets, QML engine, Quick and the QML modules the movie imports
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
  qml6-module-qtqml-models
  # the movie's modules checked at build time: qmlcachegen and qmllint, and the description of
  # QtQml's types (the Qt namespace) that qmllint reads
  qt6-declarative-dev-tools qml6-module-qtqml
  # the window asks the X server whether a compositing manager runs
  libxcb1-dev
  # codecs
  libmpg123-dev libsndfile1-dev libmp3lame-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libebur128-dev
  # tags
  libtag1-dev
  # settings store, command lines
  libsqlite3-dev libcli11-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg lame mpg123 loudgain xvfb xauth xdotool desktop-file-utils libglib2.0-bin time valgrind
  zsh fish
  # the desktop's opener, which hands the manual to the browser
  xdg-utils
  # the window natively on Wayland (weston) and on X11 under a compositing manager
  weston qt6-wayland xcompmgr x11-utils
  # the accessibility tree as a screen reader reads it
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # a notification service, for the notifications a long run sends
  dunst
  # the Debian package: building it and the distribution's checks of it
  dpkg-dev lintian appstream man-db
  # a serif face metric-compatible with the one the usage guide names
  fonts-liberation
  # the CHM compiler (chmcmd) for the compiled manual
  fp-utils
)
fuzz_packages=(clang-14 libclang-rt-14-dev libfuzzer-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=("${fuzz_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
