#!/usr/bin/env bash
# The editor in a real X window (Xvfb with openbox), driven by halvorn_editor_window:
#  - an idle editor asks for no meter repaints, frame after frame;
#  - the preset list's rounded corners, without a compositing window manager (painted in
#    the list's own dark fill) and with Debian's xcompmgr (see-through: they show what
#    lies beneath).
#
#   editor_window_test.sh <halvorn_editor_window> <folder for the screenshots>
#
# Exits 77 (CTest: skipped) when Xvfb, openbox, xcompmgr, xprop or ImageMagick is not installed.
set -euo pipefail

program=${1:?halvorn_editor_window}
out_dir=${2:?folder for the screenshots}

source "$(dirname "$0")/x_session.sh"

command -v xcompmgr >/dev/null 2>&1 || skip "xcompmgr is not installed (apt package xcompmgr)"
command -v xprop >/dev/null 2>&1 || skip "xprop is not installed (apt package x11-utils)"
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

# 2. The preset list's corners, both ways. The list's own fill is 0xff1d1f1f.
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
