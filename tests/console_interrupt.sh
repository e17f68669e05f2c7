#!/bin/sh
# quarnel-split, quarnel-unpack and quarnel-pack interrupted while they write, as Ctrl-C in
# a terminal interrupts them: no temporary is left, every file holds its old
# or its whole new content, the manifest gives the reason and the exit status
# is the one a shell gives for Ctrl-C.
#
#   console_interrupt.sh SCRATCH SPLIT UNPACK PACK [RUNNER]
#
# RUNNER runs a Windows program (the build's wine-run.sh). Wine hands a
# SIGINT sent to a Windows program's process to its console handler as
# Ctrl-C (GenerateConsoleCtrlEvent from another program of the prefix does
# not reach it under Wine), and the exit status STATUS_CONTROL_C_EXIT
# (0xC000013A) reaches the shell as its low byte, 58. Natively the status is
# 128 + SIGINT.
set -u
scratch=${1:?scratch folder}
split=${2:?quarnel-split}
unpack=${3:?quarnel-unpack}
pack=${4:?quarnel-pack}
runner=${5:-}

status_expected=130
reason_expected="interrupted by SIGINT"
if [ -n "$runner" ]; then
    status_expected=58
    reason_expected="interrupted by Ctrl-C"
fi

failures=0
fail() {
    echo "FAIL: $case_name: $*"
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"

# Six tiles of 300,000 vertices each, for the split.
awk 'BEGIN { for (t = 0; t < 6; t++) for (i = 0; i < 300000; i++)
                 printf "v 1 2 3\nvt %d.25 %d.75\n", t % 3, int(t / 3) }' >"$scratch/split.obj"
# Three million faces in six tiles, for the unpack.
awk 'BEGIN { print "v 0 0 0\nv 1 0 0\nv 1 1 0"
             for (u = 0; u < 6; u++) printf "vt %d.25 0.25\nvt %d.5 0.25\nvt %d.5 0.5\n", u, u, u
             for (i = 0; i < 500000; i++) for (t = 0; t < 6; t++)
                 printf "f 1/%d 2/%d 3/%d\n", 3 * t + 1, 3 * t + 2, 3 * t + 3 }' >"$scratch/unpack.obj"

# Two textured materials of 1.5 million faces each, for the pack.
awk 'BEGIN { print "mtllib pack.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.25 0.25\nvt 0.5 0.25\nvt 0.5 0.5"
             for (m = 0; m < 2; m++) { printf "usemtl m%d\n", m
                 for (i = 0; i < 1500000; i++) print "f 1/1 2/2 3/3" } }' >"$scratch/pack.obj"
printf 'newmtl m0\nmap_Kd m0.png\nnewmtl m1\nmap_Kd m1.png\n' >"$scratch/pack.mtl"
echo m0 >"$scratch/m0.png"
echo m1 >"$scratch/m1.png"

# interrupt PROGRAM OUT ARGS...: runs PROGRAM ARGS with --json into
# $scratch/manifest, sends SIGINT once a temporary of it is in OUT (its
# writing pass has begun), and sets `status` to its exit status; empty when
# it ended before it could be interrupted.
interrupt() {
    program=$1
    out=$2
    shift 2
    $runner "$program" "$@" --json >"$scratch/manifest" 2>"$scratch/err" &
    pid=$!
    while ! ls -A "$out" 2>/dev/null | grep -q '^\.~'; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            status=""
            return
        fi
        sleep 0.005
    done
    kill -INT "$pid"
    wait "$pid"
    status=$?
}

# check_stop OUT: the status, the manifest's reason and no temporary in OUT.
check_stop() {
    if [ -z "$status" ]; then
        fail "it ended before a temporary was seen: make its mesh larger"
        return 1
    fi
    [ "$status" = "$status_expected" ] ||
        fail "exit status $status, not $status_expected: $(cat "$scratch/err")"
    grep -q "\"reason\": \"$reason_expected\"" "$scratch/manifest" ||
        fail "the manifest does not say '$reason_expected': $(cat "$scratch/manifest")"
    for left in "$1"/.~*; do
        [ -e "$left" ] && fail "the temporary $(basename "$left") was left"
    done
    return 0
}

# The split: each tile file is an old one or whole, as a split without
# interruption writes it.
case_name="quarnel-split"
$runner "$split" "$scratch/split.obj" --out "$scratch/whole" --quiet >/dev/null 2>&1 ||
    fail "the split without interruption failed"
mkdir "$scratch/split"
for old in tile_1001.obj tile_1003.obj tile_1012.obj; do
    echo old >"$scratch/split/$old"
done
interrupt "$split" "$scratch/split" "$scratch/split.obj" --out "$scratch/split" --quiet
if check_stop "$scratch/split"; then
    for tile in "$scratch/split"/*; do
        name=$(basename "$tile")
        if [ "$(cat "$tile")" != old ] && ! cmp -s "$tile" "$scratch/whole/$name"; then
            fail "$name is neither its old content nor whole"
        fi
    done
fi

# The unpack: its outputs go in place together once all are written, so
# the old ones stay.
case_name="quarnel-unpack"
mkdir "$scratch/unpack"
for old in unpack.obj unpack.mtl; do
    echo old >"$scratch/unpack/$old"
done
interrupt "$unpack" "$scratch/unpack" "$scratch/unpack.obj" --out "$scratch/unpack" --quiet
if check_stop "$scratch/unpack"; then
    left=$(ls -A "$scratch/unpack" | tr '\n' ' ')
    [ "$left" = "unpack.mtl unpack.obj " ] || fail "the folder holds $left"
    for old in unpack.obj unpack.mtl; do
        [ "$(cat "$scratch/unpack/$old")" = old ] || fail "$old was replaced"
    done
fi

# The pack: its outputs, the textures' links among them, go in place
# together once all are written, so the old ones stay and no link is made.
case_name="quarnel-pack"
mkdir "$scratch/pack-out"
for old in pack.obj pack.mtl; do
    echo old >"$scratch/pack-out/$old"
done
interrupt "$pack" "$scratch/pack-out" "$scratch/pack.obj" --out "$scratch/pack-out" --quiet
if check_stop "$scratch/pack-out"; then
    left=$(ls -A "$scratch/pack-out" | tr '\n' ' ')
    [ "$left" = "pack.mtl pack.obj " ] || fail "the folder holds $left"
    for old in pack.obj pack.mtl; do
        [ "$(cat "$scratch/pack-out/$old")" = old ] || fail "$old was replaced"
    done
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
rm -rf "$scratch"
echo "interrupted cleanly"
