#!/usr/bin/env bash
# The dsp tests on the portable lanes, the only code a non-x86 build gets, built on x86: the
# scalar preset of CMakePresets.json (build-scalar/, only the dsp library and its tests). Its
# tests include one that the library itself, not only the tests, is built on those lanes.
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$repo_root"

install_packages
cmake --preset scalar
cmake --build --preset scalar --parallel "$jobs"
ctest --preset scalar --parallel "$jobs"
echo "scalar: the dsp tests pass on the portable lanes"
