#!/usr/bin/env bash
# The test suites under sanitizers: the dsp, processor, reliability and fuzz-replay tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/), then the
# concurrency test built with ThreadSanitizer (build-tsan/). Any report fails the run.
set -euo pipefail
source "$(dirname "$0")/lib/sanitizer-build.sh"

build_sanitize
ctest --test-dir "$sanitize_dir" --output-on-failure --parallel "$jobs" --timeout 1200

configure_sanitizer_build "$tsan_dir" "$tsan_flags"
cmake --build "$tsan_dir" --parallel "$jobs" --target halvorn_concurrency_tests
ctest --test-dir "$tsan_dir" --output-on-failure --timeout 1200 -R '^concurrency\.'
