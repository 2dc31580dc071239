#!/usr/bin/env bash
# The plug-ins, the tools and the tests built against JUCE 8 (the source archive CI keeps
# beside the project, or the one HALVORN_JUCE8_ARCHIVE names) in build-juce8/, then the
# main test suite run there, the host tests with it, and the DAW test when Ardour is
# installed. Skipped where the archive is absent.
set -euo pipefail
source "$(dirname "$0")/../common.sh"
source "$(dirname "$0")/lib/juce8.sh"

if ! juce8_present; then
    echo "juce8: skipped, no JUCE $juce8_version archive at $juce8_archive (HALVORN_JUCE8_ARCHIVE names another)"
    exit "$ci_skipped"
fi

install_packages
juce8_build="${HALVORN_JUCE8_BUILD_DIR:-$repo_root/build-juce8}"
juce8_tree=$(juce8_unpack "$juce8_build/juce")
echo "juce8: building against $juce8_tree"

cmake -S "$repo_root" -B "$juce8_build" -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=ON \
      -DHALVORN_JUCE_DIR="$juce8_tree"
cmake --build "$juce8_build" --parallel "$jobs"
ctest --test-dir "$juce8_build" --output-on-failure --parallel "$jobs" --timeout 900
echo "juce8: the main suite and the host tests pass on JUCE $juce8_version"

# The DAW test's tool is built with the rest; where the DAW suite has installed Ardour, the
# JUCE 8 VST3 goes through it too.
if command -v ardour7-lua >/dev/null 2>&1; then
    bash "$repo_root/tests/daw/run.sh" "$juce8_build"
else
    echo "juce8: Ardour is not installed, so the DAW test did not run on JUCE $juce8_version"
fi
