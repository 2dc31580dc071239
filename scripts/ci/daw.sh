#!/usr/bin/env bash
# Halvorn in a real DAW: installs Debian's Ardour 7 and runs tests/daw/run.sh against the
# main Release build (which scripts/test.sh has built by now; built here otherwise).
set -euo pipefail
source "$(dirname "$0")/../common.sh"

install_packages ardour
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs" --target Halvorn_VST3 halvorn-render halvorn_daw_tool
bash "$repo_root/tests/daw/run.sh" "$build_dir"
