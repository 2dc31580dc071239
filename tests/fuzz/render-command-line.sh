#!/usr/bin/env bash
# Runs halvorn-render on every file in the given folders, with the output going to a
# scratch folder, once with the file as IN and once with it as the --state file of a render
# of the demo signal: each run must render (exit 0) or fail with one clean error (exit 1)
# within its time limit. A signal, another exit code or a time-out fails the test.
set -euo pipefail
render="$1"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$render" --make-demo "$scratch/demo.wav" 2> /dev/null

runs=0
failures=0
check()
{
    local what="$1"
    shift
    runs=$((runs + 1))
    set +e
    timeout 60 "$render" "$@" > "$scratch/stdout" 2> "$scratch/stderr"
    local status=$?
    set -e
    if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
        failures=$((failures + 1))
        echo "FAILED: $what: exit status $status"
        head -c 2000 "$scratch/stderr"
    elif [ "$status" -eq 1 ] && [ "$(grep -c '^halvorn-render: ' "$scratch/stderr")" -ne 1 ]; then
        failures=$((failures + 1))
        echo "FAILED: $what: the error is not one line from halvorn-render:"
        head -c 2000 "$scratch/stderr"
    fi
}

while IFS= read -r -d '' input; do
    check "$input" "$input" "$scratch/out.wav" --force
    check "--state $input" "$scratch/demo.wav" "$scratch/out.wav" --force --state "$input"
done < <(find "$@" -type f -print0 | sort -z)

echo "$runs runs of halvorn-render, $failures failures"
[ "$runs" -gt 0 ] && [ "$failures" -eq 0 ]
