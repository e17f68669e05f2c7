#!/bin/sh
# Runs the tile split's benchmark on a file system that shares blocks between
# files: XFS with reflink (or btrfs: FS=btrfs), made on an image file in
# memory (/dev/shm) and mounted for the run, then unmounted and removed.
# Needs root, the native build (scripts/build.sh or cmake --preset native)
# and xfsprogs / btrfs-progs (scripts/install-deps.sh). DIRECT_IO=1 mounts
# the image through a loop device that writes to the image's storage
# directly, as a file system on a disk does, rather than into the page cache
# of the file system that holds the image.
#   scripts/bench-shared-blocks.sh [tiles_bench options, default --sizes 200 --tiles 10 --runs 5]
set -eu

FS=${FS:-xfs}
BENCH=${BENCH:-build/native/bin/tiles_bench}
[ "$(id -u)" -eq 0 ] || { echo "bench-shared-blocks: mounting an image needs root" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "bench-shared-blocks: build $BENCH first" >&2; exit 1; }

work=$(mktemp -d "${IMAGE_DIR:-/dev/shm}/quarnel-blocks.XXXXXX")
device=
cleanup() {
    umount "$work/mounted" 2>/dev/null || true
    [ -z "$device" ] || losetup -d "$device" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Room for the mesh and the floor's ten full copies of it, and more; taken
# from memory at once, so that no run pays for the image growing.
fallocate -l "${SIZE:-5G}" "$work/image"
case "$FS" in
    xfs) mkfs.xfs -q -f -m reflink=1 "$work/image" ;;
    btrfs) mkfs.btrfs -q -f "$work/image" >/dev/null ;;
    *) echo "bench-shared-blocks: FS is xfs or btrfs" >&2; exit 2 ;;
esac
mkdir "$work/mounted"
if [ "${DIRECT_IO:-0}" = 1 ]; then
    device=$(losetup --direct-io=on -f --show "$work/image")
    mount "$device" "$work/mounted"
else
    mount -o loop "$work/image" "$work/mounted"
fi

[ $# -gt 0 ] || set -- --sizes 200 --tiles 10 --runs 5
"$BENCH" --blocks --folder "$work/mounted/bench" "$@"
