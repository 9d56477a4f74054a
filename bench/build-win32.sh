#!/usr/bin/env bash
# Builds the self-timed decode benchmark for 32-bit Windows with the i686 MinGW toolchain
# (Google Benchmark is not available there), with the flags the module is built with:
#   bench/build-win32.sh
#   scripts/wine-run build/win32-bench/decode_timing.exe    (Wine in the project's own prefix)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/win32-bench
mkdir -p "$out"
i686-w64-mingw32-g++-posix -std=c++17 -O2 -msse2 -mstackrealign -Wall -Wextra -Werror -static \
    -I. \
    codec/row_decoder.cpp codec/title_header.cpp \
    tests/support/reference_decoder.cpp tests/support/title_stream.cpp \
    bench/bench_cases.cpp bench/decode_timing.cpp \
    -o "$out/decode_timing.exe"
echo "built $out/decode_timing.exe"
