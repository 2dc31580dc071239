#!/usr/bin/env bash
# Runs halvorn-render on every file in the given folders, with the output going to a
# scratch folder: each run must render (exit 0) or fail with one clean error (exit 1)
# within its time limit. A signal, another exit code or a time-out fails the test.
set -euo pipefail
render="$1"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

runs=0
failures=0
while IFS= read -r -d '' input; do
    runs=$((runs + 1))
    set +e
    timeout 60 "$render" "$input" "$scratch/out.wav" > "$scratch/stdout" 2> "$scratch/stderr"
    status=$?
    set -e
    if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
        failures=$((failures + 1))
        echo "FAILED: $input: exit status $status"
        head -c 2000 "$scratch/stderr"
    elif [ "$status" -eq 1 ] && [ "$(grep -c '^halvorn-render: ' "$scratch/stderr")" -ne 1 ]; then
        failures=$((failures + 1))
        echo "FAILED: $input: the error is not one line from halvorn-render:"
        head -c 2000 "$scratch/stderr"
    fi
done < <(find "$@" -type f -print0 | sort -z)

echo "$runs inputs through halvorn-render, $failures failures"
[ "$runs" -gt 0 ] && [ "$failures" -eq 0 ]
