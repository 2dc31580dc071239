#!/usr/bin/env bash
# Builds Halvorn with its tests and runs every test: the main suite in build/, then each
# further suite under scripts/ci/ (sanitizer builds, fuzzing, the Windows module, a real
# DAW, JUCE 8, ...), which reuse that build where they can. Every suite runs even when an
# earlier one failed; the end of each failed suite's output is repeated at the end, then a
# summary gives each suite's verdict and time, and the exit status is non-zero when any
# suite failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages

main_suite()
{
    configure -DHALVORN_BUILD_TESTS=ON
    cmake --build "$build_dir" --parallel "$jobs"
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900
}

summary=()
notes_dir="$(mktemp -d)"
trap 'rm -rf "$notes_dir"' EXIT
any_failed=0
failed_suites=()
started=$SECONDS

# run_suite NAME COMMAND...: runs COMMAND in a shell of its own that stops at its first
# failure, and records its verdict, its time and the notes it left in $HALVORN_CI_NOTES.
run_suite()
{
    local name="$1" status=0 begun=$SECONDS verdict
    shift
    echo "=== $name ==="
    set +e
    (
        set -euo pipefail
        export HALVORN_CI_NOTES="$notes_dir/$name"
        "$@"
    ) 2>&1 | tee "$notes_dir/$name.log"
    status=${PIPESTATUS[0]}
    set -e
    case "$status" in
        0) verdict=passed ;;
        "$ci_skipped") verdict=skipped ;;
        *) verdict="FAILED (exit $status)"; any_failed=1; failed_suites+=("$name") ;;
    esac
    summary+=("$(printf '%-12s %-18s %6d s' "$name" "$verdict" $((SECONDS - begun)))")
    if [ -s "$notes_dir/$name" ]; then
        while IFS= read -r note; do
            summary+=("$(printf '    %s' "$note")")
        done < "$notes_dir/$name"
    fi
}

run_suite main main_suite

shopt -s nullglob
for suite in "$repo_root"/scripts/ci/*.sh; do
    run_suite "$(basename "$suite" .sh)" bash "$suite"
done

# A long run's log is often read from its end only: repeat the end of what each failed
# suite printed just above the summary.
for name in "${failed_suites[@]}"; do
    echo
    echo "=== the last lines $name printed ==="
    tail -n 60 "$notes_dir/$name.log"
done

echo
echo "=== summary ==="
printf '%s\n' "${summary[@]}"
printf '%-12s %-18s %6d s\n' "all" "$([ "$any_failed" = 0 ] && echo passed || echo FAILED)" $((SECONDS - started))
exit "$any_failed"
