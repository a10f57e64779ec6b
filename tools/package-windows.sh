#!/usr/bin/env bash
# Cross-builds the window, the thumbnailer and the CLI for 64-bit Windows with MinGW-w64 against
# Qt built from Debian's source (tools/build-qt-windows.sh, cached outside the checkout) and makes
# the portable zip and the installer:
#
#   tools/package-windows.sh [LINUX_BUILD]
#
# gives build/windows/dist/kolvane-VERSION-windows-x64.zip and kolvane-VERSION-setup.exe.
# LINUX_BUILD: a Linux build folder whose make_demo_cache writes the demo cache (a cross-build
# cannot run its own); without it the small one of tools/test-windows.sh is made.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
started=$SECONDS
source tools/windows-deps.sh

build=$PWD/build/windows
toolchain=$PWD/cmake/mingw-w64.cmake
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

qt=$(tools/build-qt-windows.sh)
deflate=$(windows_libdeflate "$build")
linux=${1:-$build/linux}
[ $# -gt 0 ] || linux_build_for_windows "$linux" "${launcher[@]}"
linux=$(cd "$linux" && pwd)
cmake --build "$linux" --target make_demo_cache

app=$build/app
# The tests stay on Linux and in tools/test-windows.sh: this Qt has no test library. Qt's tools
# (moc, rcc, uic) are the host's, as Qt itself was built with.
cmake -S . -B "$app" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKOLVANE_GUI=ON -DKOLVANE_GLTF=ON -DKOLVANE_TESTS=OFF -DKOLVANE_WERROR=ON -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DKOLVANE_LIBDEFLATE_DIR="$deflate" -DKOLVANE_HOST_BIN="$linux/bin" "${launcher[@]}"
cmake --build "$app" --target kolvane kolvane-thumbnailer kolvane-cli kolvane-thumbnails demo_cache theme_assets

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$app/CMakeCache.txt")
dist=$build/dist
stage=$dist/kolvane-$version
rm -rf "$dist"
cmake --install "$app" --prefix "$dist/install" > /dev/null
# Everything in one folder: the programs find their data beside themselves.
mv "$dist/install/bin" "$stage"
rm -rf "$dist/install"

# Plugins are loaded at run time, so no import names them: the Windows platform, and the ICO
# reader for the window's icon. The style (Fusion) and the PNG reader are inside Qt's DLLs.
mkdir -p "$stage/platforms" "$stage/imageformats"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/imageformats/"

# The DLLs the programs and plugins import, and what those import in turn, found in Qt's and the
# compiler's folders. A DLL found in neither is the system's; Wine's copy of the system's DLLs
# tells a misspelt or missing one from a real one.
wine_dlls=$(dirname "$(find /usr/lib/x86_64-linux-gnu/wine /usr/lib/wine -name kernel32.dll -path '*x86_64-windows*' 2> /dev/null | head -1)")
search=("$qt/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")" /usr/x86_64-w64-mingw32/lib)
pending=("$stage"/*.exe "$stage"/*/*.dll)
declare -A seen
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    # API sets (api-ms-win-*, ext-ms-win-*) are names the system's loader maps to its own DLLs.
    [[ "$key" == api-ms-win-* || "$key" == ext-ms-win-* ]] && continue
    found=$(find "${search[@]}" -maxdepth 1 -iname "$dll" -print -quit)
    if [ -n "$found" ]; then
      cp "$found" "$stage/"
      pending+=("$stage/$(basename "$found")")
    elif [ -z "$(find "$wine_dlls" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
      echo "$(basename "$file") imports $dll, which is neither Qt's, the compiler's nor the system's" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll
cp LICENSE "$stage/LICENSE.txt"

zip=$dist/kolvane-$version-windows-x64.zip
# Sorted names and one time inside, so the same build gives the same archive.
(cd "$dist" && find "kolvane-$version" -type f | LC_ALL=C sort > files.txt &&
  cmake -E tar cf "$zip" --format=zip --mtime="2026-01-01 00:00:00 UTC" --files-from=files.txt)

# The uninstaller removes exactly the files the installer wrote: their list is made from the
# staged folder.
# NSIS reads "$" as the start of a variable: "$$" is one.
nsis_names() { sed 's|^\./||; s|/|\\|g; s|\$|$$|g'; }
(cd "$stage" && find . -type f | LC_ALL=C sort -r | nsis_names | sed 's|.*|  Delete "$INSTDIR\\&"|') > "$dist/files.nsh"
(cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r | nsis_names | sed 's|.*|  RMDir "$INSTDIR\\&"|') >> "$dist/files.nsh"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$dist/files.nsh" \
  -DSIZE_KB="$size_kb" -DICON="$PWD/assets/icon.ico" -DOUTFILE="$dist/kolvane-$version-setup.exe" \
  dist/windows/installer.nsi

echo "== $(du -sh "$stage" | cut -f1) unpacked; $(du -h "$zip" | cut -f1) zip, $(du -h "$dist/kolvane-$version-setup.exe" | cut -f1) installer"
echo "== $zip"
echo "== $dist/kolvane-$version-setup.exe"
echo "== done in $((SECONDS - started)) s"
