#!/usr/bin/env bash
# The ABI check on doctored copies of the record: each case is a sed edit of the record and
# whether check_abi.sh must accept it.
# Usage: check_abi_cases.sh ABIDIFF RECORD SCRATCH_DIR
set -uo pipefail
abidiff=$1 record=$2 scratch=$3
check=$(dirname "$0")/check_abi.sh
mkdir -p "$scratch"

cases=(
    # name | sed program | expected: pass or fail
    "unchanged||pass"
    "function removed|/<elf-symbol name='vurovi_probe'/d|fail"
    "vurovi_info grown|s/(<class-decl name='vurovi_info' size-in-bits=')1216'/\11248'/|fail"
    "removed under a new SONAME|/<elf-symbol name='vurovi_probe'/d; s/soname='libvurovi.so.0'/soname='libvurovi.so.1'/|pass"
)
failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name program want <<<"$entry"
    doctored=$scratch/${name// /_}.abi
    sed -E "$program" "$record" >"$doctored"
    if cmp -s "$record" "$doctored" && [ "$name" != unchanged ]; then
        echo "FAIL: $name: the edit changed nothing in the record" >&2
        failures=$((failures + 1))
        continue
    fi
    got=fail
    "$check" "$abidiff" "$record" "$doctored" >"$doctored.log" 2>&1 && got=pass
    if [ "$got" != "$want" ]; then
        cat "$doctored.log" >&2
        echo "FAIL: $name: the check says $got, should $want" >&2
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] && echo "check_abi_cases: ${#cases[@]} cases as expected"
exit $((failures != 0))
