# Sourced by the Windows build scripts: where things are, the compiler cache, and a private,
# headless Wine prefix, all inside the build folder.
# shellcheck shell=bash

windows_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$windows_scripts/../.." && pwd)
build=${HALVORN_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${HALVORN_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$build/logs"

export CCACHE_DIR=${CCACHE_DIR:-$build/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1

# logged NAME COMMAND...: runs COMMAND with its output in <build>/logs/NAME.log, and shows the end
# of that log if it fails.
logged()
{
    local log=$build/logs/$1.log
    shift
    if ! "$@" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "failed: $* (full log: $log)" >&2
        return 1
    fi
}

export WINEPREFIX=$build/wine
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask for a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Wine maps the Unix root to drive Z:.
windows_path() { printf 'Z:%s' "$(realpath "$1" | sed 's|/|\\|g')"; }

prepare_wine_prefix()
{
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: creating the prefix $WINEPREFIX"
        "$wine" wineboot --init >/dev/null 2>&1
        "$wineserver" --wait
    fi
}

# Ends this prefix's wineserver, and with it any Wine process left in this prefix.
stop_wine() { "$wineserver" --kill 2>/dev/null || true; }

# The lane paths of the dsp code that this processor can run, each forced in turn through
# HALVORN_DSP_LANES by the checks that compare renders: SSE2 always, AVX2 with FMA where the
# processor has both.
lane_paths="sse2"
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
    lane_paths="sse2 avx2"
fi
