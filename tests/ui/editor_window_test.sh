#!/usr/bin/env bash
# The editor in a real X window (Xvfb with openbox), driven by halvorn_editor_window:
#  - an idle editor asks for no meter repaints, frame after frame;
#  - every control's accessibility handler, read in the real window (printed);
#  - a user at the keyboard and mouse (xdotool): Tab in layout order, Space on a toggle,
#    arrow keys and Shift+arrow on a knob, Ctrl+Z and Ctrl+Y, typing into a value box
#    (text that is not a number, then a number with a decimal comma), a Shift-drag;
#  - the preset list's rounded corners, without a compositing window manager (painted in
#    the list's own dark fill) and with Debian's xcompmgr (see-through: they show what
#    lies beneath).
#
#   editor_window_test.sh <halvorn_editor_window> <folder for the screenshots>
#
# Exits 77 (CTest: skipped) when Xvfb, openbox, xcompmgr, xprop, xdotool or ImageMagick is not installed.
set -euo pipefail

program=${1:?halvorn_editor_window}
out_dir=${2:?folder for the screenshots}

source "$(dirname "$0")/x_session.sh"

command -v xcompmgr >/dev/null 2>&1 || skip "xcompmgr is not installed (apt package xcompmgr)"
command -v xprop >/dev/null 2>&1 || skip "xprop is not installed (apt package x11-utils)"
command -v xdotool >/dev/null 2>&1 || skip "xdotool is not installed (apt package xdotool)"
convert -version 2>/dev/null | grep -q ImageMagick || skip "ImageMagick's convert is not installed (apt package imagemagick)"
[ -x "$program" ] || fail "no program at $program"

work="$x_session_work"
mkdir -p "$out_dir" "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
start_x_session

# JUCE needs the window manager's atoms: make sure openbox has taken the screen.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "openbox did not start: $(cat "$work/openbox.log")"

wait_for_file()
{
    local file=$1 pid=$2
    for _ in $(seq 300); do
        [ -e "$file" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program exited early: $(cat "$work/program.log")"
        sleep 0.1
    done
    fail "timed out waiting for $(basename "$file")"
}

shoot()
{
    # Under a compositor, xwd -root would show the windows' own pixels (black where they
    # are see-through) rather than what the screen shows.
    cp "$x_session_framebuffer" "$work/screen.xwd"
    convert "$work/screen.xwd" "$1"
}

pixel()
{
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]\n" info:
}

near()
{
    local tolerance=$1; shift
    local r=$1 g=$2 b=$3 er=$4 eg=$5 eb=$6
    for pair in "$r $er" "$g $eg" "$b $eb"; do
        set -- $pair
        local d=$(( $1 - $2 ))
        [ "${d#-}" -le "$tolerance" ] || return 1
    done
}

# 1. The meter of an idle editor stays still.
"$program" repaints >"$work/program.log" 2>&1 || fail "$(cat "$work/program.log")"
cat "$work/program.log"

# 2. What assistive technology reads of every control.
"$program" accessibility >"$work/program.log" 2>&1 || fail "$(cat "$work/program.log")"
cat "$work/program.log"

# 3. Keyboard and mouse. Each step is an X event queued after the one before, and the F12
#    at the end makes the program write the values once it has handled all of them.
keys="$work/keys"
mkdir -p "$keys"
"$program" keys "$keys" >"$work/program.log" 2>&1 &
keys_pid=$!
x_session_pids+=("$keys_pid")
wait_for_file "$keys/editor-shown" "$keys_pid"
read -r ex ey < <(tr -d "\r" <"$keys/editor-shown")

# A click on the background gives the window, and in it the editor, the keyboard focus.
for _ in $(seq 50); do
    xdotool mousemove $((ex + 420)) $((ey + 200)) click 1
    [ -e "$keys/focused" ] && break
    sleep 0.2
done
wait_for_file "$keys/focused" "$keys_pid"

# Tab through the top bar (and the value boxes, which open for typing) to Soft, one key
# at a time: the focus log shows where each Tab went (JUCE reports focus changes
# asynchronously, so a quicker second Tab could hide the first one's stop).
tab_to()
{
    xdotool key Tab
    for _ in $(seq 100); do
        [ "$(tail -n 1 "$keys/focus" 2>/dev/null | tr -d "\r")" = "$1" ] && return 0
        kill -0 "$keys_pid" 2>/dev/null || fail "the keys program exited: $(cat "$work/program.log")"
        sleep 0.1
    done
    fail "Tab did not go to $1: $(tr '\n\r' '  ' <"$keys/focus")"
}
for stop in zeroGuard gainCompensation showOutput trim 'trim*' out 'out*' soft; do
    tab_to "$stop"
done
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
tab_to "gainCompensation"
xdotool key shift+Tab space                       # Zero Guard: off
for stop in gainCompensation showOutput trim 'trim*' out 'out*' soft; do
    tab_to "$stop"
done
xdotool key Up shift+Up                            # Soft: 3.34 + 0.1 + 0.01
xdotool key ctrl+z ctrl+z ctrl+z ctrl+y            # back to 3.34 and Zero Guard on, then off again
# The box takes Return as a message of its own: wait for it to close before the next click.
gain_boxes_closed()
{
    local n=0
    [ -e "$keys/edits" ] && n=$(grep -c "closed gain" "$keys/edits" || true)
    echo "${n:-0}"
}
type_into_gain()
{
    local closed_before
    closed_before=$(gain_boxes_closed)
    xdotool mousemove $((ex + 300)) $((ey + 425)) click 1   # the gain's value box opens for typing
    xdotool type "$1"
    xdotool key Return
    for _ in $(seq 100); do
        [ "$(gain_boxes_closed)" -gt "$closed_before" ] && return 0
        sleep 0.1
    done
    fail "the gain's value box did not close after Return"
}
type_into_gain "abc"                               # not a number: the gain stays 0
type_into_gain "6,5"                               # 6.5 dB
xdotool mousemove $((ex + 300)) $((ey + 325)) keydown shift mousedown 1
for _ in $(seq 100); do xdotool mousemove_relative -- 0 -1; done
xdotool mouseup 1 keyup shift                      # a tenth of 100 pixels: +0.96 dB
xdotool key F12
wait "$keys_pid" || fail "the keys program failed: $(cat "$work/program.log")"

echo "focus went: $(tr '\n\r' '  ' <"$keys/focus")"
values=$(tr '\n\r' '  ' <"$keys/values")
echo "values: $values"
for expected in digital_clip=0.000 size=3.340 gain=7.460; do
    grep -qw "$expected" <<<"$values" || fail "expected $expected after the keys and clicks: $values"
done
echo "ok: keyboard and mouse"

# 4. The preset list's corners, both ways. The list's own fill is 0xff1d1f1f.
check_popup()
{
    local name=$1 composited=$2
    local folder="$work/$name"
    mkdir -p "$folder"

    "$program" popup "$folder" >"$work/program.log" 2>&1 &
    local pid=$!
    x_session_pids+=("$pid")

    wait_for_file "$folder/editor-shown" "$pid"
    shoot "$work/$name-before.png"
    touch "$folder/open"
    wait_for_file "$folder/popup" "$pid"

    local x y w h transparent
    read -r x y w h transparent < <(tr -d "\r" <"$folder/popup")
    echo "$name: preset list at $x,$y, $w x $h; semi-transparent windows: $transparent"
    [ "$transparent" = "$composited" ] || fail "$name: JUCE says semi-transparent windows are '$transparent'"

    # A compositor shows a new window a moment later: wait until the list's fill shows.
    local shot="$work/$name-popup.png" r g b
    for _ in $(seq 50); do
        shoot "$shot"
        read -r r g b < <(pixel "$shot" $((x + 3)) $((y + h / 2)))
        near 2 "$r" "$g" "$b" 29 31 31 && break
        sleep 0.1
    done
    near 2 "$r" "$g" "$b" 29 31 31 || fail "$name: the list's fill is $r $g $b at ($((x + 3)), $((y + h / 2)))"
    convert "$shot" -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20))" +repage "$out_dir/preset-list-$name.png"

    local cx cy br bg bb
    for corner in "$x $y" "$((x + w - 1)) $y" "$x $((y + h - 1))" "$((x + w - 1)) $((y + h - 1))"; do
        read -r cx cy <<<"$corner"
        read -r r g b < <(pixel "$shot" "$cx" "$cy")
        if [ "$composited" = 1 ]; then
            read -r br bg bb < <(pixel "$work/$name-before.png" "$cx" "$cy")
            near 3 "$r" "$g" "$b" "$br" "$bg" "$bb" || fail "$name: corner ($cx, $cy) is $r $g $b, not see-through to $br $bg $bb"
            echo "ok: $name corner ($cx, $cy) = $r $g $b, what lies beneath: $br $bg $bb"
        else
            near 2 "$r" "$g" "$b" 29 31 31 || fail "$name: corner ($cx, $cy) is $r $g $b, not the list's fill 29 31 31"
            echo "ok: $name corner ($cx, $cy) = $r $g $b"
        fi
    done

    touch "$folder/done"
    wait "$pid" || fail "$name: the program failed: $(cat "$work/program.log")"
}

check_popup opaque 0

xcompmgr >"$work/xcompmgr.log" 2>&1 &
x_session_pids+=($!)
for _ in $(seq 50); do
    "$program" transparent && break
    sleep 0.1
done
check_popup composited 1

echo "editor window: all checks passed"
