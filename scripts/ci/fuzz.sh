#!/usr/bin/env bash
# Bounded fuzzing in the ASan+UBSan build: the state fuzz target, the built VST3 module's
# state target (and the renderer's input target where it exists), each for
# HALVORN_FUZZ_SECONDS (90 by default), side by side.
# docs/reliability.md has the commands for a long run.
set -euo pipefail
source "$(dirname "$0")/lib/sanitizer-build.sh"

build_sanitize

seconds="${HALVORN_FUZZ_SECONDS:-90}"
fuzz_dir="$sanitize_dir/tests/fuzz"
work="$sanitize_dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work"

run_target()
{
    local name="$1" seeds="$2"
    local corpus="$work/$name-corpus" artifacts="$work/$name-artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ "$name" = module ]; then
        # The module target saves its seeds from the module itself as it starts.
        mkdir -p "$seeds"
        export HALVORN_FUZZ_WRITE_SEEDS="$seeds"
    else
        "$fuzz_dir/halvorn_fuzz_seeds" "$name" "$seeds"
    fi
    local inputs=("$corpus" "$seeds")
    [ -d "$repo_root/tests/fuzz/regressions/$name" ] && inputs+=("$repo_root/tests/fuzz/regressions/$name")
    if [ "$name" = render ]; then
        # The render target loads every input as a --state file too.
        "$fuzz_dir/halvorn_fuzz_seeds" state "$seeds-state"
        inputs+=("$seeds-state" "$repo_root/tests/fuzz/regressions/state")
    fi
    "$fuzz_dir/halvorn_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}" > "$work/$name.log" 2>&1
}

targets=(state)
[ -x "$fuzz_dir/halvorn_fuzz_render" ] && targets+=(render)
[ -x "$fuzz_dir/halvorn_fuzz_module" ] && targets+=(module)

pids=()
for target in "${targets[@]}"; do
    run_target "$target" "$work/$target-seeds" &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        status=ok
    else
        status=FAILED
        failed=1
    fi
    corpus_files=$(find "$work/$target-corpus" -type f | wc -l)
    echo "--- fuzz $target: $status, $corpus_files new corpus inputs"
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^#[0-9]+ +DONE" "$work/$target.log" || true
    if [ "$status" = FAILED ]; then
        sed -n '/ERROR:\|property failed\|runtime error\|Test unit written/,$p' "$work/$target.log" | head -n 40 || true
        ls -l "$work/$target-artifacts"
        # The machine a CI run used is gone afterwards: each input that broke a property is
        # printed, compressed, so that it can be saved as a regression from the log alone
        # (base64 -d | gunzip > tests/fuzz/regressions/$target/NAME).
        for artifact in "$work/$target-artifacts"/*; do
            [ -f "$artifact" ] || continue
            echo "input $(basename "$artifact") ($(stat -c %s "$artifact") bytes), gzip | base64:"
            gzip -9c "$artifact" | base64 -w 0
            echo
        done
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "fuzzing found an input that breaks a property (see above)"
    exit 1
fi
echo "fuzzing: ${targets[*]} ran ${seconds}s each without a finding"
