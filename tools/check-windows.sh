#!/usr/bin/env bash
# Makes the Windows zip and installer (tools/package-windows.sh) and checks them under Wine on a
# virtual display, each part in a fresh Wine prefix, as a new Windows user meets them:
#
#   tools/check-windows.sh [LINUX_BUILD]
#
# - the zip: kolvane.exe opens its demo cache and draws the model, steps to the next model,
#   exports the pair beside itself and shows the gallery's thumbnails; its settings land in the
#   registry under the vendor's and the program's names; kolvane-cli.exe draws thumbnails
#   through kolvane-thumbnailer.exe; a model under a path longer than 260 characters is read and
#   its folder listed;
# - the installer: a silent install into the user's programs folder, its uninstall entry and file
#   associations (an existing default left alone), the installed kolvane.exe opening a model as
#   Explorer would, and the silent uninstall leaving nothing of it behind;
# - thumbnails in Explorer: the installed handler's registration, and the handler found and loaded
#   through it as Explorer does (tests/winshell/installed_handler_test.cpp) drawing a model and a
#   dictionary of the demo cache and failing promptly on hostile files.
#
# LINUX_BUILD as for tools/package-windows.sh. Pictures of each step go to build/windows/shots.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--on-display" ]; then
  tools/package-windows.sh "$@"
  # The handler's tests, built without Qt as tools/test-windows.sh builds them.
  source tools/windows-deps.sh
  launcher=()
  command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  gtest=$(windows_googletest "$PWD/build/windows" "$PWD/cmake/mingw-w64.cmake" "${launcher[@]}")
  cmake -S . -B build/windows/shell-tests -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKOLVANE_GUI=OFF -DKOLVANE_GLTF=OFF -DKOLVANE_WERROR=ON \
    -DGTest_DIR="$gtest/lib/cmake/GTest" "${launcher[@]}" > /dev/null
  cmake --build build/windows/shell-tests --target winshell_tests
  started=$SECONDS
  xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --on-display
  echo "== Windows checks done in $((SECONDS - started)) s"
  exit 0
fi

source tools/screen-shot.sh
build=$PWD/build/windows
dist=$build/dist
shots=$build/shots
work=$build/check
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/app/CMakeCache.txt")
zip=$dist/kolvane-$version-windows-x64.zip
setup=$dist/kolvane-$version-setup.exe

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
trap '"$wineserver" -k 2> /dev/null || true' EXIT

# new_prefix NAME: a Wine prefix no program has run in, as a new user's account.
new_prefix() {
  "$wineserver" -k 2> /dev/null || true
  export WINEPREFIX=$work/$1
  "$wine" wineboot --init > /dev/null 2>&1
  "$wineserver" -w
}

# The registry as a text file (a key per "[...]" line), as Wine keeps the user's part.
user_registry() {
  "$wineserver" -w 2> /dev/null || true
  cat "$WINEPREFIX/user.reg"
}
# registry_value KEY NAME: the value's line under KEY in the user's registry ("@" the default).
registry_value() {
  local key=${1//\\/\\\\\\\\}
  user_registry | awk -v key="[$key]" -v name="$2" '
    index($0, "[") == 1 { inside = index($0, key " ") == 1 || $0 == key; next }
    inside && index($0, (name == "@" ? "@=" : "\"" name "\"=")) == 1 { print; exit }'
}

# The main window's id ("Kolvane" and the folder's name), once it is mapped.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Kolvane' 2> /dev/null); do
    [[ "$(xdotool getwindowname "$id")" == *Gallery ]] || { echo "$id"; return 0; }
  done
  return 1
}
# The middle of the main window's 3D view on the display, as an ImageMagick crop.
view_crop() {
  local id
  id=$(main_window) || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  # The view is the window's left part; the side panel is on the right.
  echo "$((WIDTH * 50 / 100))x$((HEIGHT * 60 / 100))+$((X + WIDTH * 10 / 100))+$((Y + HEIGHT * 20 / 100))"
}
# wait_for_model SHOT: grabs the display until the main window's 3D view shows a model.
wait_for_model() {
  local shot=$1 crop background=0 model=0
  for _ in $(seq 60); do
    sleep 2
    crop=$(view_crop) || continue
    import -window root "$shot"
    read -r background model < <(view_shares "$shot" "$crop")
    shows_model "$background" "$model" && return 0
  done
  echo "no model drawn (view: $model drawn, $background background); see $shot" >&2
  return 1
}

# windows_path PATH: PATH as Windows programs under Wine name it.
windows_path() {
  "$wine" winepath -w "$1" 2> /dev/null | tr -d '\r'
}

# keys KEY...: typed into the main window, as a user would.
keys() {
  local id
  id=$(main_window) || fail "no Kolvane window to type into"
  xdotool windowfocus --sync "$id" 2> /dev/null || true
  xdotool key --delay 100 "$@"
}
# close_window ID: Alt+F4, so the program ends as it does when a user closes it (its settings
# written).
close_window() {
  xdotool windowfocus --sync "$1" 2> /dev/null || true
  xdotool key alt+F4
  sleep 2
}

# ---- The zip ----
new_prefix portable
unzip -q "$zip" -d "$work/portable"
app=$work/portable/kolvane-$version
# A user who never ran it: no stored folder, so it opens its demo cache.
(cd "$app" && "$wine" kolvane.exe > "$work/portable.log" 2>&1 &)
wait_for_model "$shots/zip-demo.png" || fail "kolvane.exe from the zip drew no model of its demo cache"
echo "zip: kolvane.exe draws the demo cache's first model"

crop=$(view_crop)
keys d
sleep 3
wait_for_model "$shots/zip-next.png" || fail "no model after stepping to the next one"
# ImageMagick's policy refuses to read from pipes: the two views go through files.
convert "$shots/zip-demo.png" -crop "$crop" +repage "$work/view-before.png"
convert "$shots/zip-next.png" -crop "$crop" +repage "$work/view-after.png"
changed=$(compare -metric AE -fuzz 3% "$work/view-before.png" "$work/view-after.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 1000 ] || fail "the view did not change on the next model ($changed pixels)"
echo "zip: D steps to the next model ($changed pixels of the view changed)"

# The pair export: the window's one primary button (the accent colour), then the dialog's OK.
import -window root "$shots/zip-before-export.png"
button=$(convert "$shots/zip-before-export.png" -fill black +opaque "$ACCENT" -fill white -opaque "$ACCENT" \
  -define connected-components:verbose=true -define connected-components:area-threshold=400 \
  -connected-components 8 null: | awk '$NF == "gray(255)" || $NF == "srgb(255,255,255)" { print $2 }' |
  awk -Fx '{ split($2, p, "+"); print p[3] + 0, $0 }' | sort -n | tail -1 | cut -d' ' -f2)
[ -n "$button" ] || fail "no export button found; see $shots/zip-before-export.png"
read -r w h x y < <(echo "$button" | tr 'x+' '  ')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
sleep 3
import -window root "$shots/zip-export-dialog.png"
xdotool key Return
for _ in $(seq 30); do
  [ -n "$(find "$app/Export" -name '*.dff' 2> /dev/null)" ] && [ -n "$(find "$app/Export" -name '*.txd' 2> /dev/null)" ] && break
  sleep 1
done
exported=$(find "$app/Export" -type f 2> /dev/null | sort)
[ "$(echo "$exported" | grep -c '\.dff$')" -eq 1 ] && [ "$(echo "$exported" | grep -c '\.txd$')" -eq 1 ] ||
  fail "the pair export wrote: ${exported:-nothing}"
echo "zip: the pair export writes $(echo "$exported" | xargs -n1 basename | tr '\n' ' ')into Export beside kolvane.exe"

# The gallery: its own window of thumbnails, drawn by the same renderer off screen.
keys g
gallery=""
for _ in $(seq 60); do
  sleep 2
  gallery=$(xdotool search --onlyvisible --name '^Kolvane.*Gallery$' 2> /dev/null | head -1) && [ -n "$gallery" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$gallery")"
  import -window root "$shots/zip-gallery.png"
  # Thumbnails are models on the view's colour: many colours where the empty gallery has few.
  colours=$(convert "$shots/zip-gallery.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format '%k' info:)
  [ "$colours" -gt 2000 ] && break
done
[ -n "$gallery" ] && [ "$colours" -gt 2000 ] || fail "the gallery shows no thumbnails ($colours colours); see $shots/zip-gallery.png"
echo "zip: G opens the gallery with its thumbnails ($colours colours)"
close_window "$gallery"
close_window "$(main_window)"
timeout 60 "$wineserver" -w || fail "kolvane.exe did not end on Alt+F4"

# Settings: QSettings keeps them in the registry under the vendor's and the program's names.
folder=$(registry_value 'Software\Thessary Studios\Kolvane' folder)
echo "$folder" | grep -q 'demo-cache' || fail "no stored folder under HKCU\\Software\\Thessary Studios\\Kolvane: '$folder'"
echo "zip: the settings are in HKCU\\Software\\Thessary Studios\\Kolvane ($folder)"

# kolvane-cli.exe draws through kolvane-thumbnailer.exe beside it.
models=$(find "$app/demo-cache" -maxdepth 1 -name '*.dff' | wc -l)
(cd "$app" && "$wine" kolvane-cli.exe thumbnails demo-cache "$(windows_path "$work/thumbs")" > "$work/thumbs.jsonl")
drawn=$(grep -c '"file":' "$work/thumbs.jsonl" || true)
[ "$drawn" -eq "$models" ] || fail "kolvane-cli.exe thumbnails drew $drawn of $models models: $(head -3 "$work/thumbs.jsonl")"
for picture in "$work"/thumbs/*.png; do
  [ "$(identify -format '%k' "$picture")" -gt 16 ] || fail "thumbnail $picture is blank"
done
echo "zip: kolvane-cli.exe thumbnails draws $drawn pictures through kolvane-thumbnailer.exe"

# Deeper than Windows' old limit of 260 characters. Files are opened and folders listed through
# the file layer, which sets no limit of its own (the manifest declares the programs aware of long
# paths; Wine, like Windows with long paths enabled, then has none either).
deep=$work/long
for part in models textures "of a game client" cache folder "kept for a long time"; do
  deep="$deep/$part $(printf '%040d' 0)"
done
mkdir -p "$deep"
cp "$app"/demo-cache/*.dff "$app"/demo-cache/*.txd "$deep/"
# winepath stops at 260 characters: Wine's drive Z: is the Unix root.
deep_windows=Z:${deep//\//\\}
[ ${#deep_windows} -gt 300 ] || fail "the long folder is only ${#deep_windows} characters"
first=$(basename "$(find "$deep" -name '*.dff' | sort | head -1)")
(cd "$app" && "$wine" kolvane-cli.exe model "$deep_windows\\$first" > "$work/long-model.jsonl") ||
  fail "kolvane-cli.exe model with a path of ${#deep_windows} characters failed"
grep -q '"error":""' "$work/long-model.jsonl" || fail "reading a model by a long path: $(cat "$work/long-model.jsonl")"
(cd "$app" && "$wine" kolvane-cli.exe rank "$deep_windows" > "$work/long.jsonl" 2> "$work/long.err") ||
  fail "rank in a long folder failed: $(cat "$work/long.err")"
[ "$(wc -l < "$work/long.jsonl")" -eq "$models" ] || fail "rank in a long folder listed $(wc -l < "$work/long.jsonl") of $models models"
echo "zip: kolvane-cli.exe reads a model ${#deep_windows} characters deep and lists its folder"

# ---- The installer ----
new_prefix installer
# Windows opens .img files (disc images) with a program of its own: the installer must leave a
# default the user has alone.
"$wine" reg add 'HKCU\Software\Classes\.img' /ve /d Windows.IsoFile /f > /dev/null
keys_before=$(user_registry | sed -n 's/^\(\[.*\]\) [0-9]*$/\1/p' | sort)
files_before=$(cd "$WINEPREFIX/drive_c" && find . | sort)
"$wine" "$setup" /S
"$wineserver" -w
programs=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -path '*/AppData/Local/Programs' | head -1)
installed=$programs/Kolvane
[ -f "$installed/kolvane.exe" ] && [ -f "$installed/uninstall.exe" ] || fail "nothing installed in $installed"
diff <(cd "$dist/kolvane-$version" && find . | sort) <(cd "$installed" && find . ! -name uninstall.exe | sort) ||
  fail "the installed files differ from the zip's"
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kolvane'
for name in DisplayName DisplayVersion Publisher DisplayIcon UninstallString QuietUninstallString EstimatedSize; do
  [ -n "$(registry_value "$uninstall" "$name")" ] || fail "the uninstall entry has no $name"
done
registry_value "$uninstall" DisplayVersion | grep -q "\"$version\"" || fail "the uninstall entry's version"
registry_value "$uninstall" Publisher | grep -q '"Thessary Studios"' || fail "the uninstall entry's publisher"
[ -f "$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Kolvane.lnk' | head -1)" ] || fail "no Start menu entry"
check_class() {  # EXT DEFAULT PROGID
  registry_value "Software\\Classes\\$1" @ | grep -qx "@=\"$2\"" || fail "$1 opens with '$(registry_value "Software\\Classes\\$1" @)', not $2"
  [ -n "$(registry_value "Software\\Classes\\$1\\OpenWithProgids" "$3")" ] || fail "$1 has no Open with $3"
  registry_value "Software\\Classes\\$3\\shell\\open" @ | grep -q 'Open with Kolvane' || fail "$3 has no \"Open with Kolvane\""
}
check_class .dff Kolvane.Model Kolvane.Model
check_class .txd Kolvane.TextureDictionary Kolvane.TextureDictionary
check_class .img Windows.IsoFile Kolvane.Archive
echo "installer: installs into $(windows_path "$installed"), with its uninstall entry, a Start menu entry and the associations (.img's own default kept)"

# Thumbnails in Explorer: the handler's class under the user's classes and the types' thumbnail
# keys naming it, as reg reads them.
clsid=$(sed -n 's/.*THUMBNAIL_HANDLER_CLSID_TEXT = L"\(.*\)";/\1/p' src/winshell/handler_id.h)
thumbnail_key='ShellEx\{e357fccd-a995-4576-b01f-234630154e96}'
reg_value() {  # KEY [NAME]: the data of the value (the default without NAME) as reg query prints it
  local which=(/ve)
  [ $# -lt 2 ] || which=(/v "$2")
  "$wine" reg query "$1" "${which[@]}" 2> /dev/null | tr -d '\r' | sed -n 's/^ .*REG_SZ *//p'
}
server=$(reg_value "HKCU\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")
dll=$(windows_path "$installed")\\kolvane-thumbnails.dll
[ "${server,,}" = "${dll,,}" ] || fail "the thumbnail handler's class names '$server', not $dll"
[ "$(reg_value "HKCU\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" ThreadingModel)" = Apartment ] ||
  fail "the thumbnail handler is not apartment-threaded"
for ext in .dff .txd; do
  [ "$(reg_value "HKCU\\Software\\Classes\\$ext\\$thumbnail_key")" = "$clsid" ] || fail "$ext has no thumbnail handler"
done
# Found through those keys and loaded as Explorer loads it, with the installed helper.
KOLVANE_INSTALLED=$(windows_path "$installed") "$wine" build/windows/shell-tests/bin/winshell_tests.exe \
  --gtest_filter='InstalledHandler.*' > "$work/thumbnail-handler.log" 2>&1 ||
  fail "the installed thumbnail handler: $(grep -A6 -E 'Failure|FAILED' "$work/thumbnail-handler.log" | head -40)"
! grep -q SKIPPED "$work/thumbnail-handler.log" || fail "the installed thumbnail handler's tests were skipped"
echo "installer: Explorer's thumbnail handler is registered for .dff and .txd and draws them ($(grep -E '^(model|dictionary):' "$work/thumbnail-handler.log" | tr '\n' ' '))"

# A model opened as Explorer opens it: the association's command with the file's path.
model=$(find "$installed/demo-cache" -maxdepth 1 -name '*.dff' | sort | head -1)
command=$(registry_value 'Software\Classes\Kolvane.Model\shell\open\command' @)
echo "$command" | grep -qiF 'kolvane.exe\" \"%1\"' || fail "the open command is $command"
"$wine" "$installed/kolvane.exe" "$(windows_path "$model")" > "$work/installed.log" 2>&1 &
wait_for_model "$shots/installed-model.png" || fail "the installed kolvane.exe drew no model of $model"
echo "installer: the installed kolvane.exe opens a model as its association does"
close_window "$(main_window)"
timeout 60 "$wineserver" -w || fail "kolvane.exe did not end on Alt+F4"

# A user's export beside the programs: the uninstaller keeps it, and the folder around it.
mkdir -p "$installed/Export"
echo "mine" > "$installed/Export/kept.dff"
"$wine" "$installed/uninstall.exe" /S
"$wineserver" -w
for _ in $(seq 30); do [ -e "$installed/uninstall.exe" ] || break; sleep 1; done
left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./Export ./Export/kept.dff " ] || fail "left behind in the programs' folder: $left"
[ -z "$(find "$WINEPREFIX/drive_c/users" -name 'Kolvane.lnk')" ] || fail "the Start menu entry is left"
# Only what the window itself keeps for the user (its settings, its caches) may stay; Wine's own
# bookkeeping of programs run is not the installer's, nor is the list of installed programs,
# which a new Wine prefix lacks until something is installed.
keys_after=$(user_registry | sed -n 's/^\(\[.*\]\) [0-9]*$/\1/p' | sort)
added=$(comm -13 <(echo "$keys_before") <(echo "$keys_after") | grep -v -e '^\[Software\\\\Thessary Studios' \
  -e '^\[Software\\\\Wine' -e '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\]$' || true)
[ -z "$added" ] || fail "registry keys left behind: $added"
! "$wine" reg query "HKCU\\Software\\Classes\\CLSID\\$clsid" > /dev/null 2>&1 || fail "the thumbnail handler's class is left"
registry_value 'Software\Classes\.img' @ | grep -qx '@="Windows.IsoFile"' || fail ".img lost its default"
files_after=$(cd "$WINEPREFIX/drive_c" && find . | sort)
# The uninstaller runs from a copy in the temporary folder, which Windows deletes at the next
# start; the user's programs folder is the system's.
left=$(comm -13 <(echo "$files_before") <(echo "$files_after") | grep -v -e '/Thessary Studios' -e '/Temp/' \
  -e '/AppData/Local/Programs$' -e '/Programs/Kolvane$' -e '/Programs/Kolvane/Export' || true)
[ -z "$left" ] || fail "files left behind: $left"
echo "installer: the uninstaller removes the programs, the entries and the associations; the user's exports and settings stay"
