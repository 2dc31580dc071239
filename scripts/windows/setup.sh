#!/usr/bin/env bash
# Installs the Debian packages the Windows cross build and its Wine test need.
# Safe to rerun: packages already present are left alone, and apt is only asked when one is missing.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64
    libz-mingw-w64-dev
    wine64
    zip
    unzip
    cmake
    ninja-build
    make
    dpkg-dev
    xauth
    xvfb
    openbox
    imagemagick
)

# Installs them as root; anyone else is told the command and the set-up stops.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
require_packages "${packages[@]}"

# The win32 thread model of GCC 12 lacks std::mutex, which JUCE needs.
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres; do
    command -v "$tool" >/dev/null || { echo "setup: $tool not found" >&2; exit 1; }
done
echo "setup: toolchain ready ($(x86_64-w64-mingw32-g++-posix -dumpversion))"
