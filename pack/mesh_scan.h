// quarnel-pack's first pass: which materials the faces use, which texture
// coordinates each material's faces use, and whether those lie in 0..1.
// Memory by the mesh's counts: four bytes a texture coordinate, and a list
// for the few used by faces of more than one material.
#pragma once

#include "tiles/mesh_fingerprint.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnel::pack {

// The faces of one material as the mesh uses it.
struct MaterialUse {
    std::string name; // empty for faces before any usemtl
    std::uint64_t faces = 0;
    std::uint64_t facesWithCoordinates = 0;
    std::uint64_t wrappingFaces = 0;          // with a corner outside 0..1
    std::vector<std::uint64_t> wrappingLines; // the first few
    std::uint64_t firstFace = 0;              // the element that first uses it (1..), 0: none
};

// A part of the mesh as the first pass read it, and what comes before it,
// so that the second pass may write each part on a thread of its own.
struct MeshPart {
    std::uint64_t begin = 0, end = 0; // in the file
    std::uint64_t coordinates = 0;    // the texture coordinates before it
    std::uint32_t material = 0;       // in force at its start
    bool libraryBefore = false;       // an mtllib line comes before it
};

struct MeshScan {
    std::vector<std::string> materialFiles; // what the mtllib lines name
    std::vector<MaterialUse> materials;     // [0]: faces before any usemtl
    // For each texture coordinate: 1 + the material whose faces used it
    // first (0: no face), and kOutside when it lies outside 0..1.
    std::vector<std::uint32_t> coordinates;
    // The further materials of a coordinate used by faces of several.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> moreUsers;
    std::uint64_t elements = 0;
    std::vector<MeshPart> parts; // in order
    // What the first pass read of each part, which the second's reads are
    // compared with.
    tiles::MeshPartsContent content;
    std::string error; // why the mesh cannot be read
};

inline constexpr std::uint32_t kOutside = 1u << 31;
inline constexpr std::size_t kLinesTold = 10;

// Reads the `size` bytes of `mesh` into `scan`, in parts on `threads`
// threads; false, with the reason in scan.error, when it cannot be read or
// an element refers to a texture coordinate not defined before it.
// `progress` gets the bytes read, on this thread (what it throws stops the
// scan and is thrown again).
// `leastPart`: the least size of a part (0: the usual), for tests.
bool scanMesh(std::FILE* mesh, std::uint64_t size, unsigned threads, MeshScan& scan,
              const std::function<void(std::uint64_t bytesRead)>& progress,
              std::uint64_t leastPart = 0);

// Whether the decimal number `text` lies in 0..1, exactly; false for what is
// no decimal number.
bool inUnitInterval(std::string_view text);

} // namespace quarnel::pack
