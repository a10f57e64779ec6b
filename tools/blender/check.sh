#!/usr/bin/env bash
# Blender (background mode) imports the .glb files the suite writes: the fixtures of gltf_tests
# and every pair of the demo cache (check.py says what is checked). Without Blender the test is
# reported as skipped (exit 77), never as passed.
# Usage: check.sh BIN_DIR DEMO_FOLDER WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 demo=$2 work=$3
if ! command -v blender > /dev/null; then
  echo "SKIPPED: blender is not installed (apt-get install --no-install-recommends blender)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/fixtures"
KOLVANE_GLB_DUMP="$work/fixtures" "$bin/gltf_tests" > "$work/gltf_tests.log"
mkdir -p "$work/demo"
if [ -x "$bin/kolvane-cli" ]; then
  "$bin/kolvane-cli" export-pairs "$demo" "$work/demo" --format glb --include-unmatched > "$work/demo.jsonl"
fi
mapfile -t files < <(find "$work/fixtures" "$work/demo" -name '*.glb' | sort)
status=0
blender -b --factory-startup -noaudio --python-exit-code 1 -P "$here/check.py" -- "${files[@]}" > "$work/blender.log" 2>&1 || status=$?
grep -v '^Blender quit$\|^Read blend\|^Read prefs\|^Info: \|^Blender 3\|^$' "$work/blender.log" || true
exit "$status"
