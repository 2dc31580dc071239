#!/usr/bin/env bash
# Opens the Standalone app in a real X window (Xvfb with openbox: bare Xvfb fails with
# BadAtom), takes a screenshot of it and checks that it shows the 900 x 475 editor.
#
#   standalone_window_test.sh <Standalone app> <folder for the screenshots>
#
# Exits 77 (CTest: skipped) when Xvfb, openbox or ImageMagick is not installed.
set -euo pipefail

app=${1:?Standalone app}
out_dir=${2:?folder for the screenshots}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed (apt package xvfb)"
command -v openbox >/dev/null 2>&1 || skip "openbox is not installed (apt package openbox)"
command -v xwd >/dev/null 2>&1 || skip "xwd is not installed (apt package x11-apps)"
convert -version 2>/dev/null | grep -q ImageMagick || skip "ImageMagick's convert is not installed (apt package imagemagick)"
[ -x "$app" ] || fail "no Standalone app at $app"

work=$(mktemp -d)
mkdir -p "$out_dir" "$work/home"
pids=()

cleanup()
{
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, well above :0: JUCE programs started without DISPLAY (the
# headless tests, which may run alongside) fall back to :0 and must not find this one.
display=""
for n in $(seq 120 199); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -br -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X${n}" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${n}" ]; then
        pids+=("$xvfb_pid")
        display=":$n"
        break
    fi
    wait "$xvfb_pid" 2>/dev/null || true
done
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log" 2>/dev/null)"
export DISPLAY="$display"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# A fresh home, so the app's saved settings (window place, audio set-up) start empty.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" >"$work/app.log" 2>&1 &
pids+=($!)
app_pid=$!

# Screenshots of the whole (black) screen until the window shows: its bounds are those
# of everything that is not black. (Neither xwd -name nor ImageMagick's import -window
# will do: JUCE names its windows only through _NET_WM_NAME, and import waits for a click
# while no window has the name.)
screen="$work/screen.png"
geometry=""
for _ in $(seq 60); do
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$work/app.log")"
    xwd -silent -root -out "$work/screen.xwd"
    convert "$work/screen.xwd" "$screen"
    geometry=$(convert "$screen" -format '%@' info: 2>/dev/null || true)
    if [[ "$geometry" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 900 ]; then
        break
    fi
    geometry=""
    sleep 0.5
done
[ -n "$geometry" ] || fail "no window of the editor's width appeared"

# Let the first frames paint, then take the picture that is checked.
sleep 2
xwd -silent -root -out "$work/screen.xwd"
convert "$work/screen.xwd" "$screen"
geometry=$(convert "$screen" -format '%@' info:)
shot="$work/window.png"
convert "$screen" -crop "$geometry" +repage "$shot"
cp "$shot" "$out_dir/standalone-window.png"
cp "$screen" "$out_dir/standalone-screen.png"

read -r width height < <(identify -format '%w %h\n' "$shot")
echo "window: ${width} x ${height} at ${geometry#*+} (screenshot in $out_dir/standalone-window.png)"

# The window is the editor plus the framework's title bar and input-muted notice above
# it and a 1-pixel border around it.
[ "$width" -ge 900 ] && [ "$height" -ge 475 ] || fail "window ${width} x ${height} is smaller than the editor"
border=$(( (width - 900) / 2 ))
[ "$border" -le 4 ] || fail "window is ${width} wide: not the fixed 900-pixel editor"
ox=$border
oy=$(( height - 475 - border ))

editor="$work/editor.png"
convert "$shot" -crop "900x475+${ox}+${oy}" +repage "$editor"
cp "$editor" "$out_dir/standalone-editor.png"

pixel()
{
    convert "$editor" -format "%[fx:round(255*p{$1,$2}.r)] %[fx:round(255*p{$1,$2}.g)] %[fx:round(255*p{$1,$2}.b)]\n" info:
}

expect_near()
{
    local what=$1 x=$2 y=$3 er=$4 eg=$5 eb=$6 tolerance=$7 r g b
    read -r r g b < <(pixel "$x" "$y")
    for pair in "$r $er" "$g $eg" "$b $eb"; do
        set -- $pair
        local d=$(( $1 - $2 ))
        [ "${d#-}" -le "$tolerance" ] || fail "$what at ($x, $y) is $r $g $b, expected about $er $eg $eb"
    done
    echo "ok: $what at ($x, $y) = $r $g $b"
}

expect_near "top bar" 150 12 0 0 0 0
expect_near "top bar" 790 12 0 0 0 0
expect_near "background top (0xff2d2d4d)" 420 26 45 45 77 3
expect_near "background bottom (0xff143c3c)" 420 473 20 60 60 3
expect_near "plot panel (0xff162233)" 215 72 22 34 51 4

read -r dr _ < <(pixel 449 200)
read -r br _ < <(pixel 440 200)
[ "$dr" -gt "$br" ] || fail "no divider at x 449 ($dr vs $br)"
echo "ok: divider at x 449 ($dr over $br)"

colours=$(convert "$editor" -format '%k' info:)
[ "$colours" -gt 500 ] || fail "the editor looks blank: only $colours colours"
echo "ok: $colours colours in the editor"

echo "standalone window: all checks passed"
