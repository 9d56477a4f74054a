#!/usr/bin/env bash
# Reads the import and export tables of the built module and fails on anything a viewer's
# process would not have or not find: the module may import from KERNEL32.dll and
# msvcrt.dll only, must export exactly the five functions under their plain names, and
# must carry its own file name in its export table. A .SPI is for 32-bit viewers and must be
# 32-bit code, a .SPH for 64-bit viewers and must be x86-64 code. Given a VERSION, the module
# must also carry a version resource naming that version and its own file name.
# Usage: check_module_tables.sh OBJDUMP MODULE [VERSION]
set -euo pipefail
objdump=$1
module=$2
version=${3:-}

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
if [ -n "$version" ]; then
    # Type 16 (RT_VERSION) among the resource types (the directory's first level), and the
    # strings Explorer shows.
    types=$(sed -n '/Resource Directory section/,$p' <<<"$dump" |
            sed -nE 's/^[0-9a-f]+   Entry: ID: (0x[0-9a-f]+),.*/\1/p')
    strings=$(strings -el "$module")
    value() { awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }' <<<"$strings"; }
    echo "version: file $(value FileVersion), product $(value ProductVersion)," \
         "original name $(value OriginalFilename)"
    if ! grep -qx '0x000010' <<<"$types"; then
        echo "FAIL: no version resource" >&2
        status=1
    fi
    for key in FileVersion ProductVersion; do
        if [ "$(value $key)" != "$version" ]; then
            echo "FAIL: $key must be $version" >&2
            status=1
        fi
    done
    if [ "$(value OriginalFilename)" != "$want_name" ]; then
        echo "FAIL: OriginalFilename must be $want_name" >&2
        status=1
    fi
    for key in FileDescription LegalCopyright; do
        if [ -z "$(value $key)" ]; then
            echo "FAIL: no $key" >&2
            status=1
        fi
    done
fi
exit $status
