#!/usr/bin/env bash
# Regenerates the README's editor screenshots in docs/images/: the editor painted headless
# at its default settings, at the "Converter 6dB" preset with +6 dB of gain and a test
# signal running, and the same with "Show Output" on.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs" --target halvorn_ui_screenshots

mkdir -p "$repo_root/docs/images"
"$build_dir/tests/ui/halvorn_ui_screenshots" "$repo_root/docs/images"
