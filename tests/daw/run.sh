#!/usr/bin/env bash
# Halvorn in a real DAW: Debian's Ardour 7, headless. Its Lua session tool builds a
# session with a stereo track, a region of fixed length bounced offline, Halvorn on it and
# a handful of settings; the test material goes into the track's region; Ardour's exporter
# renders the session; halvorn-render renders the same material with the same settings.
# The two must line up sample for sample (Ardour compensates the 5 samples Halvorn
# reports) and agree within float rounding. Then the session is loaded again, its plug-in
# settings are read back, it is saved again and exported again: the plug-in's state came
# back, so the audio did too.
#
# Usage: tests/daw/run.sh BUILD_DIR   (a Release build with the VST3, halvorn-render and
# the test's halvorn-daw-tool; scripts/ci/daw.sh installs Ardour and runs this)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"

bundle="$build/Halvorn_artefacts/Release/VST3/Halvorn.vst3"
render="$build/tools/halvorn-render"
tool="$build/tests/daw/halvorn_daw_tool"
for needed in "$bundle" "$render" "$tool"; do
    [ -e "$needed" ] || { echo "daw: $needed is missing: build the Release build first"; exit 1; }
done

# One table for both hosts: Ardour's parameter index and normalised value, and the same
# setting as halvorn-render takes it. The values are exact in both forms.
settings=(
    "0 0.625 --gain 6"
    "1 0.25 --shape -0.5"
    "2 0.5 --size 6"
    "3 0.2 --crop 20"
    "4 0 --gain-compensation off"
    "5 0.5 --trim -1.5"
    "6 1 --zero-guard on"
    "7 0.5 --out -3"
)
parameters=()
render_options=()
for setting in "${settings[@]}"; do
    read -r index value option plain <<< "$setting"
    parameters+=("$index=$value")
    render_options+=("$option" "$plain")
done

work="$(mktemp -d)"
# A failed run leaves its session, renders and logs in the build folder for a look.
keep_on_failure()
{
    local status=$?
    if [ "$status" -ne 0 ]; then
        local kept="$build/daw-failed/$(date -u +%Y%m%dT%H%M%S)-$$"
        mkdir -p "$kept"
        mv "$work"/* "$kept/" 2>/dev/null || true
        echo "daw: failed; the session and the renders are in $kept"
    fi
    rm -rf "$work"
}
trap keep_on_failure EXIT

# Ardour keeps its configuration and its plug-in cache under HOME; a fresh one per run
# keeps the machine's own out of the test and the test out of it.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/.vst3"
cp -R "$bundle" "$HOME/.vst3/"
# Ardour takes a cache entry as stale unless it is newer than the module, and the scanner
# stamps its entry in whole seconds: a module copied in the same second would be scanned
# for nothing.
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +

# Ardour names the session's media folder after its directory: keep the two names equal.
export HALVORN_DAW_NAME="halvorn-daw"
export HALVORN_DAW_DIR="$work/$HALVORN_DAW_NAME"
export HALVORN_DAW_PARAMETERS="${parameters[*]}"
export HALVORN_DAW_SECONDS=3
export HALVORN_DAW_MODULE="$HOME/.vst3/Halvorn.vst3/Contents/x86_64-linux/Halvorn.so"
# The session script names an Ardour editing operation, which Ardour compares in its own
# translation.
export LC_ALL=C
unset LANGUAGE

step()
{
    echo "--- daw: $1"
}

# ardour_run SECONDS LEFTOVER COMMAND...: one of Ardour's tools, started again if it hangs
# or dies with a signal, up to five times in all, LEFTOVER (a file or folder, or "")
# removed before each attempt. On a starved machine Ardour 7.3 does both, without the
# plug-in being involved: its exporter can deadlock before it renders anything
# (Session::start_audio_export waits in Butler::wait_until_finished while the butler waits
# for a lock inside butler_transport_work; the plug-in's threads are idle then), and its
# tools can crash on their way out, after their work is done, in Ardour's MIDNAMLoader
# thread (the kernel logs "MIDNAMLoader: segfault at 0"; the export such a run had written
# matched). Every restart is said, here and in the CI summary, and every result is still
# compared exactly. A normal run of each tool takes a few seconds even there.
ardour_run()
{
    local seconds="$1" leftover="$2" attempt status what
    shift 2
    for attempt in 1 2 3 4 5; do
        [ -z "$leftover" ] || rm -rf "$leftover"
        status=0
        timeout "$seconds" "$@" < /dev/null || status=$?
        [ "$status" = 124 ] || [ "$status" -gt 128 ] || return "$status"
        what="hung"
        [ "$status" = 124 ] || what="died with signal $((status - 128))"
        echo "daw: $(basename "$1") $what (attempt $attempt of 5), starting it again"
        if [ -n "${HALVORN_CI_NOTES:-}" ]; then
            echo "Ardour's $(basename "$1") $what and was restarted (attempt $attempt)" >> "$HALVORN_CI_NOTES"
        fi
    done
    return 1
}

export_session()
{
    ardour_run 60 "$1" ardour7-export -b float -o "$1" "$HALVORN_DAW_DIR" "$HALVORN_DAW_NAME"
}

step "index the VST3 as Ardour's scanner does"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Halvorn.vst3"

step "build the session"
ardour_run 120 "$HALVORN_DAW_DIR" ardour7-lua "$here/build-session.lua"

step "write the material into the bounced region"
"$tool" material "$HALVORN_DAW_DIR/interchange/$HALVORN_DAW_NAME/audiofiles" "$work/input.wav"

step "export with Ardour"
export_session "$work/ardour-first.wav"

step "render with halvorn-render ${render_options[*]}"
"$render" "$work/input.wav" "$work/halvorn-render.wav" "${render_options[@]}" --bits 32

step "compare"
"$tool" compare "$work/ardour-first.wav" "$work/halvorn-render.wav" 1e-6

step "reload the session, read the settings back, save it again"
ardour_run 120 "" ardour7-lua "$here/check-session.lua"

step "export the reloaded session"
export_session "$work/ardour-reloaded.wav"
"$tool" compare "$work/ardour-reloaded.wav" "$work/halvorn-render.wav" 1e-6
"$tool" compare "$work/ardour-reloaded.wav" "$work/ardour-first.wav" 0

echo "daw: Ardour's exports match halvorn-render, before and after reloading the session"
