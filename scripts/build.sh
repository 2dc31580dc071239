#!/usr/bin/env bash
# Builds Halvorn's plug-ins and tools, installs the VST3 and LV2 bundles for the current
# user, and clips a demo file with halvorn-render.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
configure -DHALVORN_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$jobs"

artefacts="$build_dir/Halvorn_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Halvorn.vst3" "$HOME/.lv2/Halvorn.lv2"
cp -R "$artefacts/VST3/Halvorn.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Halvorn.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Halvorn.vst3 and $HOME/.lv2/Halvorn.lv2"
echo "Standalone app: $artefacts/Standalone/Halvorn"

"$repo_root/scripts/demo.sh" "$build_dir"
