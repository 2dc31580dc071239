#!/usr/bin/env bash
# The test suites under sanitizers: the dsp, processor, reliability and fuzz-replay tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/), then the
# concurrency test built with ThreadSanitizer (build-tsan/). Any report fails the run.
set -euo pipefail
source "$(dirname "$0")/lib/sanitizer-build.sh"
cd "$repo_root"

build_sanitize
ctest --preset headless-sanitizer --parallel "$jobs"

build_thread_sanitizer
ctest --preset headless-thread-sanitizer
