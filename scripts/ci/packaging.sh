#!/usr/bin/env bash
# The Linux packages: makes the Debian package and the tarball from the main Release build
# (which scripts/test.sh has built by now; built here otherwise), checks the package with
# lintian, unpacks it into a scratch root and runs what it installed there: the host test
# loads the installed VST3 and LV2 and renders the reference signal bit for bit, and the
# installed halvorn-render renders a file exactly as the built one does.
set -euo pipefail
source "$(dirname "$0")/../common.sh"

install_packages lintian
configure -DHALVORN_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
packages="$build_dir/packages"
deb="$packages/halvorn_${version}_amd64.deb"
tarball="$packages/halvorn-${version}-linux-x86_64.tar.gz"

rm -rf "$packages"
(cd "$build_dir" && cpack)
[ -f "$deb" ] || { echo "FAILED: no $deb"; exit 1; }
[ -f "$tarball" ] || { echo "FAILED: no $tarball"; exit 1; }

echo "--- dpkg -I"
dpkg -I "$deb"
echo "--- lintian"
# lintian warns about running as root; that notice is not about the package.
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$build_dir/lintian.txt" 2>&1 || lintian_status=$?
grep -v "^running with root privileges" "$build_dir/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || { echo "FAILED: lintian reports errors or warnings"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 libxext6 libxinerama1 libxrandr2 libxcursor1 libxss1 libasound2 libfreetype6; do
    grep -q "\b$library\b" <<<"$depends" || { echo "FAILED: Depends lacks $library: $depends"; exit 1; }
done
grep -q "libjack" <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "FAILED: no libjack among the recommendations"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg -x "$deb" "$root"

# The tarball holds the same tree as the package (under a folder of its own, without /usr).
(cd "$root/usr" && find . -mindepth 1 | sort) >"$work/deb-files"
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
(cd "$work/tar/halvorn-${version}-linux-x86_64" && find . -mindepth 1 | sort) >"$work/tar-files"
diff -u "$work/deb-files" "$work/tar-files" || { echo "FAILED: the tarball and the package hold different files"; exit 1; }
echo "ok: the tarball holds the package's $(wc -l <"$work/deb-files") files and folders"

for path in bin/halvorn bin/halvorn-render lib/vst3/Halvorn.vst3/Contents/x86_64-linux/Halvorn.so \
            lib/lv2/Halvorn.lv2/manifest.ttl share/man/man1/halvorn-render.1.gz share/man/man1/halvorn.1.gz \
            share/doc/halvorn/copyright share/doc/halvorn/README.md; do
    [ -e "$root/usr/$path" ] || { echo "FAILED: the package has no /usr/$path"; exit 1; }
done

# The menu entry names its icon, which the package holds; Depends names no package twice.
grep -qx 'Icon=com.tolvanic.Halvorn' "$root/usr/share/applications/com.tolvanic.Halvorn.desktop" \
    || { echo "FAILED: the .desktop entry names no icon"; exit 1; }
[ -s "$root/usr/share/icons/hicolor/scalable/apps/com.tolvanic.Halvorn.svg" ] \
    || { echo "FAILED: the package has no icon"; exit 1; }
repeated=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[ -z "$repeated" ] || { echo "FAILED: Depends names $repeated more than once"; exit 1; }
echo "ok: the menu entry has its icon, and Depends names each package once"

# The man page says what --help says: every option of the help is in it.
man_text=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/halvorn-render.1.gz" 2>/dev/null)
for option in $("$root/usr/bin/halvorn-render" --help | grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u); do
    grep -q -- "$option" <<<"$man_text" || { echo "FAILED: the man page lacks $option"; exit 1; }
done
echo "ok: the man page lists every option of --help"

# The reference signal rendered by the plug-in's code in-process, for the host test.
ctest --test-dir "$build_dir" -R '^plugin\.reference_render$' --output-on-failure
lv2_uri=$(sed -n 's/^set (HALVORN_LV2_URI "\(.*\)")$/\1/p' "$repo_root/CMakeLists.txt")
host=$(find "$build_dir/tests/host" -type f -name halvorn_host -perm -u+x | head -n 1)
[ -n "$host" ] || { echo "FAILED: no halvorn_host in $build_dir/tests/host"; exit 1; }
# Isolated as the main suite's host tests are, so that a Halvorn installed for this user or
# system-wide is not what the LV2 host finds first.
sh "$repo_root/tests/host/isolated.sh" "$host" --test --vst3 "$root/usr/lib/vst3/Halvorn.vst3" --lv2 "$root/usr/lib/lv2/Halvorn.lv2" \
        --lv2-uri "$lv2_uri" --reference "$build_dir/reference-render.f32"
echo "ok: the installed VST3 and LV2 render the reference signal bit for bit"

# The installed renderer makes the demo and clips it exactly as the built one does.
installed="$root/usr/bin/halvorn-render"
built="$build_dir/tools/halvorn-render"
"$installed" --version
"$installed" --make-demo "$work/demo.wav"
"$installed" "$work/demo.wav" "$work/installed.wav" --preset "Smooth 6dB" --gain 6
"$built" "$work/demo.wav" "$work/built.wav" --preset "Smooth 6dB" --gain 6 2>/dev/null
cmp "$work/installed.wav" "$work/built.wav" || { echo "FAILED: the installed halvorn-render renders differently"; exit 1; }
echo "ok: the installed halvorn-render renders the demo as the built one does"

echo "--- dpkg -c"
dpkg -c "$deb"
echo "packaging: all checks passed"
