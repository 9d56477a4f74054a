#!/bin/bash
# Two things the compiler may undo without a test failing, checked in the machine code of an
# optimized x86-64 build (the static library holds the row decoder and the widening):
# - the row decoder loads a row place's two row pointers, which its callers have just stored
#   8 bytes at a time, as two 8-byte loads: one 16-byte load of both cannot be forwarded
#   from those stores and waits for them on every row;
# - the RGB and RGBA widening loops keep their vector registers in registers: a vector
#   stored to the stack there is a spill, every 16 pixels.
#   vector_code_check.sh LIBRARY
set -euo pipefail
"${OBJDUMP:-objdump}" -d --no-show-raw-insn -C "$1" | awk '
/^[0-9a-f]+ <.*>:$/ { fn = $0; next }
fn ~ /DecodeRow/ { decoder = 1 }
fn ~ /Widen(Rgb|Rgba)(Ssse3|Avx2|Vbmi)/ { widen = 1 }
fn ~ /DecodeRow/ && /(movdq[au]|movup[sd]|movap[sd]|vmovdq[au]|vmovup[sd]) +0x8\(%r[a-z0-9]+\),%xmm/ && !/%rsp|%rip/ {
    print "one 16-byte load of the row pointers in " fn "\n    " $0; bad = 1
}
fn ~ /Widen(Rgb|Rgba)(Ssse3|Avx2|Vbmi)/ && /%[xyz]mm[0-9]+,(-?0x[0-9a-f]+)?\(%r[sb]p/ {
    print "a vector register stored to the stack in " fn "\n    " $0; bad = 1
}
END {
    if (!decoder || !widen) { print "the row decoder or the widening loops are not in the library"; bad = 1 }
    exit bad
}'
