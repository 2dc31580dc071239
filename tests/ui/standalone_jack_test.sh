#!/usr/bin/env bash
# The Standalone app on JACK: opens the app under Xvfb and openbox with fresh settings and
# no JACK server (it must use ALSA), then starts a JACK server of its own with the dummy
# driver, opens the app again and checks that it registers its audio ports with that
# server (it chooses JACK on its own when a server runs), then stops both. Last, with fresh
# settings, no JACK server and an ALSA device that cannot open: the window shows that no
# device could be opened (screenshot standalone-no-device.png), libjack prints nothing, and
# once a JACK server starts the app finds it by itself and the notice goes.
#
#   standalone_jack_test.sh <Standalone app> [folder for the screenshot]
#
# Exits 77 (CTest: skipped) when Xvfb, openbox, wmctrl or JACK (apt package jackd2) is not installed.
set -euo pipefail

app=${1:?Standalone app}
out_dir=${2:-}

source "$(dirname "$0")/x_session.sh"

command -v jackd >/dev/null 2>&1 || skip "jackd is not installed (apt package jackd2)"
command -v jack_lsp >/dev/null 2>&1 || skip "jack_lsp is not installed (apt package jackd2)"
[ -x "$app" ] || fail "no Standalone app at $app"

command -v wmctrl >/dev/null 2>&1 || skip "wmctrl is not installed (apt package wmctrl)"

# A server name of our own, so that tests running alongside and a user's own JACK server
# are never touched; no client may start a server by itself.
export JACK_DEFAULT_SERVER="halvorn-test-$$"
export JACK_NO_START_SERVER=1

# ALSA gets a device that always opens, as on a machine with a sound card (JUCE would open
# ALSA first if the app did not choose JACK itself). Its playback is piped into a program
# that keeps the first 64 KiB in a file, which shows whether the app played through ALSA,
# and discards the rest; its capture is silence.
mkdir -p "$x_session_work/home"
alsa_out="$x_session_work/alsa-playback.raw"
alsa_sink="$x_session_work/alsa-sink.sh"
printf '#!/bin/sh\nhead -c 65536 >"%s.part" && mv "%s.part" "%s"\nexec cat >/dev/null\n' \
    "$alsa_out" "$alsa_out" "$alsa_out" >"$alsa_sink"
chmod +x "$alsa_sink"
cat >"$x_session_work/home/.asoundrc" <<ALSA
pcm.!default {
    type asym
    playback.pcm { type file; slave.pcm "null"; file "|$alsa_sink"; format "raw" }
    capture.pcm "null"
}
ALSA
settings="$x_session_work/home/.config/Halvorn.settings"

# jack_lsp with a bound: a JACK client can block for long on a loaded machine, and the
# polls below should go round again rather than stall.
jack_query() { timeout 10 jack_lsp "$@"; }

start_x_session

wait_for_window()
{
    for _ in $(seq 120); do
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$x_session_work/app.log")"
        wmctrl -lp | awk -v pid="$app_pid" '$3 == pid { found = 1 } END { exit !found }' && return 0
        sleep 0.5
    done
    fail "no window of the app appeared"
}

# Closes the window as a user would; the app saves its settings on the way out and bounds
# its own quitting. A close request can sit unread in the app's X queue until the next X
# event reaches it (seen on a loaded machine), so while the window is still there the
# request is sent again, as a user would click once more.
close_app()
{
    local window
    for _ in $(seq 24); do
        window=$(wmctrl -lp | awk -v pid="$app_pid" '$3 == pid { print $1; exit }')
        [ -n "$window" ] && wmctrl -i -c "$window"
        for _ in $(seq 20); do
            kill -0 "$app_pid" 2>/dev/null || break 2
            sleep 0.5
        done
        [ -n "$window" ] && echo "the window was still open: closing it again"
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit when its window was closed"
    wait "$app_pid" 2>/dev/null || true
}

start_jackd()
{
    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$x_session_work/jackd.log" 2>&1 &
    jackd_pid=$!
    x_session_pids+=("$jackd_pid")
    for _ in $(seq 100); do
        jack_query >/dev/null 2>&1 && break
        kill -0 "$jackd_pid" 2>/dev/null || fail "jackd exited: $(cat "$x_session_work/jackd.log")"
        sleep 0.1
    done
    jack_query >/dev/null 2>&1 || fail "the JACK server did not answer: $(cat "$x_session_work/jackd.log")"
}

stop_jackd()
{
    kill "$jackd_pid"
    for _ in $(seq 100); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$jackd_pid" 2>/dev/null && fail "the JACK server did not stop"
    wait "$jackd_pid" 2>/dev/null || true
}

# Waits until the app has registered its four ports with the JACK server.
wait_for_ports()
{
    ports=""
    for _ in $(seq 480); do
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$x_session_work/app.log")"
        ports=$(jack_query 2>/dev/null | grep '^Halvorn:' || true)
        [ "$(wc -l <<<"$ports")" -ge 4 ] && return 0
        sleep 0.5
    done
    fail "the app registered no ports: $(jack_query 2>&1 | tr '\n' ' ')"
}


# Without a JACK server the app plays through ALSA.
start_app "$app"
wait_for_window
for _ in $(seq 120); do
    [ -s "$alsa_out" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$x_session_work/app.log")"
    sleep 0.5
done
[ -s "$alsa_out" ] || fail "without a JACK server the app played nothing through ALSA"
close_app
echo "ok: without a JACK server the app plays through ALSA ($(stat -c %s "$alsa_out") bytes)"
rm -f "$alsa_out"

start_jackd
echo "JACK server $JACK_DEFAULT_SERVER: $(jack_query | tr '\n' ' ')"

# With the server running, the same app (its ALSA set-up saved, but never chosen by the
# user) goes to JACK.
start_app "$app"
wait_for_ports
echo "ports of the app: $(tr '\n' ' ' <<<"$ports")"
for port in Halvorn:in_1 Halvorn:in_2 Halvorn:out_1 Halvorn:out_2; do
    grep -qx "$port" <<<"$ports" || fail "no JACK port $port: $(jack_query 2>&1 | tr '\n' ' ')"
done

jack_query -t Halvorn:out_1 | grep -q "audio" || fail "Halvorn:out_1 is not an audio port"
echo "ok: the app's stereo ports are on the JACK server"

[ -e "$alsa_out" ] && fail "the app played through ALSA although a JACK server runs"

wait_for_window
close_app
grep -q 'deviceType="JACK"' "$settings" || fail "the app did not save JACK as its device type: $(cat "$settings")"
if jack_query 2>/dev/null | grep -q '^Halvorn:'; then
    fail "the app's ports stayed after it quit"
fi
echo "ok: the app saved JACK as its device type, quit and left the JACK server"

stop_jackd

# No device at all: fresh settings, no JACK server, and an ALSA default that cannot open.
rm -rf "$x_session_work/home/.config"
cat >"$x_session_work/home/.asoundrc" <<ALSA
pcm.!default { type hw; card 99 }
ctl.!default { type hw; card 99 }
ALSA

# Pixels of the notice's fill (0xfff8d9a0) on the whole screen.
notice_pixels()
{
    xwd -silent -root -out "$x_session_work/screen.xwd"
    convert "$x_session_work/screen.xwd" "$x_session_work/screen.png"
    convert "$x_session_work/screen.png" -fill black +opaque "#f8d9a0" -fill white -opaque "#f8d9a0" \
        -format "%[fx:round(mean*w*h)]" info:
}

start_app "$app"
wait_for_window
shown=0
for _ in $(seq 120); do
    shown=$(notice_pixels)
    [ "$shown" -gt 10000 ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$x_session_work/app.log")"
    sleep 0.5
done
[ "$shown" -gt 10000 ] || fail "no notice that no audio device could be opened ($shown pixels of it)"
if [ -n "$out_dir" ]; then
    mkdir -p "$out_dir"
    read -r _ _ _ wx wy ww wh _ < <(wmctrl -lpG | awk -v pid="$app_pid" '$3 == pid { print; exit }')
    convert "$x_session_work/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$out_dir/standalone-no-device.png"
fi
echo "ok: the window says that no audio device could be opened ($shown pixels of the notice)"

# The app probed for a JACK server at start and keeps probing: libjack stays quiet.
if grep -qiE "jack|server socket" "$x_session_work/app.log"; then
    fail "probing for JACK printed: $(head -5 "$x_session_work/app.log")"
fi
echo "ok: probing for JACK printed nothing"

start_jackd
wait_for_ports
for _ in $(seq 120); do
    shown=$(notice_pixels)
    [ "$shown" -eq 0 ] && break
    sleep 0.5
done
[ "$shown" -eq 0 ] || fail "the notice stayed after the app opened JACK ($shown pixels)"
echo "ok: once a JACK server ran the app played through it and the notice went"
close_app
stop_jackd

echo "standalone on JACK: all checks passed"
