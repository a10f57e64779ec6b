#!/usr/bin/env bash
# The file type definitions, installed into a private data folder, name the demo cache's models
# and dictionaries and a version-2 archive by their content, leave DSDIFF audio its *.dff and
# disk images their *.img, and do not claim a renamed file by its name alone.
# Usage: file_types.sh MIME_XML DEMO_FOLDER
set -uo pipefail
xml=$1 demo=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/mime/packages" "$data/files"
cp "$xml" "$data/mime/packages/kolvane.xml"
out=$(XDG_DATA_HOME=$data update-mime-database "$data/mime" 2>&1) || { echo "FAIL: update-mime-database: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: update-mime-database complains: $out"; exit 1; }

dff=$(find "$demo" -maxdepth 1 -name '*.dff' | sort | head -n1)
txd=$(find "$demo" -maxdepth 1 -name '*.txd' | sort | head -n1)
[ -n "$dff" ] && [ -n "$txd" ] || { echo "FAIL: no demo files in $demo"; exit 1; }
f=$data/files
cp "$dff" "$f/model.dff"
cp "$dff" "$f/model-without-extension"
cp "$txd" "$f/dict.txd"
cp "$txd" "$f/dict.bin"
{ printf 'VER2\000\000\000\000'; head -c 2040 /dev/zero; } > "$f/gta3.img"
head -c 4096 /dev/zero > "$f/disk.img"
{ printf 'FRM8'; head -c 60 /dev/zero; } > "$f/song.dff"

status=0
check() {  # FILE EXPECTED
  got=$(XDG_DATA_HOME=$data XDG_DATA_DIRS=$data:/usr/local/share:/usr/share mimetype --brief "$f/$1")
  if [ "$got" = "$2" ]; then echo "ok: $1 is $got"; else echo "FAIL: $1 is $got, not $2"; status=1; fi
}
check model.dff model/x-renderware-dff
check model-without-extension model/x-renderware-dff
check dict.txd image/x-renderware-txd
check dict.bin image/x-renderware-txd
check gta3.img application/x-gta-img-archive
check disk.img application/x-raw-disk-image
check song.dff audio/x-dff
exit $status
