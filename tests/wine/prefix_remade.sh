#!/usr/bin/env bash
# A Wine prefix that a first start left broken is made again, and the demo still opens
# through the module: the cases a user meets when a first Wine start was stopped or failed.
# Each case runs spihost in a prefix of its own (VUROVI_WINE_PREFIX) under a home whose
# ~/.wine is broken, which must be neither used nor changed.
#
#   prefix_remade.sh SPIHOST.EXE MODULE SAMPLE.vkt EXPECTED.bmp
set -euo pipefail
spihost=$1 module=$2 sample=$3 expected=$4
run=$(dirname "$0")/../../scripts/wine-run
scratch=$(mktemp -d /tmp/vurovi-prefix-test.XXXXXX)
export VUROVI_WINE_PREFIX=$scratch/wine
cleanup() {
    WINEPREFIX=$VUROVI_WINE_PREFIX wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The home of a user whose own first Wine start failed half-way: its ~/.wine holds only a
# registry file, as the one that made every start fail with "could not load kernel32.dll".
export HOME=$scratch/home
mkdir -p "$HOME/.wine"
echo 'WINE REGISTRY Version 2' >"$HOME/.wine/system.reg"
home_before=$(cd "$HOME" && find . -printf '%p %s\n' | sort)

failures=0
opens_demo() {
    local name=$1 out=$scratch/$1.bmp
    if "$run" "$spihost" "$module" "$sample" "$out" >"$scratch/$name.log" 2>&1 &&
        cmp -s "$out" "$expected"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        cat "$scratch/$name.log"
        failures=$((failures + 1))
    fi
}

# 1. No prefix at all: made on first use.
opens_demo first-start
# 2. A prefix whose kernel32.dll is gone, in either width.
for dir in system32 syswow64; do
    rm "$VUROVI_WINE_PREFIX/drive_c/windows/$dir/kernel32.dll"
    opens_demo "no-$dir-kernel32"
    [ -f "$VUROVI_WINE_PREFIX/drive_c/windows/$dir/kernel32.dll" ] ||
        { echo "FAILED: $dir/kernel32.dll was not made again"; failures=$((failures + 1)); }
done
# 3. A prefix a first start left half-made: a registry file and nothing else.
WINEPREFIX=$VUROVI_WINE_PREFIX wineserver -k >/dev/null 2>&1 || true
rm -rf "$VUROVI_WINE_PREFIX"
mkdir -p "$VUROVI_WINE_PREFIX/drive_c/windows/system32"
echo 'WINE REGISTRY Version 2' >"$VUROVI_WINE_PREFIX/system.reg"
opens_demo half-made

home_after=$(cd "$HOME" && find . -printf '%p %s\n' | sort)
if [ "$home_before" != "$home_after" ]; then
    echo "FAILED: the user's home changed:"
    diff <(echo "$home_before") <(echo "$home_after") || true
    failures=$((failures + 1))
fi
[ $failures -eq 0 ]
