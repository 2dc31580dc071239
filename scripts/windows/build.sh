#!/usr/bin/env bash
# Cross-builds the Windows VST3 module and its probe into <build>/module and <build>/probe.
# Leaves <build>/module/Halvorn_artefacts/Release/VST3/Halvorn.vst3 and the zip of it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${HALVORN_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${HALVORN_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

bash "$here/build-deps.sh"

# The toolchain confines package searches to the Windows root, so JUCE's CMake files are named.
juce_dir=${HALVORN_JUCE_CMAKE_DIR:-}
if [ -z "$juce_dir" ]; then
    config=$(ls -d /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake 2>/dev/null | head -n 1 || true)
    [ -n "$config" ] || { echo "build: JUCE's CMake package not found (juce-modules-source)" >&2; exit 1; }
    juce_dir=$(dirname "$config")
fi

export CCACHE_DIR=${CCACHE_DIR:-$build/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1

cross=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DJUCE_DIR="$juce_dir"
)

cmake -S "$root" -B "$build/module" "${cross[@]}" \
    -DHALVORN_WINDOWS_DEPS="$build/deps/prefix" \
    -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build/module" --parallel "$jobs" --target Halvorn_VST3_zip

cmake -S "$root/tests/windows" -B "$build/probe" "${cross[@]}" >/dev/null
cmake --build "$build/probe" --parallel "$jobs"

echo "build: $build/module/Halvorn_artefacts/Release/VST3/Halvorn.vst3"
