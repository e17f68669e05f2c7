#!/bin/sh
# The main job on the bundled sample: installs what the build needs, builds
# the Linux module and quarnel-host, copies the sample mesh to a scratch
# folder, splits it by UV tile with numbered tile names, and shows the
# console lines and the tile files written.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== build (native preset)"
cmake --preset native >/dev/null
cmake --build --preset native --target quarnel-host -j2 >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-sample.XXXXXX")
cp examples/uv-tiles/output.obj examples/uv-tiles/scene.mtl "$scratch/"

echo "== quarnel-host 'processUvTiles $scratch/ 1'"
build/native/bin/quarnel-host "processUvTiles '$scratch/' 1"

echo
echo "== files in $scratch"
ls -l "$scratch"
for tile in "$scratch"/tile_*.obj; do
    kept=$(grep -c '^vt' "$tile")
    zeroed=$(grep -c '^vt 0.000000 0.000000$' "$tile" || true)
    echo
    echo "== $(basename "$tile"): $kept texture coordinates, $((kept - zeroed)) kept, $zeroed written as zeros; the first kept:"
    grep '^vt' "$tile" | grep -v '^vt 0.000000 0.000000$' | head -n 3
done
