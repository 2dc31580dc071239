#!/usr/bin/env bash
# The Standalone app on JACK: starts a JACK server of its own with the dummy driver, opens
# the app under Xvfb and openbox with fresh settings, and checks that the app registers
# its audio ports with that server (it chooses JACK on its own when a server runs), then
# stops both.
#
#   standalone_jack_test.sh <Standalone app>
#
# Exits 77 (CTest: skipped) when Xvfb, openbox or JACK (apt package jackd2) is not installed.
set -euo pipefail

app=${1:?Standalone app}

source "$(dirname "$0")/x_session.sh"

command -v jackd >/dev/null 2>&1 || skip "jackd is not installed (apt package jackd2)"
command -v jack_lsp >/dev/null 2>&1 || skip "jack_lsp is not installed (apt package jackd2)"
[ -x "$app" ] || fail "no Standalone app at $app"

# A server name of our own, so that tests running alongside and a user's own JACK server
# are never touched; no client may start a server by itself.
export JACK_DEFAULT_SERVER="halvorn-test-$$"
export JACK_NO_START_SERVER=1

jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$x_session_work/jackd.log" 2>&1 &
jackd_pid=$!
x_session_pids+=("$jackd_pid")
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jackd_pid" 2>/dev/null || fail "jackd exited: $(cat "$x_session_work/jackd.log")"
    sleep 0.1
done
jack_lsp >/dev/null 2>&1 || fail "the JACK server did not answer: $(cat "$x_session_work/jackd.log")"
echo "JACK server $JACK_DEFAULT_SERVER: $(jack_lsp | tr '\n' ' ')"

# ALSA gets a device that always opens (a null sink and source), as on a machine with a
# sound card: JUCE would open ALSA first if the app did not choose JACK itself.
mkdir -p "$x_session_work/home"
printf 'pcm.!default { type null }\n' >"$x_session_work/home/.asoundrc"

start_x_session
start_app "$app"

ports=""
for _ in $(seq 120); do
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$x_session_work/app.log")"
    ports=$(jack_lsp 2>/dev/null | grep '^Halvorn:' || true)
    [ "$(wc -l <<<"$ports")" -ge 4 ] && break
    sleep 0.5
done
echo "ports of the app: $(tr '\n' ' ' <<<"$ports")"
for port in Halvorn:in_1 Halvorn:in_2 Halvorn:out_1 Halvorn:out_2; do
    grep -qx "$port" <<<"$ports" || fail "no JACK port $port: $(jack_lsp 2>&1 | tr '\n' ' ')"
done

jack_lsp -t Halvorn:out_1 | grep -q "audio" || fail "Halvorn:out_1 is not an audio port"
echo "ok: the app's stereo ports are on the JACK server"

kill "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill "$jackd_pid"
for _ in $(seq 100); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not stop"
kill -0 "$jackd_pid" 2>/dev/null && fail "the JACK server did not stop"
echo "standalone on JACK: all checks passed"
