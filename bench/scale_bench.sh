#!/usr/bin/env bash
# Folder commands against reading the folder whole, on hard-linked caches of 1,000, 10,000 and
# 100,000 files, all in one run so the figures can be compared. Needs a Release build with
# -DKOLVANE_BENCH=ON (see README). Usage: bench/scale_bench.sh BUILD_DIR [COUNT...]
set -euo pipefail
build=${1:?build directory}
shift
counts=("${@:-1000 10000 100000}")
read -r -a counts <<<"${counts[*]}"
root=${KOLVANE_SCALE_DIR:-${TMPDIR:-/tmp}/kolvane-scale}
cli="$build/bin/kolvane-cli"
make_cache="$build/bin/make_scale_cache"

seconds() {  # wall seconds of a command, output discarded
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

echo "cores: $(nproc); $(uname -srm); $(date -u +%FT%TZ)"
# What every run of the CLI pays before it reads a file: loading it and its libraries (Qt among
# them). It is part of the rank column, and most of it on small folders.
startup=0
for _ in 1 2 3 4 5; do startup=$(echo "$startup + $(seconds "$cli" --version) / 5" | bc -l); done
printf 'kolvane-cli start-up: %.3f s\n' "$startup"
# rank keeps what it read in the user's cache folder: a cold rank starts from an empty one, a
# warm rank from what the run before kept there.
stores=$(mktemp -d)
trap 'rm -rf "$stores"' EXIT
printf '%8s %10s %10s %8s %10s %8s %12s\n' files read-all cold ratio warm ratio output-MB
for n in "${counts[@]}"; do
  dir="$root/$n"
  # The marker names the generator's version: a cache of an older one is made again.
  [ -f "$dir/.complete-3" ] || { rm -rf "$dir" && mkdir -p "$dir" && "$make_cache" "$dir" "$n" && touch "$dir/.complete-3"; }
  sleep 2  # stamps settle: files changed in the last two seconds are never kept
  "$make_cache" --read-all "$dir" >/dev/null  # warm the file cache
  read_all=$("$make_cache" --read-all "$dir" | cut -d' ' -f1)
  rm -rf "${stores:?}"/*
  # Every hard link of a pool dictionary is a dictionary of its own that holds the same names.
  cold=$(XDG_CACHE_HOME=$stores seconds "$cli" rank "$dir")
  out_bytes=$(XDG_CACHE_HOME=$stores "$cli" rank "$dir" | wc -c)
  warm=$(XDG_CACHE_HOME=$stores seconds "$cli" rank "$dir")
  printf '%8d %10.3f %10.3f %8.2f %10.3f %8.2f %12.1f\n' "$n" "$read_all" "$cold" "$(echo "$cold / $read_all" | bc -l)" \
    "$warm" "$(echo "$warm / $read_all" | bc -l)" "$(echo "$out_bytes / 1048576" | bc -l)"
done
last="$root/${counts[-1]}"
peak=$( { XDG_CACHE_HOME=$stores /usr/bin/time -v "$cli" rank "$last" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
echo "warm rank peak memory on ${counts[-1]} files: $((peak / 1024)) MB"
