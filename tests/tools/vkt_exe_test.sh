#!/usr/bin/env bash
# vkt.exe under Wine: the cases of the vkt tests that concern Windows (paths with drive
# letters, backslashes and Japanese names, standard input and output in binary, CP932
# comments, read-only outputs, errors), and the same bytes as the Linux vkt for every sample.
#
#   tests/tools/vkt_exe_test.sh VKT.EXE [LINUX_VKT]
# Without LINUX_VKT (or when it is not built) the bytes are compared with the samples'
# bitmaps only, and the comparison with Linux is reported as skipped.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "$1")
linux=${2:+$(realpath -m "$2")}
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
vkt() { "$root/scripts/wine-run" "$exe" "$@"; }
windows() { echo "Z:${1//\//\\}"; }  # a Linux path as Wine's drive Z: shows it

# Every sample: the viewer's bitmap exactly, and the PNG of the Linux build byte for byte.
for picture in "$root"/samples/*.vkt; do
    name=$(basename "$picture" .vkt)
    vkt convert -f bmp -o "$name.bmp" "$picture" || fail "$name: convert -f bmp"
    cmp -s "$name.bmp" "${picture%.vkt}.bmp" || fail "$name: BMP differs from the sample's"
    vkt convert -o "$name.png" "$(windows "$picture")" || fail "$name: convert"
    if [ -x "$linux" ]; then
        "$linux" convert -o "$name-linux.png" "$picture"
        cmp -s "$name.png" "$name-linux.png" || fail "$name: PNG differs from the Linux vkt's"
    fi
done
[ -x "$linux" ] || echo "skipped: no Linux vkt to compare the PNG bytes with" >&2

# Folders with Japanese names, found with -r and mirrored below -d, named in three ways.
mkdir -p "arc/ゲーム1" arc/game2
cp "$root/samples/demo.vkt" "arc/ゲーム1/タイトル.VKT"
cp "$root/samples/tiny.vkt" arc/game2/TITLE.tft
while IFS='|' read -r label out in; do
    vkt convert -r -d "$out" "$in" 2>err || fail "$label: convert -r -d: $(cat err)"
    folder=${label%% *}
    cmp -s "$folder/ゲーム1/タイトル.png" demo.png || fail "$label: ゲーム1/タイトル.png"
    cmp -s "$folder/game2/TITLE.png" tiny.png || fail "$label: game2/TITLE.png"
done <<TABLE
out1 relative, forward slashes|out1|arc
out2 drive letter, backslashes|$(windows "$scratch/out2")|$(windows "$scratch/arc")
out3 extended-length prefix|\\\\?\\$(windows "$scratch/out3")|arc\\
出力 Japanese output folder|出力|$(windows "$scratch/arc")
TABLE
vkt info -r arc >info.txt 2>&1 || fail "info -r: $(cat info.txt)"
grep -qx 'arc\\ゲーム1\\タイトル.VKT:' info.txt || fail "info -r names: $(head -1 info.txt)"

# Standard input and output carry pictures byte for byte (no text-mode line ends).
vkt convert -o - - <"$root/samples/demo.vkt" >piped.png || fail "convert - to -"
cmp -s piped.png demo.png || fail "PNG through standard output differs"

# A Japanese comment is stored as CP932 and read back, as the Linux build does.
vkt encode demo.png jp.vkt --comment "タイトル画面 ①Ⅹ～" 2>/dev/null || fail "encode --comment"
vkt info jp.vkt >jp.txt || fail "info of the CP932 comment"
grep -q '^  comment:  "タイトル画面 ①Ⅹ～" (cp932)$' jp.txt || fail "CP932 comment: $(grep comment jp.txt)"
if [ -x "$linux" ]; then
    "$linux" encode demo.png jp-linux.vkt --comment "タイトル画面 ①Ⅹ～" 2>/dev/null
    cmp -s jp.vkt jp-linux.vkt || fail "encode: bytes differ from the Linux vkt's"
fi

# A read-only output is kept unless --force, and stays read-only when replaced.
cp tiny.png ro.png && chmod a-w ro.png
vkt convert -o ro.png "$root/samples/demo.vkt" 2>err && fail "read-only output replaced"
grep -q "is read-only (--force replaces it)" err || fail "read-only: $(cat err)"
vkt convert --force -o ro.png "$root/samples/demo.vkt" || fail "--force on a read-only output"
cmp -s ro.png demo.png || fail "--force did not replace the read-only output"
ls "$scratch" | grep -q '\.png\.' && fail "temporary files left: $(ls)"

# Exit codes and messages.
while IFS='|' read -r code expected args; do
    read -ra words <<<"$args"
    vkt "${words[@]}" >/dev/null 2>err
    got=$?
    [ "$got" = "$code" ] || fail "vkt $args: exit $got, not $code"
    grep -qF -- "$expected" err || fail "vkt $args: '$(cat err)' lacks '$expected'"
done <<'TABLE'
1|nothere.vkt: cannot open (No such file or directory)|info nothere.vkt
1|arc: is a directory (-r reads the title images in it)|convert arc
2|vkt: unknown command 'nothing'|nothing
2|-o takes one input file|convert -o x.png demo.vkt tiny.vkt
TABLE
vkt --version | grep -qx "vkt [0-9.]*" || fail "--version"

[ "$failures" -eq 0 ] && echo "vkt.exe: all cases passed"
exit $((failures > 0))
