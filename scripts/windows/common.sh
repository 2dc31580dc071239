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

# The checks of probe.sh, render.sh and test.sh: each prints one line, "ok   WHAT" or
# "FAIL WHAT: DETAIL", and is counted in passed and failed.
passed=0
failed=0

# check WHAT DETAIL COMMAND...: one line for the outcome of COMMAND, with DETAIL on failure.
check()
{
    local what=$1 detail=$2
    shift 2
    if "$@"; then
        echo "ok   $what"; passed=$((passed + 1))
    else
        echo "FAIL $what${detail:+: $detail}"; failed=$((failed + 1))
    fi
}

# checks_passed NAME: the tally line, "NAME: P passed, F failed"; succeeds when none failed.
checks_passed()
{
    echo "$1: $passed passed, $failed failed"
    [ "$failed" = 0 ]
}

# Windows' own DLLs, present on every installation; anything else would have to ship beside the
# module or the program, and a MinGW runtime DLL there means the static link failed.
windows_system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
opengl32.dll rpcrt4.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll
version.dll wininet.dll winmm.dll winspool.drv ws2_32.dll wsock32.dll "
windows_system_dlls=" $(echo $windows_system_dlls) "

# check_system_imports WHAT FILE: a check that the Windows binary FILE imports Windows' own DLLs
# and nothing else.
check_system_imports()
{
    local what=$1 file=$2 imports foreign="" dll
    imports=$(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | xargs)
    for dll in $imports; do
        case "$windows_system_dlls" in *" $dll "*) ;; *) foreign="$foreign $dll" ;; esac
    done
    check "$what" "${foreign:+not system:$foreign; }imports: $imports" [ -n "$imports" -a -z "$foreign" ]
}

# The lane paths of the dsp code that this processor can run, each forced in turn through
# HALVORN_DSP_LANES by the checks that compare renders: SSE2 always, AVX2 with FMA where the
# processor has both, and the AVX2 forms built for AVX-512VL where it has AVX-512F and VL too.
lane_paths="sse2"
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then
    lane_paths="sse2 avx2"
    if grep -qw avx512f /proc/cpuinfo && grep -qw avx512vl /proc/cpuinfo; then
        lane_paths="sse2 avx2 avx512"
    fi
fi
