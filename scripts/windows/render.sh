#!/usr/bin/env bash
# Checks the cross-built halvorn-render.exe: that it imports only Windows' own DLLs, that the zip
# holds it with its licences, and that under Wine it renders the demo signal exactly as the Linux
# build of the same tree does, with the default settings and with "Smooth 6dB" driven 6 dB into
# its power-law curve.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exe=$build/module/tools/halvorn-render.exe
linux=${HALVORN_LINUX_RENDER:-$build/linux/tools/halvorn-render}
work=$build/render
zip=$(ls "$build/module"/*-windows-x64-vst3.zip)

check_system_imports "objdump: halvorn-render.exe imports only Windows system DLLs" "$exe"

listing=$(unzip -Z1 "$zip")
missing=""
for entry in halvorn-render.exe halvorn-render.md README.md LICENSE Halvorn.vst3/Contents/x86_64-win/Halvorn.vst3 \
             licenses/sndfile/COPYING licenses/flac/COPYING.Xiph licenses/ogg/COPYING licenses/vorbis/COPYING \
             licenses/opus/COPYING licenses/ebur128/COPYING licenses/libpng/LICENSE \
             licenses/libjpeg-turbo/LICENSE.md licenses/zlib/debian-copyright licenses/juce/debian-copyright \
             licenses/mingw-w64/debian-copyright licenses/gcc-runtime/debian-copyright; do
    grep -qx "$entry" <<<"$listing" || missing="$missing $entry"
done
check "the zip holds halvorn-render.exe, the README and every library's licence" "missing:$missing" [ -z "$missing" ]

rm -rf "$work"
mkdir -p "$work"
"$linux" --make-demo "$work/demo.wav" 2>/dev/null

prepare_wine_prefix
# Wine turns the command line into UTF-16 by the locale, so a name beyond ASCII needs UTF-8 here.
export LANG=C.UTF-8

# render_both NAME OPTIONS...: renders the demo with both programs into NAME-linux.wav and
# NAME-windows.wav; 0 when both succeeded.
render_both()
{
    local name=$1 status=0
    shift
    "$linux" "$work/demo.wav" "$work/$name-linux.wav" --bits 32 "$@" > /dev/null 2>&1
    DISPLAY= "$wine" "$exe" "$(windows_path "$work/demo.wav")" "$(windows_path "$work")\\$name-windows.wav" \
        --bits 32 "$@" > "$build/logs/render-$name-windows.log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        check "wine: halvorn-render.exe renders the demo ($name)" \
            "exit status $status, $(tr -d '\r' < "$build/logs/render-$name-windows.log" | tail -n 1)" false
        return 1
    fi
}

differences() { python3 "$windows_scripts/compare-wav.py" "$work/$1-linux.wav" "$work/$1-windows.wav"; }

# Every lane path of the dsp code that this processor can run (HALVORN_DSP_LANES) must give
# the same bits on both systems, and the same as the other paths.
for path in $lane_paths; do
    export HALVORN_DSP_LANES=$path
    if render_both "default-$path"; then
        check "wine: halvorn-render.exe renders the demo with the default settings bit for bit as on Linux ($path lanes)" \
            "$(differences "default-$path")" cmp -s "$work/default-$path-linux.wav" "$work/default-$path-windows.wav"
    fi

    # The curve's exp and pow are the project's own on both sides, so a power-law curve driven
    # hard must give the same bits too.
    if render_both "smooth-6db-$path" --preset "Smooth 6dB" --gain 6; then
        check "wine: halvorn-render.exe renders the demo with Smooth 6dB and 6 dB of gain bit for bit as on Linux ($path lanes)" \
            "$(differences "smooth-6db-$path")" cmp -s "$work/smooth-6db-$path-linux.wav" "$work/smooth-6db-$path-windows.wav"
    fi
done
unset HALVORN_DSP_LANES
for name in default smooth-6db; do
    for path in $lane_paths; do
        [ "$path" != sse2 ] || continue
        check "halvorn-render gives the same $name render on the sse2 and $path lane paths" "" \
            cmp -s "$work/$name-sse2-linux.wav" "$work/$name-$path-linux.wav"
    done
    cp "$work/$name-sse2-linux.wav" "$work/$name-linux.wav" 2>/dev/null || true
    cp "$work/$name-sse2-windows.wav" "$work/$name-windows.wav" 2>/dev/null || true
done

DISPLAY= "$wine" "$exe" --make-demo "$(windows_path "$work")\\demo-windows.wav" > "$build/logs/render-demo-windows.log" 2>&1 || true
check "wine: halvorn-render.exe makes the same demo file as on Linux" "" cmp -s "$work/demo.wav" "$work/demo-windows.wav"

cp "$work/demo.wav" "$work/démo ü.wav"
DISPLAY= "$wine" "$exe" "$(windows_path "$work/démo ü.wav")" "$(windows_path "$work")\\ausgabe ü.wav" --bits 32 \
    > "$build/logs/render-unicode-windows.log" 2>&1 || true
check "wine: halvorn-render.exe reads and writes files whose names go beyond ASCII" \
    "$(tr -d '\r' < "$build/logs/render-unicode-windows.log" | tail -n 1)" \
    cmp -s "$work/ausgabe ü.wav" "$work/default-linux.wav"

# libsndfile is built here without its MPEG decoder: the program says so instead of calling the file damaged.
printf 'ID3\003\000\000\000\000\000\000\377\373\220\000' > "$work/no-decoder.mp3"
head -c 4096 "$work/demo.wav" >> "$work/no-decoder.mp3"
message=$(DISPLAY= "$wine" "$exe" "$(windows_path "$work/no-decoder.mp3")" "$(windows_path "$work")\\mp3.wav" 2>&1 | tr -d '\r' || true)
check "wine: halvorn-render.exe says that it reads no MP3" "$message" grep -q "reads no MP3" <<<"$message"

# A WAV stream through a pipe renders as the file does (a Windows pipe is read into a file
# first), and an OUT that exists is refused with exit 2 and kept.
pipe_log=$build/logs/render-pipe-windows.log
render_from_pipe()
{
    pipe_status=0
    DISPLAY= "$wine" "$exe" - "$(windows_path "$work")\\piped-windows.wav" --bits 32 < <(cat "$work/demo.wav") \
        > "$pipe_log" 2>&1 || pipe_status=$?
}
render_from_pipe

# As with the probe: once in a while Wine starts the program and nothing comes of it, no line
# and no file. That is run once more, and said, in the log and in the summary.
if [ "$pipe_status" != 0 ] && [ ! -s "$pipe_log" ] && [ ! -e "$work/piped-windows.wav" ]; then
    note="halvorn-render.exe reading a pipe under Wine printed nothing and ended with status $pipe_status; it ran again"
    echo "note: $note"
    [ -n "${HALVORN_CI_NOTES:-}" ] && echo "$note" >> "$HALVORN_CI_NOTES"
    "$wineserver" --wait
    render_from_pipe
fi
check "wine: halvorn-render.exe renders a WAV stream from a pipe as it renders the file" \
    "exit status $pipe_status: $(tr -d '\r' < "$pipe_log" | tail -n 1)" \
    cmp -s "$work/piped-windows.wav" "$work/default-windows.wav"
status=0
DISPLAY= "$wine" "$exe" "$(windows_path "$work/demo.wav")" "$(windows_path "$work")\\default-windows.wav" \
    > "$build/logs/render-exists-windows.log" 2>&1 || status=$?
check "wine: halvorn-render.exe refuses to replace an OUT that exists" "exit status $status" [ "$status" = 2 ]

stop_wine
checks_passed render
