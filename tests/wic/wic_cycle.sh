#!/usr/bin/env bash
# Registers vurovi-wic.dll in the project's Wine prefix with regsvr32, per user (HKCU, as
# `regsvr32 /n /i:user`) or machine-wide (HKLM, plain regsvr32), runs the test program
# against the registered decoder, removes the registration and checks that the registry
# is as it was: the classes, the shell's kind map, both registry views, exported before and
# after and compared.
#
# Wine 8's HKEY_CLASSES_ROOT is HKLM\Software\Classes alone, without the per-user classes
# Windows merges in: neither COM nor the imaging factory sees a per-user registration. So
# after a per-user registration the script checks that the decoder's class is in HKCU and
# the test program takes the objects from the module's class factory (--direct).
#
#   wic_cycle.sh user|machine DLL TEST_PROGRAM WORK_FOLDER
set -euo pipefail
scope=$1 dll=$2 program=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../scripts/wine-run
mkdir -p "$work"

# regsvr32 of the DLL's width: a 32-bit DLL needs the one in syswow64.
regsvr32='C:\windows\system32\regsvr32.exe'
if od -An -tx2 -j"$(( $(od -An -tu4 -j60 -N4 "$dll") + 4 ))" -N2 "$dll" | grep -q 014c; then
    regsvr32='C:\windows\syswow64\regsvr32.exe'
fi
register=(/s)
unregister=(/s /u)
if [ "$scope" = user ]; then
    register=(/s /n /i:user)
    unregister=(/s /u /n /i:user)
fi

keys=('HKCU\Software\Classes' 'HKLM\Software\Classes'
      'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer')
export_registry() {  # $1: before or after
    local i=0 key
    for key in "${keys[@]}"; do
        for view in 64 32; do
            local out=$work/$1-$i-$view.reg
            rm -f "$out"
            "$run" reg export "$key" "$(winepath_of "$out")" /y /reg:$view >/dev/null 2>&1 ||
                echo "absent" >"$out"
        done
        i=$((i + 1))
    done
}
winepath_of() { echo "Z:${1//\//\\}"; }

export_registry before
"$run" "$regsvr32" "${register[@]}" "$(winepath_of "$dll")"
status=0
root=HKLM
direct=()
if [ "$scope" = user ]; then
    root=HKCU
    direct=(--direct "$(winepath_of "$dll")")
fi
view=64
[ "$regsvr32" = 'C:\windows\syswow64\regsvr32.exe' ] && view=32
if ! "$run" reg query "$root\Software\Classes\CLSID\{45C55208-54D1-454F-840A-5B458F7F38D8}\InprocServer32" \
        /reg:$view >/dev/null 2>&1; then
    echo "wic_cycle: regsvr32 wrote no decoder class under $root ($view-bit view)" >&2
    status=1
fi
"$run" "$program" "${direct[@]}" || status=$?
"$run" "$regsvr32" "${unregister[@]}" "$(winepath_of "$dll")"
export_registry after

i=0
for key in "${keys[@]}"; do
    for view in 64 32; do
        if ! cmp -s "$work/before-$i-$view.reg" "$work/after-$i-$view.reg"; then
            echo "wic_cycle: $key ($view-bit view) is not as it was before registration:" >&2
            diff <(iconv -f UTF-16 -t UTF-8 "$work/before-$i-$view.reg" 2>/dev/null || cat "$work/before-$i-$view.reg") \
                 <(iconv -f UTF-16 -t UTF-8 "$work/after-$i-$view.reg" 2>/dev/null || cat "$work/after-$i-$view.reg") | head -40 >&2 || true
            status=1
        fi
    done
    i=$((i + 1))
done
exit $status
