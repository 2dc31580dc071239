#!/usr/bin/env bash
# Cross-builds the Windows VST3 module, halvorn-render.exe and the probe into <build>/module and
# <build>/probe. Leaves <build>/module/Halvorn_artefacts/Release/VST3/Halvorn.vst3,
# <build>/module/tools/halvorn-render.exe and the zip of both beside.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$windows_scripts/build-deps.sh"
bash "$windows_scripts/build-render-deps.sh"

# Debian's JUCE 7 only: JUCE 8 refuses MinGW (docs/windows.md).
# The toolchain confines package searches to the Windows root, so JUCE's CMake files are named.
juce_dir=${HALVORN_JUCE_CMAKE_DIR:-}
if [ -z "$juce_dir" ]; then
    config=$(ls -d /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake 2>/dev/null | head -n 1 || true)
    [ -n "$config" ] || { echo "build: JUCE's CMake package not found (juce-modules-source)" >&2; exit 1; }
    juce_dir=$(dirname "$config")
fi

cross=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DJUCE_DIR="$juce_dir"
)

echo "build: cross-building the module and halvorn-render"
logged module-configure cmake -S "$root" -B "$build/module" "${cross[@]}" \
    -DHALVORN_WINDOWS_DEPS="$build/deps/prefix" -DHALVORN_WINDOWS_RENDER_DEPS="$build/render-deps/prefix" \
    -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=ON
logged module-build cmake --build "$build/module" --parallel "$jobs" --target Halvorn_VST3_zip halvorn-render

echo "build: cross-building the probe"
logged probe-configure cmake -S "$root/tests/windows" -B "$build/probe" "${cross[@]}"
logged probe-build cmake --build "$build/probe" --parallel "$jobs"

echo "build: $(ls "$build/module"/*.zip)"
