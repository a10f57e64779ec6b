#!/usr/bin/env bash
# Builds the Debian package, installs it the way a user would (apt-get, so its dependencies
# come too), checks the installed programs on the installed demo cache, and removes it again.
# Needs root and a machine where installing a package does no harm (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

# The window check, run under a virtual display by the outer part below.
if [ "${1:-}" = "--window" ]; then
  shots=$2
  home=$(mktemp -d)
  # A user who never ran it: no stored folder, so it opens the installed demo cache.
  HOME=$home XDG_CONFIG_HOME=$home/config kolvane &
  pid=$!
  trap 'kill $pid 2>/dev/null || true; rm -rf "$home"' EXIT
  source tools/screen-shot.sh
  # The middle of the 3D view of the window, which opens at the top left of the bare display.
  crop=600x500+520+150
  for _ in $(seq 60); do
    sleep 2
    kill -0 $pid 2>/dev/null || { echo "FAIL: kolvane exited" >&2; exit 1; }
    import -window root "$shots/window.png"
    read -r background model < <(view_shares "$shots/window.png" $crop)
    if shows_model "$background" "$model"; then
      echo "window shows a model: $model of the view drawn, $background background"
      exit 0
    fi
  done
  echo "FAIL: no model drawn in the window (view: $model drawn, $background background); see $shots/window.png" >&2
  exit 1
fi

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVANE_TESTS=OFF
cmake --build "$build"
(cd "$build" && rm -f kolvane_*.deb && cpack -G DEB)
deb=$(ls "$PWD/$build"/kolvane_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --field "$deb" Section | grep -qx graphics || { echo "FAIL: section" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "FAIL: library dependencies" >&2; exit 1; }
# Debian's own package checker: any error or warning fails (informational tags are shown).
lintian --info --display-info --fail-on error,warning "$deb" || { echo "FAIL: lintian" >&2; exit 1; }
echo "lintian clean"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "$deb"
trap 'apt-get remove -y kolvane' EXIT

[ "$(kolvane --version)" = "Kolvane $(dpkg-query -W -f='${Version}' kolvane)" ] || { echo "FAIL: kolvane --version" >&2; exit 1; }
kolvane-cli --version
demo=/usr/share/kolvane/demo-cache
kolvane --help | grep -qx "  $demo" || { echo "FAIL: kolvane does not find its demo cache" >&2; exit 1; }
out=$(mktemp -d)
kolvane-cli rank "$demo" >"$out/rank.jsonl"
models=$(find "$demo" -maxdepth 1 -name '*.dff' | wc -l)
[ "$models" -gt 0 ] && [ "$(wc -l <"$out/rank.jsonl")" -eq "$models" ] || { echo "FAIL: rank" >&2; exit 1; }
if grep -v '"error":"",.*"ranking":\[\["' "$out/rank.jsonl"; then
  echo "FAIL: a model of the installed demo cache failed or has no dictionary" >&2
  exit 1
fi
echo "installed kolvane-cli ranked $models models"
xvfb-run -a kolvane-cli thumbnails "$demo" "$out/thumbs" >"$out/thumbs.jsonl"
[ "$(grep -c '"file":' "$out/thumbs.jsonl")" -eq "$models" ] || { echo "FAIL: thumbnails" >&2; exit 1; }
echo "installed kolvane-cli drew $models thumbnails through kolvane-thumbnailer"

# The desktop knows the file types by their content and offers Kolvane for them.
app_desktop=$(basename "$(grep -l '^Exec=kolvane ' /usr/share/applications/*.desktop)")
mkdir -p "$out/types"
cp "$(find "$demo" -maxdepth 1 -name '*.dff' | sort | head -n1)" "$out/types/model.dff"
cp "$(find "$demo" -maxdepth 1 -name '*.txd' | sort | head -n1)" "$out/types/dict.txd"
{ printf 'VER2\000\000\000\000'; head -c 2040 /dev/zero; } > "$out/types/gta3.img"
for pair in model.dff:model/x-renderware-dff dict.txd:image/x-renderware-txd gta3.img:application/x-gta-img-archive; do
  file=${pair%%:*} type=${pair#*:}
  got=$(xdg-mime query filetype "$out/types/$file")
  [ "$got" = "$type" ] || { echo "FAIL: xdg-mime calls $file $got, not $type" >&2; exit 1; }
  default=$(xdg-mime query default "$type")
  [ "$default" = "$app_desktop" ] || { echo "FAIL: default for $type is '$default', not $app_desktop" >&2; exit 1; }
done
echo "xdg-mime names the types and opens them with $app_desktop"

# The preview a file manager asks for: the thumbnailer entry's Exec line run as the standard
# says, %s the size, %i the input, %o the output, under a virtual display.
entry=/usr/share/thumbnailers/kolvane.thumbnailer
grep -q '^MimeType=model/x-renderware-dff;image/x-renderware-txd;' "$entry" || { echo "FAIL: $entry types" >&2; exit 1; }
exec_line=$(sed -n 's/^Exec=//p' "$entry")
# The model in its own folder, so it is drawn with the best dictionary beside it.
for input in "$(find "$demo" -maxdepth 1 -name '*.dff' | sort | head -n1)" "$out/types/dict.txd"; do
  file=$(basename "$input")
  picture="$out/types/$file.png"
  command=${exec_line//%s/128}
  command=${command//%i/"'$input'"}
  command=${command//%o/"'$picture'"}
  HOME=$out/types xvfb-run -a sh -c "$command" || { echo "FAIL: thumbnailer on $file: $command" >&2; exit 1; }
  size=$(identify -format '%wx%h' "$picture")
  [ "$size" = 128x128 ] || { echo "FAIL: thumbnail of $file is $size" >&2; exit 1; }
  # Something drawn: more than the background's one colour.
  colours=$(convert "$picture" -format '%k' info:)
  [ "$colours" -gt 16 ] || { echo "FAIL: thumbnail of $file shows $colours colours" >&2; exit 1; }
done
echo "thumbnailer entry draws 128 x 128 previews of a model and a dictionary"

xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --window "$out"
echo "package checked"
