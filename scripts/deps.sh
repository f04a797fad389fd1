#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and
# quick when everything is already there. With --bench also LuaJIT and Lua
# 5.4, which bench/interp_compare.sh sets beside the interpreter's figures,
# and valgrind, whose callgrind bench/game_code_counts.sh counts with.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3
  clang libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjson-c-dev libzip-dev libutf8proc-dev zlib1g-dev libpcre2-dev
  libsdl2-dev libogg-dev libvorbisidec-dev libvorbis-dev libmpg123-dev lame
  # The window system's boxes draw their text with the X server's fonts:
  # without xfonts-base none is shown on the virtual screen.
  libepoxy-dev xvfb xauth libgl1-mesa-dri xfonts-base libx11-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libdeflate-dev libsquish-dev
  libcurl4-openssl-dev
  libbox2d-dev
  libfreetype-dev fonts-dejavu-core
)
[ "${1:-}" = "--bench" ] && packages+=(luajit lua5.4 valgrind)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
