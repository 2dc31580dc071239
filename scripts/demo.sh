#!/usr/bin/env bash
# Makes the demo signal, clips it through the built halvorn-render with the
# "Smooth 6dB" curve driven 6 dB into it, and prints the render's report.
set -euo pipefail
build_dir="$(cd "${1:?build folder}" && pwd)"
render="$build_dir/tools/halvorn-render"
demo_dir="$build_dir/demo"

mkdir -p "$demo_dir"
"$render" --make-demo "$demo_dir/halvorn-demo.wav" --force 2>&1
"$render" "$demo_dir/halvorn-demo.wav" "$demo_dir/halvorn-demo-clipped.wav" --preset "Smooth 6dB" --gain 6 --force 2>&1
