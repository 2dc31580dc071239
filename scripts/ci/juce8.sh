#!/usr/bin/env bash
# The plug-ins, the tools and the tests built against JUCE 8 in build-juce8/, then the main
# test suite run there, the host tests with it, and the DAW test when Ardour is installed.
# JUCE 8 comes from a checkout (HALVORN_JUCE8_DIR) or a source archive (HALVORN_JUCE8_ARCHIVE);
# where neither is given the suite is skipped.
set -euo pipefail
source "$(dirname "$0")/../common.sh"
source "$(dirname "$0")/lib/juce8.sh"

if ! juce8_present; then
    echo "juce8: skipped, $(juce8_absence)"
    exit "$ci_skipped"
fi

install_packages
juce8_build="${HALVORN_JUCE8_BUILD_DIR:-$repo_root/build-juce8}"
juce8_source=$(juce8_tree "$juce8_build/juce")
version=$(juce8_tree_version "$juce8_source")
version=${version:-8}
echo "juce8: building against JUCE $version in $juce8_source"

cmake -S "$repo_root" -B "$juce8_build" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=ON \
      -DHALVORN_JUCE_DIR="$juce8_source"
cmake --build "$juce8_build" --parallel "$jobs"
ctest --test-dir "$juce8_build" --output-on-failure --parallel "$jobs" --timeout 900
echo "juce8: the main suite and the host tests pass on JUCE $version"

# The DAW test's tool is built with the rest; where the DAW suite has installed Ardour, the
# JUCE 8 VST3 goes through it too.
if command -v ardour7-lua >/dev/null 2>&1; then
    bash "$repo_root/tests/daw/run.sh" "$juce8_build"
else
    echo "juce8: Ardour is not installed, so the DAW test did not run on JUCE $version"
fi
