#!/usr/bin/env bash
# Builds Halvorn with its tests and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900
