#!/usr/bin/env bash
# The dsp tests on the portable lanes (-DHALVORN_DSP_SCALAR=ON), the only code a non-x86
# build gets, built on x86 in build-scalar/. Only the dsp library and its tests are built.
set -euo pipefail
source "$(dirname "$0")/../common.sh"

install_packages
scalar_dir="${HALVORN_SCALAR_BUILD_DIR:-$repo_root/build-scalar}"
cmake -S "$repo_root" -B "$scalar_dir" -DCMAKE_BUILD_TYPE=Release -DHALVORN_DSP_SCALAR=ON \
      -DHALVORN_BUILD_TESTS=ON -DHALVORN_BUILD_TOOLS=OFF
cmake --build "$scalar_dir" --parallel "$jobs" --target halvorn_dsp_tests

# The definition must reach the library itself, not only the tests.
grep -q -- "-DHALVORN_DSP_SCALAR" "$scalar_dir/dsp/CMakeFiles/halvorn_dsp.dir/flags.make" \
    || { echo "scalar: halvorn_dsp was not built with HALVORN_DSP_SCALAR" >&2; exit 1; }
"$scalar_dir/tests/dsp/halvorn_dsp_tests"
echo "scalar: the dsp tests pass on the portable lanes"
