#!/bin/sh
# Runs quarnel-tiles on a table of hostile meshes and checks that what it
# writes for programs can be read by them: the JSON by a JSON parser, the
# picture by an XML parser and an SVG renderer, both as valid UTF-8,
# whatever bytes the mesh and its folder name hold.
#
#   report_outputs.sh SCRATCH PROGRAM [RUNNER]
#
# RUNNER runs a Windows program (the build's wine-run.sh).
set -u
scratch=${1:?scratch folder}
program=${2:?quarnel-tiles}
runner=${3:-}

failures=0
fail() {
    echo "FAIL: $case_name: $*"
    failures=$((failures + 1))
}

# check NAME FOLDER: the mesh is FOLDER/output.obj.
check() {
    case_name=$1
    folder=$2
    $runner "$program" --json --svg "$scratch/picture.svg" "$folder/" >"$scratch/report.json" 2>"$scratch/err" ||
        { fail "exit status $?: $(cat "$scratch/err")"; return; }
    for output in report.json picture.svg; do
        iconv -f UTF-8 -t UTF-8 "$scratch/$output" >/dev/null 2>&1 || fail "$output is not valid UTF-8"
    done
    python3 -m json.tool "$scratch/report.json" >/dev/null 2>"$scratch/err" ||
        fail "the JSON does not parse: $(cat "$scratch/err")"
    xmllint --noout "$scratch/picture.svg" 2>"$scratch/err" ||
        fail "the picture is not well-formed XML: $(cat "$scratch/err")"
    rsvg-convert -o "$scratch/picture.png" "$scratch/picture.svg" 2>"$scratch/err" ||
        fail "the picture does not render: $(cat "$scratch/err")"
}

# mesh NAME PRINTF-FORMAT: writes the mesh into a folder of its own and checks it.
mesh() {
    mkdir -p "$scratch/$1"
    printf "$2" >"$scratch/$1/output.obj"
    check "$1" "$scratch/$1"
}

rm -rf "$scratch"
mkdir -p "$scratch"

three='vt 0.5 0.5\nvt 1.5 0.5\nvt 0.5 1.5\n'
# An index longer than the report shows, cut where a character's bytes are split.
mesh long-index "${three}f 1/x$(printf '%.0s\303\251' $(seq 40)) 1/1 1/2\n"
# Bytes that are no UTF-8: a stray continuation, an overlong form, a surrogate, 0xFF.
mesh malformed-utf8-index "${three}f 1/\200 1/\300\257 1/\355\240\200 1/\377\n"
# Control bytes and the characters JSON and XML quote.
mesh control-and-quoted-bytes "${three}f 1/\001\033\177 1/\"<&>'\\\\x\n"
# Numbers at and beyond a float's ends, hexadecimal, negative zero.
mesh extreme-numbers 'vt nan inf\nvt 1e39 -1e39\nvt 0x1p3 0.5\nvt -0 -0\nvt 511.99999 10.5\nf 1/1 2/2 3/3 4/4 5/5\n'
mesh empty ''
mesh no-line-end 'vt 0.5 0.5\nf 1/1 1/1 1/1'
# A folder name in Latin-1, as an older system writes it. Under Wine the
# name is given in UTF-8, which Wine hands the program in its ANSI code page:
# the same Latin-1 bytes.
if [ -n "$runner" ]; then
    export LC_ALL=C.UTF-8
    folder=$(printf '%s/mesh-\303\251t\303\251' "$scratch")
else
    folder=$(printf '%s/mesh-\351t\351' "$scratch")
fi
mkdir -p "$folder"
printf "${three}f 1/1 1/2 1/3\n" >"$folder/output.obj"
check latin1-folder "$folder"

rm -rf "$scratch"
[ "$failures" -eq 0 ] || exit 1
echo "every output parses"
