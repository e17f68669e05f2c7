#!/bin/sh
# Draws the UV layout of an OBJ mesh as SVG: the faces in texture space over
# the grid of unit tiles, each tile labelled with its number (1001 + u + 10v).
#   scripts/uv-layout.sh examples/uv-tiles/output.obj > docs/sample-uv-layout.svg
set -eu
awk '
/^vt/ { n++; u[n] = $2; v[n] = $3; if ($2 > maxU) maxU = $2; if ($3 > maxV) maxV = $3; next }
/^f / {
    faces++; face[faces] = ""
    for (i = 2; i <= NF; i++) { split($i, part, "/"); if (part[2] != "") face[faces] = face[faces] " " part[2] }
}
END {
    tilesU = int(maxU) + 1; tilesV = int(maxV) + 1; s = 200; pad = 20
    w = tilesU * s + 2 * pad; h = tilesV * s + 2 * pad
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\">\n", w, h
    printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", w, h
    for (tu = 0; tu < tilesU; tu++) for (tv = 0; tv < tilesV; tv++) {
        x = pad + tu * s; y = pad + (tilesV - tv - 1) * s
        printf "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>\n", x, y, s, s
        printf "<text x=\"%d\" y=\"%d\" font-size=\"14\" fill=\"#c00\">%d  (u%d v%d)</text>\n", x + 6, y + 18, 1001 + tu + 10 * tv, tu, tv
    }
    for (f = 1; f <= faces; f++) {
        count = split(face[f], idx, " "); points = ""
        for (i = 1; i <= count; i++) {
            k = idx[i]; if (k < 0) k = n + 1 + k
            points = points sprintf("%.1f,%.1f ", pad + u[k] * s, pad + (tilesV - v[k]) * s)
        }
        printf "<polygon points=\"%s\" fill=\"#4a90d9\" fill-opacity=\"0.25\" stroke=\"#1f4e8c\" stroke-width=\"0.6\"/>\n", points
    }
    print "</svg>"
}' "$1"
