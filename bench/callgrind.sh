#!/usr/bin/env bash
# Instructions per pixel, counted by callgrind, for one decode of a 640 x 400 picture of each
# kind with each decoder. Deterministic, so usable on a busy machine.
#   bench/callgrind.sh [build-dir]     (default build/bench; built with the bench preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
program=$build/bench/decode_timing
if [ ! -x "$program" ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target decode_timing
    build=build/bench
    program=$build/bench/decode_timing
fi
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

width=640
height=400
pixels=$((width * height))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-12s %-18s %14s %12s\n' picture decoder instructions "per pixel"
for kind in literal copy-above repeat random-ops; do
    for decoder in DecodeRow DecodeRowPortable per-pixel; do
        # Only DecodePictureOnce and what it calls is counted: not making the picture.
        valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
            --collect-atstart=no --toggle-collect='vurovi::bench::DecodePictureOnce*' \
            "$program" --once "$kind" "${width}x${height}" "$decoder" >/dev/null 2>"$out/log" ||
            { cat "$out/log" >&2; exit 1; }
        instructions=$(awk '/^(summary|totals):/ { print $2; exit }' "$out/callgrind.out")
        printf '%-12s %-18s %14s %12s\n' "$kind" "$decoder" "$instructions" \
            "$(awk -v i="$instructions" -v p="$pixels" 'BEGIN { printf "%.3f", i / p }')"
    done
done
