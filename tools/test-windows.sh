#!/usr/bin/env bash
# Cross-builds the reader (src/rw), the platform layer, the window's Qt-free logic (src/core),
# kolvane-cli and Explorer's thumbnail handler (src/winshell, drawing through a stand-in helper
# here) for 64-bit Windows with MinGW-w64, runs their unit tests under Wine, then runs
# kolvane-cli.exe under Wine and the Linux kolvane-cli on the same caches with the same
# arguments and fails on any difference in the lines printed, the exit statuses or the files
# written.
#
#   tools/test-windows.sh [LINUX_BUILD]
#
# LINUX_BUILD: a Linux build folder configured with KOLVANE_BENCH=ON (the cache generator lives
# in bench/) to compare against; without it a small Release build without the window is made in
# build/windows/linux. GoogleTest and libdeflate come from Debian's source packages, built once
# with the same compiler into build/windows (tools/windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
started=$SECONDS

build=$PWD/build/windows
toolchain=$PWD/cmake/mingw-w64.cmake
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

source tools/windows-deps.sh
gtest=$(windows_googletest "$build" "$toolchain" "${launcher[@]}")
deflate=$(windows_libdeflate "$build")

# No window (Debian has no Qt for MinGW): the reader, the core, the glTF writer and the CLI.
cmake -S . -B "$build/kolvane" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKOLVANE_GUI=OFF -DKOLVANE_GLTF=ON -DKOLVANE_WERROR=ON -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DKOLVANE_LIBDEFLATE_DIR="$deflate" "${launcher[@]}"
tests=(rw_tests core_tests cli_tests winshell_tests)
cmake --build "$build/kolvane" --target "${tests[@]}" kolvane-cli

# The Linux side: the CLI, the demo cache and the cache generator.
linux=${1:-$build/linux}
[ $# -gt 0 ] || linux_build_for_windows "$linux" "${launcher[@]}"
linux=$(cd "$linux" && pwd)
cmake --build "$linux" --target kolvane-cli demo_cache make_scale_cache

# Headless: console programs need no display, and none is offered. The prefix lives in the build
# folder and is made once; Mono and Gecko, which only .NET and HTML programs need, are not asked for.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init
# A test program that ends without its summary line ended before its tests did, and its lines
# went with it (its output to a file is buffered): seen once, winshell_tests in a fresh prefix
# under CI with no line out, and not again in fourteen runs. Its status is printed and it runs
# once more; a test that fails, fails the script at once.
run_tests() {
  local status=0
  "$wine" "$build/kolvane/bin/$1.exe" --gtest_brief=1 > "$build/$1.out" 2>&1 || status=$?
  cat "$build/$1.out"
  return $status
}
for t in "${tests[@]}"; do
  echo "== $t.exe under Wine"
  status=0
  run_tests "$t" || status=$?
  if [ "$status" -ne 0 ] && ! grep -q '^\[==========\] .* ran\.' "$build/$t.out"; then
    echo "== $t.exe ended with status $status before its summary; once more"
    run_tests "$t"
  elif [ "$status" -ne 0 ]; then
    exit "$status"
  fi
done

# ---- kolvane-cli.exe against the Linux kolvane-cli ----
# Both run each command from a working folder of their own (compare/linux, compare/windows)
# with the same relative arguments, so the caches are ../caches/... and the outputs land in
# their own folder: the arguments, and so the printed lines, are the same text on both.
compare=$build/compare
rm -rf "$compare"
mkdir -p "$compare/caches" "$compare/linux" "$compare/windows"
cp -r "$linux/share/kolvane/demo-cache" "$compare/caches/demo"
rm -f "$compare/caches/demo/.stamp"
# The generated cache: hashed names, files of real sizes, a broken model and dictionary.
"$linux/bin/make_scale_cache" "$compare/caches/generated" 60
# Names in other scripts go through the file layer's UTF-8 paths on Windows.
utf8="$compare/caches/naïve кэш"
mkdir -p "$utf8"
demo_dffs=("$compare"/caches/demo/*.dff)
demo_txds=("$compare"/caches/demo/*.txd)
cp "${demo_dffs[0]}" "$utf8/módel ä.dff"
cp "${demo_dffs[1]}" "$utf8/модель.dff"
cp "${demo_dffs[1]}" "$utf8/Модель (2).dff"
cp "${demo_txds[@]:0:3}" "$utf8/"
mv "$utf8/$(basename "${demo_txds[0]}")" "$utf8/textures é.txd"

linux_cli=$linux/bin/kolvane-cli
windows_cli=$build/kolvane/bin/kolvane-cli.exe
commands=0
# run NAME ARGS...: the command on both systems; its lines in NAME.out, its status in NAME.status.
run() {
  local name=$1
  shift
  commands=$((commands + 1))
  local status=0
  (cd "$compare/linux" && "$linux_cli" "$@" > "$name.out" 2> "$name.err") || status=$?
  echo "$status" > "$compare/linux/$name.status"
  status=0
  (cd "$compare/windows" && "$wine" "$windows_cli" "$@" > "$name.out" 2> "$name.err") || status=$?
  echo "$status" > "$compare/windows/$name.status"
}

cd "$compare/linux"
for cache in demo generated "naïve кэш"; do
  c=../caches/$cache
  tag=${cache%% *}
  dffs=("$c"/*.dff)
  txds=("$c"/*.txd)
  for j in 1 2; do
    run "$tag-model-j$j" model "${dffs[@]}" -j "$j"
    run "$tag-txd-j$j" txd "${txds[@]}" -j "$j"
    run "$tag-rank-j$j" rank "$c" -j "$j"
    run "$tag-rank-all-j$j" rank "$c" --all -j "$j"
  done
  for t in "${txds[@]}"; do
    n=$(basename "$t" .txd)
    run "$tag-textures-${n// /_}" textures "$t" "$tag-textures/${n// /_}"
  done
  run "$tag-pairs-dff" export-pairs "$c" "$tag-pairs-dff" -j 2
  run "$tag-pairs-dff-unmatched" export-pairs "$c" "$tag-pairs-dff-unmatched" --include-unmatched -j 1
  run "$tag-pairs-glb" export-pairs "$c" "$tag-pairs-glb" --format glb -j 2
  run "$tag-pairs-glb-j1" export-pairs "$c" "$tag-pairs-glb-j1" --format glb --include-unmatched -j 1
  run "$tag-pairs-both" export-pairs "$c" "$tag-pairs-both" --format both --all-parts -j 2
  # A second run into the same folder: names taken, then replaced.
  run "$tag-pairs-dff-again" export-pairs "$c" "$tag-pairs-dff" -j 2
  run "$tag-pairs-dff-overwrite" export-pairs "$c" "$tag-pairs-dff" --overwrite -j 2
  # gltf: each model with a dictionary of the folder, without one, and with every part.
  mkdir -p "$compare/linux/$tag-gltf" "$compare/windows/$tag-gltf"
  for i in "${!dffs[@]}"; do
    [ "$i" -lt 12 ] || break
    d=${dffs[$i]}
    run "$tag-gltf-$i" gltf "$d" "${txds[$((i % ${#txds[@]}))]}" "$tag-gltf/$i.glb"
  done
  run "$tag-gltf-bare" gltf "${dffs[0]}" "$tag-gltf/bare.glb"
  run "$tag-gltf-all-parts" gltf "${dffs[1]}" "${txds[0]}" "$tag-gltf/all-parts.glb" --all-parts
done
cd - > /dev/null

# The lines may hold the working folder itself, the only path that differs: written as "." on
# both (on Windows with "/" as the program writes paths, or as a JSON string holds "\\").
# Everything else must be the same bytes.
win_cwd=$("$wine" winepath -w "$compare/windows" 2> /dev/null | tr -d '\r')
replace() {  # FILE TEXT: TEXT, taken literally, becomes "."
  FROM=$2 perl -pi -e 's/\Q$ENV{FROM}\E/./g' "$1"
}
for out in "$compare"/linux/*.out; do replace "$out" "$compare/linux"; done
for out in "$compare"/windows/*.out; do
  replace "$out" "${win_cwd//\\//}"
  replace "$out" "${win_cwd//\\/\\\\}"
done
# Standard error is Wine's and the system's as much as ours: kept for reading, not compared.
mkdir -p "$compare/stderr"
for side in linux windows; do
  for err in "$compare/$side"/*.err; do mv "$err" "$compare/stderr/$side-$(basename "$err")"; done
done

if ! diff -r "$compare/linux" "$compare/windows" > "$compare/differences.txt"; then
  echo "kolvane-cli.exe differs from the Linux build (first differences; all in $compare/differences.txt):"
  head -40 "$compare/differences.txt"
  exit 1
fi
written=(-type f ! -name '*.out' ! -name '*.status')
files=$(find "$compare/linux" "${written[@]}" | wc -l)
bytes=$(find "$compare/linux" "${written[@]}" -printf '%s\n' | awk '{ n += $1 } END { print n }')
lines=$(cat "$compare"/linux/*.out | wc -l)
echo "== kolvane-cli.exe under Wine matches the Linux build: $commands commands, $lines printed lines," \
  "$files written files ($bytes bytes)"

# thumbnails draws through the window's helper, which Windows has not: a clear message, status
# 1, and nothing written.
status=0
(cd "$compare/windows" && "$wine" "$windows_cli" thumbnails ../caches/demo thumbs > thumbs.out 2> thumbs.err) || status=$?
if [ "$status" -ne 1 ] || ! grep -q "thumbnails needs kolvane-thumbnailer.exe" "$compare/windows/thumbs.err" ||
   [ -s "$compare/windows/thumbs.out" ] || [ -e "$compare/windows/thumbs" ]; then
  echo "thumbnails on Windows: status $status, error: $(cat "$compare/windows/thumbs.err")"
  exit 1
fi
echo "== thumbnails.exe refuses cleanly: $(cat "$compare/windows/thumbs.err")"
echo "== done in $((SECONDS - started)) s"
