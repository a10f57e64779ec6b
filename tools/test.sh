#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the fuzz
# targets build too) and runs every test through CTest, GUI tests under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKOLVANE_SANITIZE="address;undefined" -DKOLVANE_FUZZ=ON -DKOLVANE_WERROR=ON
cmake --build "$build"

# Mesa keeps some allocations for the life of the process; leak reports from it are noise.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cd "$build"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j2 "$@"
