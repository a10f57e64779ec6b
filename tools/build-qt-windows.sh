#!/usr/bin/env bash
# Builds Qt for 64-bit Windows with MinGW-w64 (posix threads) from Debian's source package of the
# very Qt version the Linux build links, once per machine, and prints the folder it is installed
# in (the only line on standard output; progress goes to standard error).
#
#   tools/build-qt-windows.sh
#
# Debian builds no Qt for MinGW. The source comes through apt (tools/windows-deps.sh), which
# checks it against the archive's signatures. The host's own Qt supplies moc, rcc and uic
# (QT_HOST_PATH), so only the libraries and plugins are cross-built: Core, Concurrent, Gui,
# Widgets, OpenGL and OpenGLWidgets, the Windows platform plugin, the Windows and Fusion styles
# and the ICO image plugin, on desktop OpenGL, with Qt's own zlib, PNG, FreeType, HarfBuzz and
# PCRE2. Everything else is off to keep the build short.
#
# The result is kept in KOLVANE_QT_CACHE (default ~/.cache/kolvane/qt-windows, or under
# XDG_CACHE_HOME), in a folder named after the Qt version and a hash of the options and the
# compiler, so that a change to either builds a fresh one beside the old. Remove old folders by
# hand. A build takes about half an hour on two cores and is run at a low priority (nice).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows-deps.sh

jobs=${KOLVANE_QT_JOBS:-2}
cache=${KOLVANE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kolvane/qt-windows}
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
toolchain=$PWD/cmake/mingw-w64.cmake

options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_WITH_PCH=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  # Debian's Qt tools: QT_HOST_PATH is where Qt6HostInfo lives, which Debian keeps in the
  # multiarch folder.
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DINPUT_opengl=desktop -DFEATURE_opengl_dynamic=OFF
  # Modules and libraries the programs never use.
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
  -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_sql_sqlite=OFF
  # Qt's own copies: there are no MinGW ones to link against.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  # Debian's source leaves out the Wintab headers (not free), which tablet events need.
  -DFEATURE_tabletevent=OFF
  # The DirectWrite 3 font database is built into Gui only along with Direct2D, but the platform
  # plugin links it whenever DirectWrite 3 is there: without Direct2D the plugin would not link.
  # The programs draw text with the default GDI font database anyway.
  -DFEATURE_directwrite3=OFF
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
key=$(printf '%s\n' "${options[@]}" "$compiler" "$(cat "$toolchain")" | sha256sum | cut -c1-12)
prefix=$cache/qt-$qt_version-$key
mkdir -p "$cache"
# One build at a time: a second run waits for the first and takes its result.
exec 9> "$cache/build-$key.lock"
if ! flock -n 9; then
  echo "Qt $qt_version for Windows: another run is building it; waiting" >&2
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  echo "Qt $qt_version for Windows: already built in $prefix" >&2
  echo "$prefix"
  exit 0
fi

echo "Qt $qt_version for Windows: not in the cache, building it into $prefix" >&2
echo "(about half an hour on two free cores; the log is in $cache/build-$key.log)" >&2
work=$cache/work-$key
rm -rf "$work" "$prefix"
log=$cache/build-$key.log
: > "$log"

# wall and processor seconds of one step, appended to the times file
timed() {
  local name=$1
  shift
  local start=$SECONDS
  local before after
  before=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  "$@" >> "$log" 2>&1 || { echo "Qt for Windows: $name failed; the end of $log:" >&2; tail -30 "$log" >&2; exit 1; }
  after=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  local cpu=$(( (after - before) / $(getconf CLK_TCK) ))
  echo "$name: $((SECONDS - start)) s wall, $cpu s processor" | tee -a "$work/times" >&2
}

mkdir -p "$work"
timed "fetch" fetch_debian_source "$work/apt" qt6-base "$qt_version"
src=$(find "$work/apt/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
timed "configure" nice -n 10 cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}"
timed "build" nice -n 10 cmake --build "$work/build" --parallel "$jobs"
timed "install" cmake --install "$work/build"
cp "$work/times" "$prefix/build-times"
echo "installed: $(du -sh "$prefix" | cut -f1)" | tee -a "$prefix/build-times" >&2
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
