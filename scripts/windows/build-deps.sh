#!/usr/bin/env bash
# Cross-builds static libpng and libjpeg-turbo for 64-bit Windows from Debian's own source
# packages, into <build>/deps/prefix. JUCE as packaged by Debian expects these from the system;
# zlib comes from libz-mingw-w64-dev.
#
# apt runs with a private configuration under <build>/deps/apt (debian-sources.sh). A finished
# prefix is reused until this script, debian-sources.sh or the toolchain file changes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$windows_scripts/debian-sources.sh"

deps=$build/deps
prefix=$deps/prefix

key=$(cat "${BASH_SOURCE[0]}" "$windows_scripts/debian-sources.sh" "$toolchain" | sha256sum | cut -d' ' -f1)
stamp=$prefix/.built-by
fallbacks=$prefix/fallbacks.txt

# A source older than the newest Debian lists goes into the module without its fixes: say so
# where nobody can miss it, on every build that uses this prefix, and in the CI summary.
report_fallbacks()
{
    [ -s "$fallbacks" ] || return 0
    echo "deps: ======================================================================" >&2
    sed 's/^/deps: FALLBACK: /' "$fallbacks" >&2
    echo "deps: the module links these older sources; see $prefix/versions.txt" >&2
    echo "deps: ======================================================================" >&2
    if [ -n "${HALVORN_CI_NOTES:-}" ]; then
        sed 's/^/FALLBACK: /' "$fallbacks" >> "$HALVORN_CI_NOTES"
    fi
}

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] \
   && [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -d "$prefix/licenses" ]; then
    echo "deps: reusing $prefix ($(xargs < "$prefix/versions.txt"))"
    report_fallbacks
    exit 0
fi

rm -rf "$deps/src" "$deps/work" "$prefix"
mkdir -p "$deps/src" "$deps/work"

echo "deps: fetching Debian's sources of libpng1.6 and libjpeg-turbo"
private_apt "$deps" deps-apt-update
: > "$deps/fallbacks"
fetch_source libpng1.6 "$deps/src" deps "$deps/fallbacks"
fetch_source libjpeg-turbo "$deps/src" deps "$deps/fallbacks"

png_src=$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
jpeg_src=$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
[ -d "$png_src" ] && [ -d "$jpeg_src" ] || { echo "deps: unpacked sources not found" >&2; exit 1; }

zlib_root=/usr/x86_64-w64-mingw32
common=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -Wno-dev
)

echo "deps: building $(basename "$png_src")"
logged deps-png-configure cmake -S "$png_src" -B "$deps/work/png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_INCLUDE_DIR="$zlib_root/include" -DZLIB_LIBRARY="$zlib_root/lib/libz.a"
logged deps-png-build cmake --build "$deps/work/png" -j "$jobs"
logged deps-png-install cmake --install "$deps/work/png"

echo "deps: building $(basename "$jpeg_src")"
# The SIMD paths need nasm and buy nothing for the few images a plug-in editor decodes.
logged deps-jpeg-configure cmake -S "$jpeg_src" -B "$deps/work/jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
logged deps-jpeg-build cmake --build "$deps/work/jpeg" -j "$jobs" --target jpeg-static
mkdir -p "$prefix/lib" "$prefix/include"
cp "$deps/work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$deps/work/jpeg/jconfig.h" \
   "$prefix/include/"
# JUCE includes jpeglib.h with JPEG_INTERNALS defined, which pulls in jpegint.h.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

# On MinGW JUCE declares jpeglib's names inside a namespace of its own after <windows.h> is in, so
# the guard that skips the typedef when rpcndr.h already defined "boolean" leaves that namespace
# without one. Both definitions are unsigned char, so the unconditional typedef is the same type.
python3 - "$prefix/include/jconfig.h" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
fixed, n = re.subn(r'#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;)\n#endif', r'\1', text)
if n != 1:
    sys.exit("deps: jconfig.h has no guarded boolean typedef to fix")
open(path, "w").write(fixed)
PY

# Their licences and Debian's copyright files, for the zip that ships what links them.
mkdir -p "$prefix/licenses/libpng" "$prefix/licenses/libjpeg-turbo"
cp "$png_src/LICENSE" "$prefix/licenses/libpng/"
cp "$png_src/debian/copyright" "$prefix/licenses/libpng/debian-copyright"
cp "$jpeg_src/LICENSE.md" "$jpeg_src/README.ijg" "$prefix/licenses/libjpeg-turbo/"
cp "$jpeg_src/debian/copyright" "$prefix/licenses/libjpeg-turbo/debian-copyright"

for lib in libpng16.a libjpeg.a; do
    formats=$(x86_64-w64-mingw32-objdump -f "$prefix/lib/$lib" | awk '/file format/ { print $NF }' | sort -u)
    [ "$formats" = "pe-x86-64" ] || { echo "deps: $lib is not a Windows x86-64 archive" >&2; exit 1; }
done
(cd "$deps/src" && ls -1 *.dsc) > "$prefix/versions.txt"
cp "$deps/fallbacks" "$fallbacks"
echo "$key" > "$stamp"
echo "deps: installed $(xargs < "$prefix/versions.txt") into $prefix"
report_fallbacks
