#!/usr/bin/env bash
# Installs the build into a fresh prefix (with a blank and a non-ASCII letter in it, so nothing
# may rely on a plain path) and checks that the installed programs work from there on the
# installed data: the layout, the CLI ranking the installed demo cache.
set -euo pipefail
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/pre fix é"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "FAIL: $*" >&2; exit 1; }

data="$prefix/share/kolvane"
for f in bin/kolvane bin/kolvane-cli bin/kolvane-thumbnailer; do
  [ -x "$prefix/$f" ] || fail "$f not installed as a program"
done
for f in assets/icon.ico assets/app.png assets/logo.png; do
  [ -s "$data/$f" ] || fail "$f not installed"
done
[ ! -e "$prefix/bin/assets" ] || fail "assets installed beside the programs"

# Desktop integration where desktops look for it.
id=com.thessarystudios.kolvane
share="$prefix/share"
for f in "applications/$id.desktop" "metainfo/$id.metainfo.xml" "icons/hicolor/scalable/apps/$id.svg"; do
  [ -s "$share/$f" ] || fail "$f not installed"
done
for side in 16 22 24 32 48 64 128 256; do
  [ -s "$share/icons/hicolor/${side}x${side}/apps/$id.png" ] || fail "no ${side}x${side} icon"
done
[ ! -e "$share/icons/hicolor/.stamp" ] || fail "the build's stamp file was installed"
[ ! -e "$data/demo-cache/.stamp" ] || fail "the build's stamp file was installed"

# Every model of the installed demo cache reads and has a dictionary ranked first.
models=$(find "$data/demo-cache" -maxdepth 1 -name '*.dff' | wc -l)
[ "$models" -gt 0 ] || fail "no models in the installed demo cache"
"$prefix/bin/kolvane-cli" rank "$data/demo-cache" >"$work/rank.jsonl"
[ "$(wc -l <"$work/rank.jsonl")" -eq "$models" ] || fail "rank printed $(wc -l <"$work/rank.jsonl") lines for $models models"
if grep -v '"error":"",.*"ranking":\[\["' "$work/rank.jsonl"; then
  fail "a model of the installed demo cache failed or has no dictionary"
fi

# The CLI draws through the thumbnailer installed beside it (where there is a display).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$prefix/bin/kolvane-cli" thumbnails "$data/demo-cache" "$work/thumbs" --size 32 >"$work/thumbs.jsonl"
  drawn=$(grep -c '"file":' "$work/thumbs.jsonl" || true)
  [ "$drawn" -eq "$models" ] || fail "thumbnails drew $drawn pictures for $models models"
fi

echo "installed tree at $prefix works"
