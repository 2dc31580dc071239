#!/usr/bin/env bash
# halvorn-render's throughput against ffmpeg on the same file, and a --target-lufs job
# against one plain render, each as a ratio of medians from one run: the runs alternate
# (renderer, ffmpeg, search, renderer, ...) on one core, so a loaded machine slows both
# sides alike. Usage: render-throughput.sh RENDERER [REPETITIONS]
set -euo pipefail

renderer="$1"
repetitions="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One minute of real music at 44.1 kHz stereo: a Debian game's tracker module, rendered by
# ffmpeg (package pingus-data).
ffmpeg -v error -y -stream_loop 1 -i /usr/share/games/pingus/data/music/pingus-1.it -t 60 -ar 44100 -c:a pcm_s24le "$work/music.wav"
seconds=60

# Seconds of wall time of one command, on one core.
timed() {
    local start end
    start=$(date +%s.%N)
    taskset -c "${HALVORN_BENCH_CORE:-0}" "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

plain=() ffmpegs=() searches=()

for ((r = 0; r < repetitions; ++r)); do
    plain+=("$(timed "$renderer" "$work/music.wav" "$work/out.wav" --force --json)")
    ffmpegs+=("$(timed ffmpeg -v error -y -i "$work/music.wav" \
        -af aresample=352800,asoftclip=type=tanh,aresample=44100,ebur128=peak=true -c:a pcm_s24le "$work/ffmpeg.wav")")
    searches+=("$(timed "$renderer" "$work/music.wav" "$work/search.wav" --force --json --target-lufs -14 --true-peak-ceiling -1)")
done

p=$(printf '%s\n' "${plain[@]}" | median)
f=$(printf '%s\n' "${ffmpegs[@]}" | median)
s=$(printf '%s\n' "${searches[@]}" | median)

printf '\nhalvorn-render against ffmpeg, %s s of 44.1 kHz stereo, median of %s interleaved runs on one core\n\n' "$seconds" "$repetitions"
printf '| what | median s | x real time |\n|---|---|---|\n'
printf '| halvorn-render IN OUT --json (full report) | %.3f | %.1fx |\n' "$p" "$(echo "$seconds / $p" | bc -l)"
printf '| ffmpeg aresample=352800,asoftclip=type=tanh,aresample=44100,ebur128=peak=true | %.3f | %.1fx |\n' "$f" "$(echo "$seconds / $f" | bc -l)"
printf '| halvorn-render --target-lufs -14 --true-peak-ceiling -1 | %.3f | %.1fx |\n\n' "$s" "$(echo "$seconds / $s" | bc -l)"
printf '| goal | measured | target |\n|---|---|---|\n'
printf '| one render against the ffmpeg chain | %.2fx faster | at least 2x |\n' "$(echo "$f / $p" | bc -l)"
printf '| a --target-lufs job against one render | %.2fx the time | at most 3x |\n' "$(echo "$s / $p" | bc -l)"
