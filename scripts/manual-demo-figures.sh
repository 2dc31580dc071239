#!/usr/bin/env bash
# The manual's demo figures come from the demo render itself: this makes the demo signal,
# renders it as scripts/demo.sh does, and writes the report's figure lines into the block
# of docs/manual.md between the "demo report" markers, or with --check compares them and
# fails when the manual quotes anything else.
#   manual-demo-figures.sh HALVORN_RENDER MANUAL [--check]
set -euo pipefail
render="${1:?halvorn-render}"
manual="${2:?manual}"
mode="${3:-write}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$render" --make-demo "$work/demo.wav" > /dev/null 2>&1
"$render" "$work/demo.wav" "$work/clipped.wav" --preset "Smooth 6dB" --gain 6 2> "$work/report.txt"

grep -E '^  (input peak|output peak|input loudness|output loudness|clipped|gain reduction|Zero Guard) ' "$work/report.txt" > "$work/figures.txt"

begin='<!-- demo report: written by scripts/manual-images.sh from the demo render -->'
end='<!-- end of demo report -->'

if ! grep -qxF "$begin" "$manual" || ! grep -qxF "$end" "$manual"; then
    echo "manual-demo-figures: $manual has no demo report block" >&2
    exit 1
fi

# The block holds the figure lines inside a fenced code block.
awk -v begin="$begin" -v end="$end" -v figures="$work/figures.txt" '
    $0 == begin { print; print "```"; while ((getline line < figures) > 0) print line; print "```"; skip = 1; next }
    $0 == end { skip = 0 }
    ! skip { print }
' "$manual" > "$work/manual.md"

if [ "$mode" = "--check" ]; then
    if ! diff -u "$manual" "$work/manual.md"; then
        echo "manual-demo-figures: the manual's demo figures differ from the demo render's report (run scripts/manual-images.sh)" >&2
        exit 1
    fi
    echo "manual-demo-figures: the manual quotes the demo render's figures"
else
    cp "$work/manual.md" "$manual"
fi
