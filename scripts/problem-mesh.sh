#!/bin/sh
# Writes a small mesh with the usual surprises of a tile split, for trying
# quarnel-tiles on:
#   body    a grid laid out in the unit square up to u = 1.0 exactly, so its
#           last column lies on the edge of tile 1002, and one coordinate at
#           v = 1.00065, a tile of its own (1011);
#   mirror  a grid at negative u: outside every tile;
#   decal   a grid at u = 10: no tile number of its own in numbered mode.
#   scripts/problem-mesh.sh > examples/uv-problems/output.obj
set -eu
awk '
function grid(name, u0, v0, u1, v1, n,    i, j, a, b, u, v) {
    printf "o %s\ng %s\n", name, name
    for (i = 0; i <= n; i++) for (j = 0; j <= n; j++)
        printf "v %.4f %.4f 0\n", offset + i / n, j / n
    for (i = 0; i <= n; i++) for (j = 0; j <= n; j++) {
        u = u0 + (u1 - u0) * i / n; v = v0 + (v1 - v0) * j / n
        if (name == "body" && i == 2 && j == n) v = 1.00065
        printf "vt %.6g %.6g\n", u, v
    }
    printf "vn 0 0 1\n"
    for (i = 0; i < n; i++) for (j = 0; j < n; j++) {
        a = base + i * (n + 1) + j; b = a + n + 1
        printf "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, normals, b, b, normals, b + 1, b + 1, normals, a + 1, a + 1, normals
    }
    base += (n + 1) * (n + 1); offset += 1.5; normals++
}
BEGIN {
    print "# quarnel-tiles: a mesh with the usual surprises of a tile split"
    base = 1; normals = 1; offset = 0
    grid("body", 0.05, 0.05, 1.0, 0.95, 6)
    grid("mirror", -0.95, 0.05, -0.05, 0.95, 4)
    grid("decal", 10.2, 0.2, 10.8, 0.8, 2)
}'
