#!/usr/bin/env bash
# Builds Halvorn's plug-ins and tools, installs them for the user who runs it, and clips a
# demo file with halvorn-render.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$jobs"

# Installed for the user who runs this (as root, into root's home): the bundles where
# hosts look for them, the programs and their man pages under ~/.local.
home_dir=$(getent passwd "$(id -u)" | cut -d: -f6)
home_dir=${home_dir:-$HOME}
staging=$(mktemp -d)
cmake --install "$build_dir" --prefix "$staging" --strip >/dev/null
mkdir -p "$home_dir/.vst3" "$home_dir/.lv2" "$home_dir/.local/bin" "$home_dir/.local/share/man/man1"
rm -rf "$home_dir/.vst3/Halvorn.vst3" "$home_dir/.lv2/Halvorn.lv2"
cp -R "$staging/lib/vst3/Halvorn.vst3" "$home_dir/.vst3/"
cp -R "$staging/lib/lv2/Halvorn.lv2" "$home_dir/.lv2/"
cp "$staging/bin/halvorn" "$staging/bin/halvorn-render" "$home_dir/.local/bin/"
cp "$staging/share/man/man1/"*.1.gz "$home_dir/.local/share/man/man1/"
rm -rf "$staging"
echo "Installed for $(id -un):"
echo "  VST3        $home_dir/.vst3/Halvorn.vst3"
echo "  LV2         $home_dir/.lv2/Halvorn.lv2"
echo "  Standalone  $home_dir/.local/bin/halvorn"
echo "  renderer    $home_dir/.local/bin/halvorn-render (man halvorn-render)"

"$repo_root/scripts/demo.sh" "$build_dir"
