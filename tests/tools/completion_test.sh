#!/bin/bash
# The bash completion of vkt: commands, options, option values and file names.
set -u
source "$1"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch a.vkt B.TFT c.png notes.txt
mkdir dir

failed=0
check() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vkt
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$want " ]]; then
        echo "vkt ${*:2}: got '$got', want '$want '"
        failed=1
    fi
}

check 'convert' vkt con
check 'encode' vkt enc
check '--skip-existing' vkt convert --sk
check '--renumber' vkt encode --ren
check 'cp932' vkt info --encoding c
check 'bmp png' vkt convert -f ''
check 'fast' vkt convert --compression f
check 'B.TFT a.vkt dir' vkt info ''
check 'B.TFT a.vkt c.png dir' vkt encode ''
check 'dir' vkt convert -d ''
shopt -q extglob && { echo "extglob left on"; failed=1; }
exit $failed
