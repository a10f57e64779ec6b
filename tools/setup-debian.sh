#!/usr/bin/env bash
# Installs what building, testing and running Kolvane need on Debian 12, skipping what is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev   # build, sanitizers, libFuzzer
  libgtest-dev libbenchmark-dev                        # tests, benchmarks
  qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins       # widgets, OpenGL widget, platform plugins
  libgl-dev libgl1-mesa-dri                            # OpenGL headers; Mesa's software renderer
  libssl-dev                                           # SHA-256 in the CLI (libcrypto)
  xvfb xauth fonts-dejavu-core                         # headless display for GUI tests
  desktop-file-utils appstream                         # validators of the menu entry and metadata
  imagemagick                                          # screen grabs of the installed package's window
  libdeflate-dev pkg-config                            # PNG images inside exported .glb files and PNG files
  libicu-dev                                           # the CLI's case folding of file names, without Qt
  libtinygltf-dev                                      # reads exported .glb files back in tests
  blender python3-numpy                                # imports exported .glb files in tests, as users do
  g++-mingw-w64-x86-64-posix googletest wine64         # Windows build of the reader, tests under Wine
  nsis                                                 # the Windows installer (makensis)
  xdotool                                              # keys and clicks for the Windows window under Wine
  dpkg-dev                                             # apt-get source libdeflate and Qt (and make) for the Windows build
  shared-mime-info libfile-mimeinfo-perl               # file types checked by content (mimetype)
  xdg-utils lintian                                    # the installed package's checks (xdg-mime, lintian)
)
# The glTF validator runs on node; a node from elsewhere (with its own npm) serves as well.
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
