#!/usr/bin/env bash
# The menu entry and the AppStream metadata pass their validators without a single hint: both
# tools exit 0 on hints, so any line they print counts.
set -uo pipefail
desktop=$1 metainfo=$2
status=0

out=$(desktop-file-validate "$desktop" 2>&1) || status=1
[ -z "$out" ] || { printf 'desktop-file-validate:\n%s\n' "$out"; status=1; }

out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || status=1
if [ $status -ne 0 ] || printf '%s\n' "$out" | grep -q '^[EWIP]:'; then
  printf 'appstreamcli:\n%s\n' "$out"
  status=1
fi

[ $status -eq 0 ] && echo "both files valid"
exit $status
