#!/bin/sh
# Writes a private gdk-pixbuf loader cache for the given modules with gdk-pixbuf-query-loaders,
# as a user registering the loader without root would, and checks that it lists the title
# image loader. GDK_PIXBUF_MODULE_FILE=CACHE then makes gdk-pixbuf programs use it.
# usage: write_loader_cache.sh QUERY_LOADERS CACHE MODULE...
# VUROVI_PRELOAD: the AddressSanitizer runtime, for a module built with it (the tool is not).
set -eu
query=$1
cache=$2
shift 2
LD_PRELOAD="${VUROVI_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 "$query" "$@" >"$cache.new"
# The module's entry: its path, then name, flags (4: thread-safe), domain and description.
if ! grep -Fq '"vkt" 4 "gdk-pixbuf" "Vesk Title(4bit) image"' "$cache.new" ||
    ! grep -Fq '"image/x-vesk-title" ""' "$cache.new" ||
    ! grep -Fq '"vkt" "tft" ""' "$cache.new" ||
    ! grep -Fq '"QV27" "" 100' "$cache.new"; then
    echo "gdk-pixbuf-query-loaders did not list the title image loader:" >&2
    cat "$cache.new" >&2
    exit 1
fi
mv "$cache.new" "$cache"
echo "loader cache: $cache"
