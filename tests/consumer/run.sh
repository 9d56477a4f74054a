#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it as a stranger would: a C program built
# with pkg-config and one built with CMake's find_package decode every sample exactly; and
# the shared library exports the API and nothing else.
# Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name 'libvurovi.so.0' | head -1)
libdir=$(dirname "$library")

echo "--- exported symbols of $(basename "$(readlink -f "$library")")"
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ { sub(/@.*/, "", $3); print $3 }' | sort)
echo "$exported"
api=$(sed -n 's/^VUROVI_API [^(]*[ *]\(vurovi_[a-z_0-9]*\)(.*/\1/p' "$source/include/vurovi/vurovi.h" | sort)
if [ "$exported" != "$api" ]; then
    echo "the library exports other symbols than the API of vurovi.h:" >&2
    diff <(echo "$api") <(echo "$exported") >&2 || true
    exit 1
fi
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvurovi.so.0 ] || { echo "SONAME is '$soname'" >&2; exit 1; }

samples=()
for vkt in "$source"/samples/*.vkt; do samples+=("${vkt%.vkt}"); done

echo "--- cc \$(pkg-config --cflags --libs vurovi)"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# The prefix given to `cmake --install`, written out, so that for /usr pkg-config knows the
# folders as the system's and prints no -I or -L.
grep -qx "prefix=$prefix" "$libdir/pkgconfig/vurovi.pc" ||
    { echo "vurovi.pc does not name the install prefix $prefix:" >&2; cat "$libdir/pkgconfig/vurovi.pc" >&2; exit 1; }
cc -std=c99 -Wall -Wextra -Werror -o "$work/with_pkg_config" "$source/tests/consumer/decode_samples.c" \
    $(pkg-config --cflags --libs vurovi)
LD_LIBRARY_PATH=$libdir "$work/with_pkg_config" "${samples[@]}"

echo "--- find_package(vurovi)"
cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
# The target carries the library's path; no LD_LIBRARY_PATH needed for a build-tree program.
"$work/consumer/decode_samples" "${samples[@]}"
