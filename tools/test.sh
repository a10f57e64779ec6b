#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the fuzz
# targets build too) and runs every test through CTest, GUI tests under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

build=build/test
# The benchmarks are built here too, not run: built nowhere else, they fell behind the code once.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKOLVANE_SANITIZE="address;undefined" -DKOLVANE_FUZZ=ON -DKOLVANE_BENCH=ON -DKOLVANE_WERROR=ON
cmake --build "$build"

# Leaks are errors. System libraries that keep allocations for the life of the process are
# listed in tools/lsan.supp; the OpenGL tests turn detection off themselves (tests/CMakeLists.txt).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cd "$build"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j2 "$@"
