#!/usr/bin/env bash
# Checks the cross-built module: its export and import tables with objdump, then everything a host
# sees with the probe under Wine, against the reference from scripts/windows/reference.sh.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bundle=$build/module/Halvorn_artefacts/Release/VST3/Halvorn.vst3
module=$bundle/Contents/x86_64-win/Halvorn.vst3
probe=$build/probe/halvorn-vst3-probe.exe

headers=$(x86_64-w64-mingw32-objdump -p "$module")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { listing = 1; next }
               listing && /^\t\[/ { print $NF; next }
               listing { exit }' <<<"$headers" | sort | xargs)
check "objdump: exports exactly GetPluginFactory, InitDll and ExitDll" "$exports" \
    [ "$exports" = "ExitDll GetPluginFactory InitDll" ]

check_system_imports "objdump: imports only Windows system DLLs" "$module"

sections=$(x86_64-w64-mingw32-objdump -h "$module")
symbols=$(x86_64-w64-mingw32-nm "$module" 2>&1 || true)
stripped=yes
[[ $sections == *.debug* || $symbols != *"no symbols"* ]] && stripped=no
check "module is stripped" "" [ "$stripped" = yes ]

zip=$(ls "$build"/module/*.zip)
zip_note() { python3 -c 'import sys, zipfile; print (zipfile.ZipFile (sys.argv[1]).read ("Halvorn.vst3/Contents/Resources/" + sys.argv[2]).decode())' "$zip" "$1"; }
build_info=$(zip_note BUILD-INFO.txt 2>&1 || true)
check "the zip says which JUCE built it and which sources it links" "$build_info" \
    bash -c '[[ $1 == *"Built with JUCE "[0-9]* && $1 == *libpng1.6_*.dsc* && $1 == *libjpeg-turbo_*.dsc* ]]' - "$build_info"
check "the zip holds the licence" "" bash -c 'zip_licence=$1; [[ $zip_licence == *"GNU GENERAL PUBLIC LICENSE"* ]]' - "$(zip_note LICENSE.txt 2>&1 || true)"

# Once for each lane path of the dsp code that this processor can run (HALVORN_DSP_LANES):
# every path must match the Linux reference.
# run_probe: the probe on lane path $path, its output in $log and its exit status in $status.
run_probe()
{
    set +e
    HALVORN_DSP_LANES=$path DISPLAY= "$wine" "$probe" "$(windows_path "$bundle")" --reference "$(windows_path "$build/reference")" > "$log" 2>&1
    status=$?
    set -e
}

prepare_wine_prefix
for path in $lane_paths; do
    log=$build/logs/probe-windows-$path.log
    run_probe

    # Once in a while Wine started the probe and nothing came of it: an empty log and status 1,
    # although the probe writes each check's line unbuffered as it makes it (Wine's own
    # messages are off). That is run once more, and said, in the log and in the summary.
    if [ "$status" != 0 ] && [ ! -s "$log" ]; then
        note="the $path probe under Wine printed nothing and ended with status $status; it ran again"
        echo "note: $note"
        [ -n "${HALVORN_CI_NOTES:-}" ] && echo "$note" >> "$HALVORN_CI_NOTES"
        "$wineserver" --wait
        run_probe
    fi
    sed -i 's/\r$//' "$log"
    grep -v -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | sed "s/^\(ok  \|FAIL\) /&[$path] /" || true

    passed=$((passed + $(grep -c '^ok ' "$log" || true)))
    failed=$((failed + $(grep -c '^FAIL ' "$log" || true)))
    finished=no
    grep -q -E '^[0-9]+ passed, [0-9]+ failed$' "$log" && finished=yes
    check "the probe ran to the end under Wine ($path lanes)" "exit status $status" [ "$finished" = yes ]
done
stop_wine

checks_passed windows
