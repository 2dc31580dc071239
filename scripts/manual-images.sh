#!/usr/bin/env bash
# Redraws the manual's curve pictures (docs/images/curves/*.svg) from the clip curve code
# the plug-in runs, with the build's halvorn_curve_pictures (built here if needed), and the
# demo figures it quotes from the demo render (scripts/manual-demo-figures.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    install_packages
    configure -DHALVORN_BUILD_TESTS=OFF
fi
cmake --build "$build_dir" --parallel "$jobs" --target halvorn_curve_pictures

out_dir="$repo_root/docs/images/curves"
mkdir -p "$out_dir"
"$build_dir/tools/curve-pictures/halvorn_curve_pictures" "$out_dir"

# The demo's figures quoted in the manual, from the same build's renderer.
cmake --build "$build_dir" --parallel "$jobs" --target halvorn-render
bash "$repo_root/scripts/manual-demo-figures.sh" "$build_dir/tools/halvorn-render" "$repo_root/docs/manual.md"
