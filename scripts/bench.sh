#!/usr/bin/env bash
# Builds and runs the benchmarks: processBlock against a peer chain built from
# juce::dsp::Oversampling, the two run in turns, each goal judged on the median of the
# per-repetition ratios. Arguments go to the bench: --repetitions=N (default 11),
# --details for the Google Benchmark listing of every chain (any --benchmark_... argument
# also asks for it and goes to Google Benchmark), --no-goals to skip the goal table.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
bench_dir="${HALVORN_BENCH_DIR:-$repo_root/build-bench}"
cmake -S "$repo_root" -B "$bench_dir" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_BENCH=ON \
      -DHALVORN_BUILD_TESTS=OFF -DHALVORN_BUILD_TOOLS=OFF
cmake --build "$bench_dir" --target halvorn_bench --parallel "$jobs"
"$bench_dir/bench/halvorn_bench_artefacts/Release/halvorn_bench" "$@"


# halvorn-render against ffmpeg on the same file: goals of their own, apart from the chain's
# (bench/README.md, "The renderer").
render_dir="${HALVORN_BENCH_RENDER_DIR:-$repo_root/build-bench-render}"
cmake -S "$repo_root" -B "$render_dir" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=OFF
cmake --build "$render_dir" --target halvorn-render --parallel "$jobs"
bash "$repo_root/bench/render-throughput.sh" "$render_dir/tools/halvorn-render" "${HALVORN_BENCH_RENDER_RUNS:-5}"
