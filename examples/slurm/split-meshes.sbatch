#!/bin/bash
# A Slurm array job that splits every mesh of a list by UV tile and unpacks
# it for engines without UDIMs: one mesh a task, each mesh's tiles, its
# unpacked copy and the two manifests in a folder of its own, OUT/NAME/.
#
#   find /shared/meshes -name '*.obj' | sort > meshes.txt
#   sbatch --array=1-$(wc -l < meshes.txt) split-meshes.sbatch meshes.txt /shared/tiles
#
# Submit it again, the same way, after a cancel, a failure or a change of
# some meshes: a mesh whose tiles are current (its size, modification time
# and fingerprint those of its manifest, every tile the manifest names there
# with its size) is skipped, the others are split again. The programs are
# those on PATH (a venv with the quarnel64 wheel, or the package's bin/);
# QUARNEL_SPLIT and QUARNEL_UNPACK name others.
#SBATCH --job-name=quarnel-split
#SBATCH --cpus-per-task=1
#SBATCH --output=quarnel-split-%A_%a.log
set -u

list=$1
out=$2
split=${QUARNEL_SPLIT:-quarnel-split}
unpack=${QUARNEL_UNPACK:-quarnel-unpack}
mesh=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$list")
name=$(basename "$mesh" .obj)
folder=$out/$name
mkdir -p "$folder" || exit 3

# scancel (or the job's time limit) sends SIGTERM to this script and to the
# program it runs: the program stops cleanly and says so in its manifest,
# and the script waits for it, puts the manifest in place and ends as
# stopped.
stopped=0
trap 'stopped=1' TERM

# Runs a program with --json into MANIFEST.part, then puts the manifest in
# place whole, so a reader never sees half of one (a program that could not
# start leaves the old one); answers its exit status.
with_manifest() {
    manifest=$1
    program=$2
    shift 2
    "$program" --json --quiet "$@" >"$manifest.part"
    status=$?
    if [ -s "$manifest.part" ]; then
        mv -f "$manifest.part" "$manifest"
    else
        rm -f "$manifest.part"
    fi
    return $status
}

with_manifest "$folder/split.json" "$split" --out "$folder" --names '<NAME>.<UDIM>.obj' \
    --if-changed "$folder/split.json" -- "$mesh"
status=$?
echo "$mesh: quarnel-split status $status"

# Unpacked again unless the tiles were current and the last unpack was written.
if [ "$status" -eq 0 ] && [ "$stopped" -eq 0 ] &&
    ! { grep -q '"skipped": true' "$folder/split.json" &&
        grep -q '"written": true' "$folder/unpack.json" 2>/dev/null; }; then
    with_manifest "$folder/unpack.json" "$unpack" --out "$folder/unpacked" -- "$mesh"
    status=$?
    echo "$mesh: quarnel-unpack status $status"
fi
[ "$stopped" -eq 0 ] || exit 143
exit "$status"
