#!/usr/bin/env bash
# Takes the reference the Windows module is compared with from the Linux build of the same tree:
# builds the Linux VST3 (unless HALVORN_LINUX_VST3 names one), halvorn-render and the probe
# natively, and has the probe save a render and a state blob into <build>/reference.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle=${HALVORN_LINUX_VST3:-}
if [ -z "$bundle" ]; then
    echo "reference: building the Linux module and halvorn-render"
    logged linux-configure cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=ON
    logged linux-build cmake --build "$build/linux" --parallel "$jobs" --target Halvorn_VST3 halvorn-render
    bundle=$build/linux/Halvorn_artefacts/Release/VST3/Halvorn.vst3
elif [ -z "${HALVORN_LINUX_RENDER:-}" ] && [ ! -x "$build/linux/tools/halvorn-render" ]; then
    echo "reference: building the Linux halvorn-render"
    logged linux-configure cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=ON
    logged linux-build cmake --build "$build/linux" --parallel "$jobs" --target halvorn-render
fi

echo "reference: building the probe for Linux"
logged probe-linux-configure cmake -S "$root/tests/windows" -B "$build/probe-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release
logged probe-linux-build cmake --build "$build/probe-linux" --parallel "$jobs"

rm -rf "$build/reference"
mkdir -p "$build/reference"
log=$build/logs/probe-linux.log
if ! "$build/probe-linux/halvorn-vst3-probe" "$bundle" --write-reference "$build/reference" > "$log" 2>&1; then
    grep -v '^ok' "$log"
    echo "reference: the Linux module failed the probe (full log: $log)" >&2
    exit 1
fi
echo "reference: Linux module $(tail -n 1 "$log"), render and state saved in $build/reference"
