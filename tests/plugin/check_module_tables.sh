#!/usr/bin/env bash
# Reads the import and export tables of the built module and fails on anything a viewer's
# process would not have or not find: the module may import from KERNEL32.dll and
# msvcrt.dll only, must export exactly the five functions under their plain names, and
# must carry its own file name in its export table. A .SPI is for 32-bit viewers and must be
# 32-bit code, a .SPH for 64-bit viewers and must be x86-64 code.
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
format=$(awk '/file format/ { print $NF; exit }' <<<"$dump")
echo "format:  $format"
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
want_name=$(basename "$module")
if [ "$name" != "$want_name" ]; then
    echo "FAIL: the export table must name the module $want_name" >&2
    status=1
fi
case "$want_name" in
    *.SPI) want_format=pei-i386 ;;
    *.SPH) want_format=pei-x86-64 ;;
    *) want_format="(a module named .SPI or .SPH)" ;;
esac
if [ "$format" != "$want_format" ]; then
    echo "FAIL: $want_name must be $want_format, not $format" >&2
    status=1
fi
exit $status
