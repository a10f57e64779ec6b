# Sourced by the Windows build scripts (tools/test-windows.sh, tools/build-qt-windows.sh,
# tools/package-windows.sh): what the cross-build needs beyond Debian's MinGW-w64 packages.
# The functions print their result for $(...), so a failure inside one must stop the script too.
shopt -s inherit_errexit

# fetch_debian_source APT_DIR PACKAGE VERSION: one of Debian's source packages, the very version
# the Linux build links, for a library Debian builds no MinGW copy of. apt checks the Sources
# index against the archive's signed Release file and every file against the index, so nothing
# unchecked is built. Its state for this lives in APT_DIR; the system's sources and lists are
# not touched. The unpacked source ends up in APT_DIR/source; its folder is printed.
fetch_debian_source() {
  local apt_dir=$1 package=$2 version=$3
  rm -rf "$apt_dir/source"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } > "$apt_dir/sources.list"
  local apt=(apt-get -q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
  "${apt[@]}" update >&2
  (cd "$apt_dir/source" && "${apt[@]}" source --only-source "$package=$version" >&2)
  find "$apt_dir/source" -mindepth 1 -maxdepth 1 -type d | head -1
}

# windows_googletest BUILD TOOLCHAIN LAUNCHER...: GoogleTest from Debian's sources, built with the
# same compiler into BUILD once; its install folder is printed.
windows_googletest() {
  local build=$1 toolchain=$2
  shift 2
  local gtest=$build/googletest-install
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" "$@" >&2
    cmake --build "$build/googletest" --target install >&2
  fi
  echo "$gtest"
}

# windows_libdeflate BUILD: libdeflate for MinGW, built once into BUILD; its folder is printed.
# Debian builds none for MinGW, and PNG files come out byte for byte the same only from the same
# compressor, so it is the very version the Linux build links, from Debian's source package.
windows_libdeflate() {
  local build=$1
  local deflate=$build/libdeflate-install
  local version
  version=$(dpkg-query -W -f='${source:Version}' libdeflate-dev)
  if [ "$(cat "$deflate/version" 2> /dev/null)" != "$version" ]; then
    rm -rf "$deflate"
    local src
    src=$(fetch_debian_source "$build/apt" libdeflate "$version")
    # The library alone, with upstream's own Makefile, which knows MinGW.
    make -C "$src" -j2 CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib >&2
    mkdir -p "$deflate/include" "$deflate/lib"
    cp "$src/libdeflate.h" "$deflate/include/"
    cp "$src/libdeflatestatic.lib" "$deflate/lib/libdeflate.a"
    echo "$version" > "$deflate/version"
  fi
  echo "$deflate"
}

# linux_build_for_windows FOLDER LAUNCHER...: configures a small Release build for Linux without
# the window in FOLDER: the CLI the Windows one is compared with, and the generators of the demo
# cache and of larger caches, which a cross-build cannot run itself.
linux_build_for_windows() {
  local folder=$1
  shift
  # GCC 12 warns falsely inside libstdc++'s string concatenation when optimising (-Wrestrict).
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVANE_GUI=OFF -DKOLVANE_GLTF=ON -DKOLVANE_TESTS=OFF \
    -DKOLVANE_BENCH=ON -DCMAKE_CXX_FLAGS=-Wno-restrict "$@" >&2
}
