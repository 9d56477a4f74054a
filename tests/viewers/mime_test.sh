#!/bin/sh
# Installs the shared-mime-info package into a private XDG_DATA_HOME, builds its database
# and asks xdg-mime (through GIO, as on a GNOME desktop) for the type of title images by
# name in any case and, under other names, by content.
# usage: mime_test.sh MIME_XML SAMPLE.vkt SCRATCH
set -eu
xml=$1
sample=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/data/mime/packages" "$scratch/files"
cp "$xml" "$scratch/data/mime/packages/"
export XDG_DATA_HOME="$scratch/data"
export XDG_DATA_DIRS=/usr/share
export XDG_CURRENT_DESKTOP=GNOME
update-mime-database "$XDG_DATA_HOME/mime"

failures=0
check() {  # FILE EXPECTED_TYPE
    actual=$(xdg-mime query filetype "$1")
    if [ "$actual" = "$2" ]; then
        echo "ok   $(basename "$1"): $actual"
    else
        echo "FAIL $(basename "$1"): $actual, expected $2"
        failures=$((failures + 1))
    fi
}
for name in picture.vkt PICTURE.VKT picture.tft Picture.TFT picture.dat picture; do
    cp "$sample" "$scratch/files/$name"
    check "$scratch/files/$name" image/x-vesk-title
done
printf 'QV2 is not a title image\n' >"$scratch/files/notes.txt"
check "$scratch/files/notes.txt" text/plain
[ "$failures" -eq 0 ]
