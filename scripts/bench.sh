#!/usr/bin/env bash
# Builds and runs the benchmarks: the 8x chain and processBlock against a peer chain
# built from juce::dsp::Oversampling, with the goals checked as ratios in one run.
# Extra arguments go to Google Benchmark (for example --benchmark_repetitions=5).
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
bench_dir="${HALVORN_BENCH_DIR:-$repo_root/build-bench}"
cmake -S "$repo_root" -B "$bench_dir" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_BENCH=ON \
      -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=OFF
cmake --build "$bench_dir" --target halvorn_bench --parallel "$jobs"
"$bench_dir/bench/halvorn_bench_artefacts/Release/halvorn_bench" --benchmark_min_time=0.2 "$@"

# halvorn-render against ffmpeg on the same file: goals of their own, apart from the chain's
# (bench/README.md, "The renderer").
render_dir="${HALVORN_BENCH_RENDER_DIR:-$repo_root/build-bench-render}"
cmake -S "$repo_root" -B "$render_dir" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=OFF
cmake --build "$render_dir" --target halvorn-render --parallel "$jobs"
bash "$repo_root/bench/render-throughput.sh" "$render_dir/tools/halvorn-render" "${HALVORN_BENCH_RENDER_RUNS:-5}"
