#!/bin/sh
# Runs the command of desktop/vurovi.thumbnailer the way a file manager does (%s the size,
# %u the file's URI, %o the output PNG) and checks the thumbnail: a PNG scaled to fit the size.
# usage: thumbnailer_test.sh THUMBNAILER_ENTRY SAMPLE.vkt EXPECTED_FILE_DESCRIPTION SCRATCH
# GDK_PIXBUF_MODULE_FILE names the private loader cache; VUROVI_PRELOAD as in write_loader_cache.sh.
set -eu
entry=$1
sample=$2
expected=$3
scratch=$4
mkdir -p "$scratch"
out="$scratch/thumbnail.png"
rm -f "$out"

try_exec=$(sed -n 's/^TryExec=//p' "$entry")
command -v "$try_exec" >/dev/null || { echo "TryExec $try_exec is not installed" >&2; exit 1; }
exec_line=$(sed -n 's/^Exec=//p' "$entry")
uri="file://$(realpath "$sample")"
command=$(printf '%s\n' "$exec_line" | sed -e "s|%s|128|" -e "s|%u|$uri|" -e "s|%o|$out|")
echo "running: $command"
# shellcheck disable=SC2086  # the Exec line is split into words as the desktop does
LD_PRELOAD="${VUROVI_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 $command

description=$(file -b "$out")
echo "thumbnail: $description"
case "$description" in
    "$expected"*) ;;
    *) echo "expected: $expected" >&2; exit 1 ;;
esac
