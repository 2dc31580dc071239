#!/usr/bin/env bash
# Cross-builds static libsndfile (with FLAC, Ogg, Vorbis and Opus) and libebur128 for 64-bit
# Windows from Debian's own source packages, into <build>/render-deps/prefix, for a Windows
# halvorn-render. Their licences are collected in <build>/render-deps/prefix/licenses.
# libsndfile's MPEG support (mpg123, LAME) is left out.
#
# apt runs with a private configuration under <build>/render-deps/apt (debian-sources.sh). A
# finished prefix is reused until this script, debian-sources.sh or the toolchain file changes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$windows_scripts/debian-sources.sh"

deps=$build/render-deps
prefix=$deps/prefix
codec_packages=(libogg flac libvorbis opus libsndfile)

key=$(cat "${BASH_SOURCE[0]}" "$windows_scripts/debian-sources.sh" "$toolchain" | sha256sum | cut -d' ' -f1)
stamp=$prefix/.built-by
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] \
   && [ -f "$prefix/lib/libsndfile.a" ] && [ -f "$prefix/lib/libebur128.a" ]; then
    echo "render deps: reusing $prefix ($(xargs < "$prefix/versions.txt"))"
    exit 0
fi

rm -rf "$deps/src" "$deps/work" "$prefix"
mkdir -p "$deps/src" "$deps/work" "$prefix/licenses"

echo "render deps: fetching Debian's sources of ${codec_packages[*]} libebur128"
private_apt "$deps" render-deps-apt-update

# fetch_upstream_source PACKAGE: where a mirror lacks the Debian part of a source package, its
# upstream tarball is still enough to build from. apt checks the .dsc against the signed index;
# the tarball is checked here against the .dsc and unpacked without Debian's changes.
fetch_upstream_source()
{
    local package=$1 dsc tarball sum
    (cd "$deps/src" && apt-get "${apt_private[@]}" -q --only-source --download-only source "$package" \
        > "$build/logs/render-deps-source-$package-upstream.log" 2>&1 </dev/null) || true
    dsc=$(find "$deps/src" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)
    tarball=$(find "$deps/src" -maxdepth 1 -name "${package}_*.orig.tar.*" | head -n 1)
    if [ -z "$dsc" ] || [ -z "$tarball" ]; then
        echo "render deps: not even the upstream source of $package could be fetched" >&2
        return 1
    fi
    sum=$(awk -v f="$(basename "$tarball")" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                             on && $3 == f { print $1 }' "$dsc")
    if [ -z "$sum" ] || [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$sum" ]; then
        echo "render deps: $(basename "$tarball") does not match $(basename "$dsc")" >&2
        return 1
    fi
    tar -xf "$tarball" -C "$deps/src"
    echo "render deps: $package built from its upstream tarball (Debian's changes could not be fetched)"
}

source_dir()
{
    find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# The toolchain file confines find_* to the MinGW root; the libraries built here are found
# in the prefix too, which joins the roots after each project() of the libraries' builds.
cat > "$deps/find-prefix.cmake" <<CMAKE
list (APPEND CMAKE_FIND_ROOT_PATH "$prefix")
CMAKE

common=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_PROJECT_INCLUDE="$deps/find-prefix.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_PREFIX_PATH="$prefix"
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_TESTING=OFF
    -Wno-dev
)

# collect_licences NAME SOURCE: the library's licence files and Debian's copyright file,
# for the zip that ships the program linked with it.
collect_licences()
{
    local name=$1 src=$2
    mkdir -p "$prefix/licenses/$name"
    find "$src" -maxdepth 1 -type f \( -iname 'COPYING*' -o -iname 'LICENSE*' -o -iname 'AUTHORS' \) \
         -exec cp {} "$prefix/licenses/$name/" \;
    if [ -f "$src/debian/copyright" ]; then
        cp "$src/debian/copyright" "$prefix/licenses/$name/debian-copyright"
    fi
}

# build_library NAME SOURCE [CMAKE OPTIONS...]: configures, builds and installs one library.
build_library()
{
    local name=$1 src=$2
    shift 2
    echo "render deps: building $(basename "$src")"
    logged "render-deps-$name-configure" cmake -S "$src" -B "$deps/work/$name" "${common[@]}" "$@"
    logged "render-deps-$name-build" cmake --build "$deps/work/$name" -j "$jobs"
    logged "render-deps-$name-install" cmake --install "$deps/work/$name"
    collect_licences "$name" "$src"
}

# build_autotools_library NAME SOURCE [CONFIGURE OPTIONS...]: the same for a library whose
# Debian source builds only with its configure script.
build_autotools_library()
{
    local name=$1 src=$2
    shift 2
    echo "render deps: building $(basename "$src")"
    mkdir -p "$deps/work/$name"
    (cd "$deps/work/$name" && logged "render-deps-$name-configure" "$src/configure" \
        --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static "$@" \
        CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2 -D_FORTIFY_SOURCE=0")
    logged "render-deps-$name-build" make -C "$deps/work/$name" -j "$jobs"
    logged "render-deps-$name-install" make -C "$deps/work/$name" install
    collect_licences "$name" "$src"
}

for package in "${codec_packages[@]}"; do
    fetch_source "$package" "$deps/src" render-deps
done

build_library ogg "$(source_dir libogg)" -DINSTALL_DOCS=OFF
build_library flac "$(source_dir flac)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
build_library vorbis "$(source_dir libvorbis)"
# Debian's opus source lacks a file its CMake build includes (opus_buildtype.cmake). Its configure
# adds _FORTIFY_SOURCE unless it is defined, and MinGW's checked string functions live in libssp.
build_autotools_library opus "$(source_dir opus)" --disable-doc --disable-extra-programs --disable-stack-protector
# FLAC__NO_DLL: libFLAC is linked in statically, not imported from a DLL.
build_library sndfile "$(source_dir libsndfile)" -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
# Fetched last, so that the codecs are built even where a mirror lacks it.
fetch_source libebur128 "$deps/src" render-deps || fetch_upstream_source libebur128
build_library ebur128 "$(source_dir libebur128)" -DENABLE_INTERNAL_QUEUE_H=ON

for lib in libogg.a libFLAC.a libvorbis.a libvorbisenc.a libopus.a libsndfile.a libebur128.a; do
    [ -f "$prefix/lib/$lib" ] || { echo "render deps: $lib was not installed" >&2; exit 1; }
    formats=$(x86_64-w64-mingw32-objdump -f "$prefix/lib/$lib" | awk '/file format/ { print $NF }' | sort -u)
    [ "$formats" = "pe-x86-64" ] || { echo "render deps: $lib is not a Windows x86-64 archive" >&2; exit 1; }
done
(cd "$deps/src" && ls -1 *.dsc) > "$prefix/versions.txt"
echo "$key" > "$stamp"
echo "render deps: installed $(xargs < "$prefix/versions.txt") into $prefix"
