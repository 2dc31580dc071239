#!/usr/bin/env bash
# The main job: show the built VST3 as a host sees it.
set -euo pipefail
build_dir="${1:?build folder}"
artefacts="$build_dir/Halvorn_artefacts/Release"
"$build_dir/tests/host/halvorn_host_artefacts/Release/halvorn-host" --describe "$artefacts/VST3/Halvorn.vst3"
