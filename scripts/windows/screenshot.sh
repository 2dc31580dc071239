#!/usr/bin/env bash
# Opens the cross-built module's editor under Wine on a virtual X display with a window manager,
# checks the view as a host would, and saves what the screen shows to <build>/editor-windows.png.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${HALVORN_IN_XVFB:-}" ]; then
    exec env HALVORN_IN_XVFB=1 xvfb-run --auto-servernum --server-args="-screen 0 1280x720x24" bash "${BASH_SOURCE[0]}" "$@"
fi

bundle=$build/module/Halvorn_artefacts/Release/VST3/Halvorn.vst3
probe=$build/probe/halvorn-vst3-probe.exe
shot=$build/editor-windows.png
log=$build/logs/editor-windows.log
done_file=$build/editor-windows.done

rm -f "$shot" "$done_file"
prepare_wine_prefix

openbox >/dev/null 2>&1 &
openbox_pid=$!
"$wine" "$probe" "$(windows_path "$bundle")" --editor "$(windows_path "$done_file")" > "$log" 2>&1 &
probe_pid=$!
trap 'kill "$probe_pid" "$openbox_pid" 2>/dev/null || true; stop_wine' EXIT

# The probe says when the view is attached; give the editor a moment to draw its first frames.
for _ in $(seq 1 240); do
    grep -qs "editor open" "$log" && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.25
done

if grep -qs "editor open" "$log"; then
    sleep 2
    # The window on a black screen: trim the screen away around it.
    import -window root -trim +repage "$shot"
fi

touch "$done_file"
status=0
wait "$probe_pid" || status=$?
sed 's/\r$//' "$log"
[ -f "$shot" ] && echo "screenshot: $shot"
exit "$status"
