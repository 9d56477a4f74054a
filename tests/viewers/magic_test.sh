#!/bin/sh
# file(1) with the title image magic names the samples with their size and colours, gives
# their MIME type, and leaves other files alone.
# usage: magic_test.sh MAGIC SAMPLES_DIR
set -eu
magic=$1
samples=$2
failures=0
check() {  # EXPECTED ACTUAL
    if [ "$1" = "$2" ]; then
        echo "ok   $2"
    else
        echo "FAIL $2"
        echo "     expected $1"
        failures=$((failures + 1))
    fi
}
check "Vesk Title(4bit) image, 640 x 400, 16 colours" "$(file -b -m "$magic" "$samples/boing.vkt")"
check "Vesk Title(4bit) image, 320 x 200, 16 colours" "$(file -b -m "$magic" "$samples/demo.vkt")"
check "Vesk Title(4bit) image, 320 x 200, 2 colours" "$(file -b -m "$magic" "$samples/rings.vkt")"
check "Vesk Title(4bit) image, 16 x 16, 4 colours" "$(file -b -m "$magic" "$samples/tiny.vkt")"
check "image/x-vesk-title" "$(file -b --mime-type -m "$magic" "$samples/tiny.vkt")"
check "vkt/tft" "$(file -b --extension -m "$magic" "$samples/tiny.vkt")"
check "data" "$(file -b -m "$magic" "$samples/tiny.bmp")"
# Beside the system's magic, as MAGIC or -m with a list.
check "Vesk Title(4bit) image, 16 x 16, 4 colours" \
    "$(MAGIC="/usr/share/misc/magic:$magic" file -b "$samples/tiny.vkt" 2>/dev/null)"
case "$(MAGIC="/usr/share/misc/magic:$magic" file -b "$samples/tiny.bmp" 2>/dev/null)" in
    "PC bitmap"*) echo "ok   the system's magic still applies" ;;
    *) echo "FAIL the system's magic is lost"; failures=$((failures + 1)) ;;
esac
[ "$failures" -eq 0 ]
