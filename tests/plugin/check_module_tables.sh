#!/usr/bin/env bash
# Reads the import and export tables of the built module and fails on anything a viewer's
# process would not have or not find: the module may import from KERNEL32.dll and
# msvcrt.dll only, and must export exactly the five functions under their plain names.
# Usage: check_module_tables.sh OBJDUMP MODULE
set -euo pipefail
objdump=$1
module=$2

dump=$("$objdump" -p "$module")
imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort)
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
               table && /^\t\[/ { print $NF; next }
               table { table = 0 }' <<<"$dump" | sort)
name=$(awk '/^Name[ \t]/ { print $NF }' <<<"$dump")

echo "module:  $module"
echo "name:    $name"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
echo "exports: $(tr '\n' ' ' <<<"$exports")"

status=0
want_imports=$(printf '%s\n' KERNEL32.dll msvcrt.dll)
want_exports=$(printf '%s\n' GetPicture GetPictureInfo GetPluginInfo GetPreview IsSupported)
if [ "$imports" != "$want_imports" ]; then
    echo "FAIL: imports must be exactly: $(tr '\n' ' ' <<<"$want_imports")" >&2
    status=1
fi
if [ "$exports" != "$want_exports" ]; then
    echo "FAIL: exports must be exactly: $(tr '\n' ' ' <<<"$want_exports")" >&2
    status=1
fi
if [ "$name" != "VUROVI.SPI" ]; then
    echo "FAIL: the export table must name the module VUROVI.SPI" >&2
    status=1
fi
exit $status
