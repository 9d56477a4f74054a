#!/usr/bin/env bash
# Compares a built libvurovi.so (or an ABI file of abidw's) with the ABI recorded at the
# last release (abi/*.abi). Added functions pass; a removed function or a changed function,
# struct or enum fails, unless the SONAME differs from the recorded one (then the record is
# due for renewal, which is said).
# Usage: check_abi.sh ABIDIFF RECORD LIBRARY_OR_ABI_FILE
set -euo pipefail
abidiff=$1 record=$2 library=$3

command -v "$abidiff" >/dev/null ||
    { echo "check_abi: no $abidiff; it is in Debian's abigail-tools (scripts/install-deps)" >&2; exit 1; }

abi_soname() { sed -nE "s/^<abi-corpus [^>]*soname='([^']+)'.*/\1/p" "$1"; }
recorded_soname=$(abi_soname "$record")
if [[ "$library" == *.abi ]]; then
    soname=$(abi_soname "$library")
else
    # Without DWARF, abidiff sees the symbols only and would miss a changed struct.
    # Read whole before grep looks: grep -q leaving early would end readelf by SIGPIPE,
    # which pipefail reports as a failed check now and then.
    sections=$(readelf -S "$library")
    if ! grep -q '\.debug_info' <<<"$sections"; then
        echo "check_abi: $library has no debug information to compare types with" >&2
        exit 1
    fi
    soname=$(readelf -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.+)\]$/\1/p')
fi
if [ "$soname" != "$recorded_soname" ]; then
    echo "check_abi: SONAME $soname, recorded $recorded_soname: an incompatible version;" \
         "record its ABI with abidw at its release"
    exit 0
fi

status=0
report=$("$abidiff" --no-show-locs "$record" "$library") || status=$?
echo "$report"
# abidiff's status is a bit field: 1 error, 2 usage, 4 some change, 8 an incompatible change.
# A struct laid out anew is only "some change" to it, as are additions: the summary tells
# them apart.
if [ $((status & 3)) -ne 0 ]; then
    echo "check_abi: abidiff failed ($status)" >&2
    exit 1
fi
if [ $((status & 8)) -ne 0 ] ||
    grep -Eq 'summary: [1-9][0-9]* Removed|, [1-9][0-9]* Changed' <<<"$report"; then
    echo "check_abi: $soname changed incompatibly since the recorded ABI; keep the old" \
         "functions and types as they are, or change the SONAME (docs/api.md, \"ABI\")" >&2
    exit 1
fi
echo "check_abi: compatible with the recorded $recorded_soname"
