#!/usr/bin/env bash
# Builds Halvorn with its tests and runs every test: the main suite, then each further
# suite under scripts/ci/ (sanitizer builds, fuzzing, the Windows module, a real DAW).
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900

shopt -s nullglob
for suite in "$repo_root"/scripts/ci/*.sh; do
    echo "=== $(basename "$suite" .sh) ==="
    bash "$suite"
done
