// What a split of a mesh will write, and why: one pass over the mesh with the
// split's own reader, counting per tile the coordinates it keeps, the faces
// it holds whole or shares with other tiles, and the coordinates on its
// edges, with the line numbers of the first few of each.
#pragma once

#include "tiles/coordinates.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarnel::report {

// How many line numbers are kept for each kind of finding.
constexpr std::size_t kExampleLines = 5;

// How often something occurred, and on which lines it did first.
struct Occurrences {
    std::uint64_t count = 0;
    std::vector<std::uint64_t> firstLines;

    void add(std::uint64_t line)
    {
        if (count++ < kExampleLines)
            firstLines.push_back(line);
    }
};

struct TileSurvey {
    int u = 0;
    int v = 0;
    Occurrences coordinates; // texture-coordinate lines in this tile: the ones its file keeps
    Occurrences onEdge;      // of them, with an integer u or v of 1 or more: on its left or lower
                             // edge, where the tile before it ends
    std::uint64_t wholeFaces = 0;    // faces with every corner in this tile
    Occurrences crossingFaces;       // faces with corners in this tile and outside it
    std::uint64_t keptLineBytes = 0; // this tile's coordinate lines as its file writes them
};

// A texture-coordinate index in a face that names no coordinate read so far,
// or a corner the element grammar refuses (obj/elements.h).
struct BadIndex {
    std::uint64_t line = 0;
    std::string index;         // the index, or the refused corner as written, shortened at a
                               // character beyond 32 bytes
    std::uint64_t defined = 0; // coordinates read before it
};

// A face kept for the picture: its corners' pairs, as the split reads them.
struct DrawnFace {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    bool crossing = false; // corners in more than one tile, or outside every tile
};

struct MeshSurvey {
    std::uint64_t lines = 0;       // lines read (a last line without a line end counts)
    std::uint64_t copiedBytes = 0; // bytes every tile file copies unchanged
    std::uint64_t lineEnds = 0;    // line ends every tile file writes

    std::vector<TileSurvey> tiles; // occupied tiles, in the split's order: u outer, v inner
    Occurrences coordinates;       // every texture-coordinate line
    Occurrences outside;           // coordinates in no tile: written as zeros in every file
    Occurrences withoutNumber;     // lines with no number: the last line's coordinates again

    std::uint64_t faces = 0;
    Occurrences facesWithoutCoordinates; // a corner without a texture-coordinate index
    Occurrences facesOutside;            // every corner outside every tile
    std::uint64_t facesWithBadIndex = 0;
    std::vector<BadIndex> badIndices; // the first few

    // The picture's material, kept while the mesh is small enough to draw
    // face by face; `facesDrawn` turns false (and the faces go) beyond that.
    bool facesDrawn = true;
    std::vector<DrawnFace> drawnFaces;
    std::vector<tiles::Pair> drawnPoints;
    std::vector<tiles::Pair> edgePoints; // the first few thousand coordinates on a tile's edge
};

// Faces drawn one by one up to this many; beyond it the picture shades tiles by density.
constexpr std::size_t kMaxDrawnFaces = 20000;

// Reads the mesh at `path` as the split reads it (the C runtime's text mode)
// through a buffer of `bufferSize` bytes. Answers false with `error` set
// when it cannot be opened or read.
bool surveyMesh(const std::string& path, MeshSurvey& survey, std::string& error,
                std::size_t bufferSize = 1 << 20);

// The size of the file the split writes for `tile`.
std::uint64_t tileFileBytes(const MeshSurvey& survey, const TileSurvey& tile);

// The tile's name in numbered mode and in u/v mode (the same for u of 10 or more).
std::string numberedName(const TileSurvey& tile);
std::string uvName(const TileSurvey& tile);

// A finding worth a look before splitting: what, one line on why, and where.
struct Warning {
    // A short key: edge-only, no-whole-face, no-number, outside, mixed-names, above-1100,
    // bad-index.
    std::string kind;
    std::string subject; // what it is about, e.g. "tile_1002.obj (u1 v0)"
    std::string why;     // one line of explanation
    std::uint64_t count = 0;
    std::vector<std::uint64_t> lines; // the first few causes
    const TileSurvey* tile = nullptr; // the tile it is about, if it is about one
};

std::vector<Warning> warningsOf(const MeshSurvey& survey);

} // namespace quarnel::report
