#!/usr/bin/env bash
# Cross-builds the reader (src/rw), the platform layer and the window's Qt-free logic
# (src/core) for 64-bit Windows with MinGW-w64, and runs their unit tests under Wine.
# GoogleTest comes from Debian's source package, built once with the same compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

build=$PWD/build/windows
toolchain=$PWD/cmake/mingw-w64.cmake
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

gtest=$build/googletest-install
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" "${launcher[@]}"
  cmake --build "$build/googletest" --target install
fi

# Only the Qt-free part: no window, no CLI, no glTF export (libdeflate has no MinGW build in Debian).
cmake -S . -B "$build/kolvane" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKOLVANE_GUI=OFF -DKOLVANE_GLTF=OFF -DKOLVANE_WERROR=ON -DGTest_DIR="$gtest/lib/cmake/GTest" "${launcher[@]}"
tests=(rw_tests core_tests)
cmake --build "$build/kolvane" --target "${tests[@]}"

# Headless: console programs need no display, and none is offered. The prefix lives in the build
# folder and is made once; Mono and Gecko, which only .NET and HTML programs need, are not asked for.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init
for t in "${tests[@]}"; do
  echo "== $t.exe under Wine"
  "$wine" "$build/kolvane/bin/$t.exe" --gtest_brief=1
done
