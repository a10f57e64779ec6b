#!/usr/bin/env bash
# The Khronos validator over every .glb the test suite makes: the fixtures of gltf_tests and,
# when kolvane-cli is built, every pair of the demo cache. Any error or warning fails.
# Usage: check.sh BIN_DIR DEMO_FOLDER WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 demo=$2 work=$3

# Installed from the lock file on first use, beside this script.
if [ ! -f "$here/node_modules/gltf-validator/package.json" ]; then
  npm ci --prefix "$here" --no-audit --no-fund --loglevel=error
fi

rm -rf "$work"
mkdir -p "$work/fixtures"
KOLVANE_GLB_DUMP="$work/fixtures" "$bin/gltf_tests" > "$work/gltf_tests.log"
args=("$work/fixtures")
if [ -x "$bin/kolvane-cli" ]; then
  "$bin/kolvane-cli" export-pairs "$demo" "$work/demo" --format glb --include-unmatched > "$work/demo.jsonl"
  args+=("$work/demo" --expect "$work/demo.jsonl")
fi
node "$here/validate.js" "${args[@]}"
