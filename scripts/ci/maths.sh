#!/usr/bin/env bash
# The exact maths functions against the C library, bit for bit: every float for expf, every
# positive base for the presets' powf exponents, grids for the rest (tests/maths/MathsCheck.cpp).
# Reuses the main build; builds only the check program if it is missing or out of date.
set -euo pipefail
source "$(dirname "$0")/../common.sh"

# The functions follow the build of glibc's expf, powf and exp that its loader picks on a
# processor with FMA and AVX2; elsewhere the C library runs its SSE2 build, which rounds two
# expf inputs differently, so there is nothing to compare against.
if ! grep -qw fma /proc/cpuinfo || ! grep -qw avx2 /proc/cpuinfo; then
    echo "maths: this processor lacks FMA or AVX2, so the C library runs other builds of expf and powf than the ones the audio path follows; skipped"
    exit "$ci_skipped"
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    configure -DHALVORN_BUILD_TESTS=ON
fi
cmake --build "$build_dir" --target halvorn_maths_check --parallel "$jobs"
"$build_dir/tests/maths/halvorn_maths_check" --threads "$jobs"
