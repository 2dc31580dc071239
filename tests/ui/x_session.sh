# Shared by the tests that open a real X window (the Standalone app, the editor): a display of
# their own (Xvfb) with openbox as the window manager (bare Xvfb fails with BadAtom), and
# the processes to stop on exit, newest first.
# shellcheck shell=bash

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

x_session_work=$(mktemp -d)
x_session_framebuffer="$x_session_work/Xvfb_screen0"
x_session_pids=()

stop_x_session()
{
    local pid
    for ((i = ${#x_session_pids[@]} - 1; i >= 0; i--)); do
        pid=${x_session_pids[i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$x_session_work"
}
trap stop_x_session EXIT

# A display well above :0: JUCE programs started without DISPLAY (the headless tests,
# which may run alongside) fall back to :0 and must not find this one. The screen is
# 1280 x 800 at Xvfb's own resolution unless X_SESSION_SCREEN (e.g. 1280x720) or
# X_SESSION_DPI (192 makes JUCE's desktop scale 2) say otherwise. Called again, it starts
# a second display and points DISPLAY at it.
start_x_session()
{
    command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed (apt package xvfb)"
    command -v openbox >/dev/null 2>&1 || skip "openbox is not installed (apt package openbox)"

    local display="" n xvfb_pid fbdir
    local dpi=()
    [ -n "${X_SESSION_DPI:-}" ] && dpi=(-dpi "$X_SESSION_DPI")
    fbdir=$(mktemp -d -p "$x_session_work" screen.XXXX)
    x_session_framebuffer="$fbdir/Xvfb_screen0"
    for n in $(seq 120 199); do
        [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
        # The framebuffer goes into a file as well ($x_session_framebuffer, an XWD image of
        # what the screen shows, compositor included). Only a server that got the display
        # makes it, so it also tells ours from one that was there first.
        Xvfb ":$n" -screen 0 "${X_SESSION_SCREEN:-1280x800}x24" "${dpi[@]}" -br -nolisten tcp -fbdir "$fbdir" >"$x_session_work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X${n}" ] && [ -e "$x_session_framebuffer" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${n}" ] && [ -e "$x_session_framebuffer" ]; then
            x_session_pids+=("$xvfb_pid")
            display=":$n"
            break
        fi
        wait "$xvfb_pid" 2>/dev/null || true
    done
    [ -n "$display" ] || fail "Xvfb did not start: $(cat "$x_session_work/xvfb.log" 2>/dev/null)"
    export DISPLAY="$display"

    openbox >"$x_session_work/openbox.log" 2>&1 &
    x_session_pids+=($!)
    sleep 1
}

# Starts the app with a fresh home, so its saved settings (window place, audio set-up)
# start empty, and sets app_pid.
start_app()
{
    mkdir -p "$x_session_work/home"
    HOME="$x_session_work/home" XDG_CONFIG_HOME="$x_session_work/home/.config" "$1" >"$x_session_work/app.log" 2>&1 &
    app_pid=$!
    x_session_pids+=("$app_pid")
}
