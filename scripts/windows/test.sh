#!/usr/bin/env bash
# The Windows check CI runs: installs what is missing, cross-builds the VST3 module, halvorn-render
# and the probe, takes the reference from the Linux build of the same tree, checks the module with
# objdump and under Wine, opens its editor on a virtual display (<build>/editor-windows.png), and
# compares halvorn-render.exe's renders under Wine with the Linux renderer's.
# Everything it builds stays in <build> (default build-windows), so a rerun only rebuilds changes.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
started=$SECONDS

bash "$windows_scripts/setup.sh"
# The native build's packages and the asset tools come from the project's common setup.
(source "$root/scripts/common.sh" && install_packages)

bash "$windows_scripts/build.sh"
# The reference comes from the main Linux build when there is one (scripts/test.sh has just
# made it); bringing it up to date there costs nothing when it already is.
linux_build=${HALVORN_BUILD_DIR:-$root/build}
if [ -z "${HALVORN_LINUX_VST3:-}" ] && [ -f "$linux_build/CMakeCache.txt" ]; then
    echo "reference: reusing the Linux VST3 of $linux_build"
    logged linux-main-build cmake --build "$linux_build" --parallel "$jobs" --target Halvorn_VST3 halvorn-render
    export HALVORN_LINUX_VST3=$linux_build/Halvorn_artefacts/Release/VST3/Halvorn.vst3
    export HALVORN_LINUX_RENDER=$linux_build/tools/halvorn-render
fi
bash "$windows_scripts/reference.sh"

# run_checks NAME COMMAND...: shows the check lines COMMAND prints and counts them, and makes its
# failure a failed check even when it died before it could print one.
run_checks()
{
    local log=$build/logs/$1.log status=0
    shift
    "$@" > "$log" 2>&1 || status=$?
    grep -v -E '^([a-z]+: )?[0-9]+ passed, [0-9]+ failed$' "$log" || true
    passed=$((passed + $(grep -c '^ok ' "$log" || true)))
    failed=$((failed + $(grep -c '^FAIL ' "$log" || true)))
    if [ "$status" != 0 ] && ! grep -q '^FAIL ' "$log"; then
        check "$(basename "$log" .log) ran to the end" "exited with $status" false
    fi
}

run_checks test-probe bash "$windows_scripts/probe.sh"
run_checks test-editor bash "$windows_scripts/screenshot.sh"
run_checks test-render bash "$windows_scripts/render.sh"

echo "windows: finished in $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
