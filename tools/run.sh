#!/usr/bin/env bash
# Builds an optimised Kolvane and starts it, on the folder given or on the demo cache.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVANE_TESTS=OFF
cmake --build "$build" --target kolvane kolvane-cli
exec "$build/bin/kolvane" "$@"
