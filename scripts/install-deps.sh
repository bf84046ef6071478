#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Idempotent: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # tests
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libxml2-utils xvfb xauth locales
  # the game window's properties as the window system holds them (xwininfo, xprop)
  x11-utils
  # core dependencies
  zlib1g-dev libzstd-dev liblzma-dev libbz2-dev libflac-dev retroarch-dev lzma-dev
  # XPRESS Huffman of the online initial-state transfer
  libwim-dev
  # launcher window, and a font face it falls back to
  libgtk-3-dev fonts-dejavu-core
  # game program: window, sound, controllers, menus, OpenGL on Mesa, and Xlib's header for the
  # display's loss
  libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri libx11-dev
  # assemblers for the CPU test programs
  binutils-m68k-linux-gnu z80asm
  # archive fixtures made at test time
  zip 7zip python3
  # the core in a real libretro host, headless, with a session bus of its own for each run
  # (dbus-run-session: libdbus only recommends the bus daemon)
  retroarch xauth libgl1-mesa-dri dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet; refresh them when the install cannot find a package.
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
