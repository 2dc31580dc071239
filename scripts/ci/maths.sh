#!/usr/bin/env bash
# The exact maths functions against the C library, bit for bit: every float for expf, every
# positive base for the presets' powf exponents, grids for the rest (tests/maths/MathsCheck.cpp).
# Reuses the main build; builds only the check program if it is missing or out of date.
set -euo pipefail
source "$(dirname "$0")/../common.sh"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    configure -DHALVORN_BUILD_TESTS=ON
fi
cmake --build "$build_dir" --target halvorn_maths_check --parallel "$jobs"
"$build_dir/tests/maths/halvorn_maths_check" --threads "$jobs"
