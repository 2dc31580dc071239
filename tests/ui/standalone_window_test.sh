#!/usr/bin/env bash
# Opens the Standalone app in a real X window (Xvfb with openbox: bare Xvfb fails with
# BadAtom), takes a screenshot of it and checks that it shows the 900 x 475 editor, then
# asks the window manager for a larger window and checks that the window keeps its size.
#
#   standalone_window_test.sh <Standalone app> <folder for the screenshots>
#
# Last, on a second display of 1280 x 720 at a desktop scale of 2 (where the window at its
# size would be 1804 x 1066), checks that the window opens wholly on the screen, and that
# it gets there again when the scale changes from 1 to 2 while it is open.
#
# Exits 77 (CTest: skipped) when Xvfb, openbox, ImageMagick, wmctrl or xsettingsd is not installed.
set -euo pipefail

app=${1:?Standalone app}
out_dir=${2:?folder for the screenshots}

source "$(dirname "$0")/x_session.sh"

command -v xwd >/dev/null 2>&1 || skip "xwd is not installed (apt package x11-apps)"
convert -version 2>/dev/null | grep -q ImageMagick || skip "ImageMagick's convert is not installed (apt package imagemagick)"
command -v wmctrl >/dev/null 2>&1 || skip "wmctrl is not installed (apt package wmctrl)"
command -v xsettingsd >/dev/null 2>&1 || skip "xsettingsd is not installed (apt package xsettingsd)"
[ -x "$app" ] || fail "no Standalone app at $app"

work=$x_session_work
mkdir -p "$out_dir"
start_x_session
start_app "$app"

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

# The editor has a fixed size, so the window must tell the window manager so (minimum =
# maximum size) and keep its size when asked for another. One request moves the window
# by 10 pixels and asks for 100 more in each direction: once the move shows, openbox has
# handled the whole request, and the size read then is its answer.
window_line()
{
    wmctrl -lpG | awk -v pid="$app_pid" '$3 == pid { print; exit }'
}
# The app's window line, once the window manager lists it (up to 30 s); empty if never.
first_window_line()
{
    local line=""
    for _ in $(seq 60); do
        line=$(window_line)
        [ -n "$line" ] && break
        sleep 0.5
    done
    echo "$line"
}
line=$(first_window_line)
[ -n "$line" ] || fail "the window manager lists no window of the app: $(wmctrl -lpG)"
read -r window_id _ _ x y w h _ <<<"$line"
echo "managed window $window_id: ${w} x ${h} at $x,$y"
[ "$w" -eq "$width" ] && [ "$h" -eq "$height" ] || fail "the window manager sees ${w} x ${h}, the screenshot ${width} x ${height}"

wmctrl -i -r "$window_id" -e "0,$((x + 10)),$((y + 10)),$((w + 100)),$((h + 80))"
moved=""
for _ in $(seq 100); do
    read -r _ _ _ nx ny nw nh _ <<<"$(window_line)"
    if [ "$nx" -ne "$x" ] || [ "$ny" -ne "$y" ]; then
        moved=yes
        break
    fi
    sleep 0.2
done
[ -n "$moved" ] || fail "the window manager did not handle the move-and-resize request"
echo "after asking for $((w + 100)) x $((h + 80)): ${nw} x ${nh} at $nx,$ny"
[ "$nw" -eq "$w" ] && [ "$nh" -eq "$h" ] || fail "the window was resized to ${nw} x ${nh}: it must keep ${w} x ${h}"
echo "ok: the window keeps ${w} x ${h}"

# A small screen at a desktop scale of 2: JUCE reads the scale from the XSETTINGS manager.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
rm -rf "$work/home/.config"
X_SESSION_SCREEN=1280x720 start_x_session
printf 'Gdk/WindowScalingFactor 2\n' >"$work/xsettings"
xsettingsd -c "$work/xsettings" >"$work/xsettingsd.log" 2>&1 &
xsettingsd_pid=$!
x_session_pids+=("$xsettingsd_pid")
for _ in $(seq 100); do
    grep -q "Took ownership of selection _XSETTINGS_S0" "$work/xsettingsd.log" && break
    sleep 0.1
done
grep -q "Took ownership" "$work/xsettingsd.log" || fail "xsettingsd did not start: $(cat "$work/xsettingsd.log")"
start_app "$app"
line=$(first_window_line)
[ -n "$line" ] || fail "at scale 2 the window manager lists no window of the app"
# The desktop's scale may reach the app after its window is shown; the app then places the
# window again, so the window has up to 30 s to end up wholly on the screen.
on_screen=""
for _ in $(seq 60); do
    line=$(window_line)
    read -r _ _ _ x y w h _ <<<"$line"
    if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 720 ]; then
        on_screen=yes
        break
    fi
    sleep 0.5
done
echo "at scale 2 on 1280 x 720: ${w} x ${h} at $x,$y"
[ -n "$on_screen" ] || fail "at scale 2 the window (${w} x ${h} at $x,$y) is not wholly on the 1280 x 720 screen"
xwd -silent -root -out "$work/screen.xwd"
convert "$work/screen.xwd" "$out_dir/standalone-scale-2.png"
echo "ok: at scale 2 the window opens wholly on screen (screenshot in $out_dir/standalone-scale-2.png)"

# The desktop's scale changes from 1 to 2 while the window is open (xsettingsd reloads its
# file on SIGHUP): the window must end up scaled and wholly on the screen again.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
rm -rf "$work/home/.config"
printf 'Gdk/WindowScalingFactor 1\n' >"$work/xsettings"
kill -HUP "$xsettingsd_pid"
start_app "$app"
line=$(first_window_line)
[ -n "$line" ] || fail "at scale 1 on 1280 x 720 the window manager lists no window of the app"
read -r _ _ _ x y w1 h1 _ <<<"$line"
echo "at scale 1 on 1280 x 720: ${w1} x ${h1} at $x,$y"
printf 'Gdk/WindowScalingFactor 2\n' >"$work/xsettings"
kill -HUP "$xsettingsd_pid"
on_screen=""
for _ in $(seq 60); do
    line=$(window_line)
    read -r _ _ _ x y w h _ <<<"$line"
    if [ "$w" -ne "$w1" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 720 ]; then
        on_screen=yes
        break
    fi
    sleep 0.5
done
echo "after the change to scale 2: ${w} x ${h} at $x,$y"
[ -n "$on_screen" ] || fail "after the desktop's scale changed to 2 the window (${w} x ${h} at $x,$y) is not scaled and wholly on the 1280 x 720 screen"
echo "ok: when the desktop's scale changes to 2 the window is scaled and placed wholly on screen"

echo "standalone window: all checks passed"
