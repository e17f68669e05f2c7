// The first pass of an unpack: the tile of every textured face, which
// outputs use each texture coordinate (and, for one file a tile, each vertex
// and normal), the materials, the crossing faces and the MTL files named.
// Nothing of the mesh is held but these, and each texture coordinate's
// numbers in four bytes each while the pass goes on (unpack/face_tile.h):
// the few faces those cannot place are placed from the doubles, read again.
#pragma once

#include "tiles/mesh_fingerprint.h"
#include "unpack/element_use.h"
#include "unpack/materials.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::unpack {

// The material of faces before any usemtl line, and of a mesh without any.
inline constexpr const char kDefaultMaterial[] = "default";

// How many crossing faces the report names by line.
inline constexpr std::size_t kCrossingLinesKept = 10;

// Lines of the mesh that the second pass of one mesh must read, one after
// the other from `begin` to `end` (offsets in the text as read), with what
// came before them: the texture coordinates and faces. It copies the text
// between them as it stands.
struct LineRange {
    std::uint64_t begin = 0, end = 0;
    std::uint64_t coordinates = 0, faces = 0;
};

// The most ranges kept; a mesh that needs more is read line by line.
inline constexpr std::size_t kMostLineRanges = 1 << 16;

// Counts of a mesh's elements: of a part, or of those before it.
struct ElementCounts {
    std::uint64_t vertices = 0, coordinates = 0, normals = 0, faces = 0;
    ElementCounts operator+(const ElementCounts& o) const
    {
        return {vertices + o.vertices, coordinates + o.coordinates, normals + o.normals,
                faces + o.faces};
    }
    bool operator==(const ElementCounts& o) const
    {
        return vertices == o.vertices && coordinates == o.coordinates && normals == o.normals &&
               faces == o.faces;
    }
};

// A part the first pass read the mesh in, for a second pass that writes
// the parts at once: where it lies in the file and in the text as read, what
// it holds and what comes before it.
struct MeshPart {
    std::uint64_t begin = 0, end = 0;      // in the file
    std::uint64_t firstText = 0, text = 0; // in the text
    ElementCounts first, count;            // the elements before it, and in it
    std::uint32_t material = 0;            // the material at its start
    bool materialFilesBefore = false;      // whether an mtllib line comes before it
    // Whether it holds lines but v, vt, vn, f, usemtl and mtllib (those one
    // file a tile writes to every file, and l and p lines).
    bool otherLines = false;
};

struct MeshScan {
    // Outputs by number: 0 holds what has no tile (faces without texture
    // coordinates, lines and points), each tile one number from 1.
    std::vector<Tile> tiles{Tile{}}; // tiles[output]; tiles[0] means nothing
    std::vector<std::string> materials{kDefaultMaterial};
    // Faces (and, for output 0, lines and points) by output and material.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> faces;
    ElementUse vertices, coordinates, normals; // vertices and normals only for one file a tile
    ChunkedArray<std::uint32_t> faceOutputs;   // the output of each face, in order
    std::uint64_t crossingFaces = 0;
    std::vector<std::uint64_t> crossingLines; // of the first few
    std::uint64_t untiledFaces = 0; // textured, but with a mean that is no number or far out
    std::vector<std::uint64_t> untiledLines; // of the first few
    std::uint64_t numberlessFaces = 0;       // in a tile without a UDIM number, where one is needed
    std::vector<std::uint64_t> numberlessLines; // of the first few
    std::vector<std::string> materialFiles;     // as the mtllib lines name them
    bool hasMaterialFiles = false;
    bool relativeIndices = false; // whether any element counts an index back from the last
    // The lines that differ in one mesh where every element keeps its
    // indices: texture coordinates, usemtl, mtllib, g and o lines, and the
    // elements where the output or material changes. Not known (empty) for
    // a mesh that needs more than kMostLineRanges.
    std::vector<LineRange> rewrittenLines; // none goes across two parts
    bool rewrittenLinesKnown = true;
    std::vector<MeshPart> parts;
    std::vector<std::string> unknownMaterials; // used but in no MTL (filled later)
    std::string lineEnd = "\n"; // the mesh's, as its text is read: an added line's (filled later)
    std::uint64_t meshBytes = 0;
    // What the first pass read of each part, which every later pass's reads
    // are compared with.
    tiles::MeshPartsContent content;
    // Why the mesh cannot be read, when it cannot.
    std::string error;
};

// Where a pass is, for the progress line.
using PassProgress = std::function<void(std::uint64_t bytesRead)>;

// How the first pass shares the mesh out among threads: `threads` of them
// (0: the machine's, up to kMostThreads), each part at least `leastPart`
// bytes, and at most kMostParts parts.
inline constexpr std::uint64_t kLeastPartBytes = 256 << 10;
inline constexpr std::uint64_t kMostParts = 4096;
struct ScanThreads {
    unsigned threads = 0;
    std::uint64_t leastPart = kLeastPartBytes;
};

// Which textured faces move into a tile's output; the others keep their
// material and coordinates (output 0). `moves`, asked once the mesh's
// materials and MTL files are known (scan.materials, scan.materialFiles) and
// before any face is placed, answers by material number (none: every
// material moves). With `tilesNeedNumbers` a face in a tile without a UDIM
// number (u outside 0..9, v below 0) stays too, counted in
// scan.numberlessFaces.
struct FaceRule {
    std::function<std::vector<bool>(const MeshScan&)> moves;
    bool tilesNeedNumbers = false;
};

// Reads the mesh through; false, with scan.error, when it cannot be read or
// an element refers to an element not defined before it. `perFile` records
// the vertices and normals each output uses.
bool scanMesh(std::FILE* mesh, bool perFile, MeshScan& scan, const PassProgress& progress,
              const ScanThreads& threads = {}, const FaceRule& rule = {});

// An element index as the line gives it (negative: counted back from the
// last defined), as a zero-based index; false when there is no such element.
inline bool resolveIndex(std::int64_t given, std::size_t defined, std::size_t& index)
{
    const std::int64_t count = static_cast<std::int64_t>(defined);
    const std::int64_t oneBased = given < 0 ? count + given + 1 : given;
    if (oneBased < 1 || oneBased > count)
        return false;
    index = static_cast<std::size_t>(oneBased - 1);
    return true;
}

} // namespace quarnel::unpack
