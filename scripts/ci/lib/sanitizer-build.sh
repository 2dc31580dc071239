# The clang-14 builds the sanitizer and fuzzing suites share, sourced by scripts/ci/*.sh. They
# are the configure presets headless-sanitizer (build-sanitize/) and headless-thread-sanitizer
# (build-tsan/) of CMakePresets.json, whose flags are explained here:
#
# ASan and UBSan are optimised enough to fuzz at a useful rate, with frames kept for readable
# reports. Any undefined behaviour they check aborts; the fuzzer's coverage hooks go into all
# the code, so the fuzz targets see into the processor and JUCE, and the tests simply ignore
# them. One check is left out (-fno-sanitize=enum) for a harmless JUCE defect the plug-in
# cannot keep away from: a WAV header with WAVE_FORMAT_EXTENSIBLE and more than 128 channels
# makes JUCE's WAV reader name its channels past the last value of
# AudioChannelSet::ChannelType, in its constructor, before halvorn-render can look at the
# channel count (found by the render-input fuzz target; the value is only used as a bit index).
# An ignore list for just that function would name a file by its absolute path, which ccache
# cannot share between clones.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/../../common.sh"

sanitize_dir="$repo_root/build-sanitize"
tsan_dir="$repo_root/build-tsan"

# llvm-14 brings llvm-symbolizer, which turns the sanitizers' addresses into file:line.
sanitizer_packages=(clang-14 libclang-rt-14-dev llvm-14)

# The presets give ctest these; the fuzz runs start the programs themselves.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$repo_root/scripts/ci/lsan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# The ASan+UBSan build: the dsp and processor tests, the reliability tests and the fuzz targets.
build_sanitize()
{
    install_packages "${sanitizer_packages[@]}"
    (cd "$repo_root" && cmake --preset headless-sanitizer && cmake --build --preset headless-sanitizer --parallel "$jobs")
}

# The TSan build of the concurrency test.
build_thread_sanitizer()
{
    install_packages "${sanitizer_packages[@]}"
    (cd "$repo_root" && cmake --preset headless-thread-sanitizer && cmake --build --preset headless-thread-sanitizer --parallel "$jobs")
}
