#!/usr/bin/env bash
# Instructions per pixel, counted by callgrind, for the 640 x 400 pictures of each kind and
# boing.vkt: DecodeRow (the 4-bit rows alone), and through the static library vurovi_get_info
# and vurovi_decode to RGB8 and to RGBA8. Compared with the committed figures in
# bench/instructions_per_pixel.txt, it fails when a count rose by more than 3 %. The counts
# are exact, so a busy machine does not change them; they are those of GCC 12 at -O2 on
# x86-64 (the native and bench presets), and glibc's memcpy counts in them.
#   bench/instruction_guard.sh BUILD-DIR [--update]     --update writes the figures measured
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench/instruction_guard.sh BUILD-DIR [--update]}
update=${2:-}
figures=bench/instructions_per_pixel.txt
command -v valgrind >/dev/null || { echo "instruction_guard.sh: valgrind is not installed" >&2; exit 1; }
timing=$build/bench/decode_timing
library=$build/bench/library_decode_timing

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pixels=$((640 * 400))

# Instructions of the functions matching $1 while running the rest.
count() {
    local function=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --collect-atstart=no \
        --toggle-collect="$function" "$@" >/dev/null 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
    awk -v p="$pixels" '/^(summary|totals):/ { printf "%.3f\n", $2 / p; exit }' "$out/callgrind.out"
}

measured=$out/measured.txt
for kind in literal copy-above repeat random-ops boing; do
    if [ "$kind" = boing ]; then
        file=samples/boing.vkt
    else
        file=$out/$kind.vkt
        "$timing" --write "$kind" 640x400 "$file"
        echo "$kind DecodeRow $(count 'vurovi::bench::DecodePictureOnce*' "$timing" --once "$kind" 640x400 DecodeRow)"
    fi
    echo "$kind get_info $(count vurovi_get_info "$library" --once "$file" RGBA8)"
    for layout in RGB8 RGBA8; do
        echo "$kind $layout $(count vurovi_decode "$library" --once "$file" "$layout")"
    done
done >"$measured"

if [ "$update" = --update ]; then
    { echo "# picture case instructions-per-pixel (bench/instruction_guard.sh BUILD-DIR --update)"
      cat "$measured"; } >"$figures"
    cat "$figures"
    exit 0
fi

# Each measured figure against the committed one: more than 3 % above fails; well below is
# worth committing, so that the next rise shows.
awk 'NR == FNR { if ($1 !~ /^#/) want[$1 " " $2] = $3; next }
     {
         key = $1 " " $2
         if (!(key in want)) { printf "%-24s %9s   no committed figure\n", key, $3; bad = 1; next }
         ratio = $3 / want[key]
         note = ratio > 1.03 ? "ROSE more than 3 %" : ratio < 0.95 ? "fell: commit the new figures (--update)" : ""
         printf "%-24s %9s %9s %7.3f  %s\n", key, $3, want[key], ratio, note
         if (ratio > 1.03) bad = 1
     }
     END { exit bad }' "$figures" "$measured"
