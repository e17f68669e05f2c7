// The pass for a batch of tile files that already share every block of the
// mesh (HeldFile::shareBlocksOf): only the blocks where a file differs from
// the mesh are written.
#pragma once

#include "tiles/coordinate_spans.h"
#include "tiles/coordinates.h"
#include "tiles/mesh_fingerprint.h"
#include "tiles/mesh_reader.h"
#include "tiles/tile_output.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

namespace quarnel::tiles {

// A mesh sink for a mesh whose tile files have its byte layout: every
// texture-coordinate line is in the written form (scanWrittenCoordinates, so
// its line of zeros has its length) and no line end is translated (text mode
// without CR LF). A tile file then differs from the mesh only in the lines of
// zeros that take the place of other tiles' coordinates. The mesh is held a
// window at a time; for each file, the blocks of the window that hold such a
// line are written whole, at their offsets, with the mesh's bytes and that
// file's lines of zeros, and runs of such blocks in one write. Lines are
// kept as spans of neighbouring lines of one tile (an object's coordinates
// come together), so that a file's blocks are found span by span rather
// than line by line. Everything it needs is allocated when it is made. Once
// a file fails, it and the files after it get nothing more, as with the
// writer of every byte.
class BlockWriter {
  public:
    BlockWriter(std::span<TileOutput> outputs, std::uint64_t meshSize);

    // Blocks of `size` bytes, the file system's; false unless it is a power
    // of two that the window can be cut into.
    bool useBlockSize(std::size_t size);

    // The pass from `spans`, all the coordinate lines of `mesh`, in place of
    // the mesh's text: the mesh is read only where a file needs its bytes.
    // The whole blocks inside a long span hold nothing but lines of zeros in
    // every file that does not keep it: they are written into the first such
    // file and shared by the others. False when the mesh cannot be read.
    bool writeSpans(const MeshReads& mesh, std::span<const CoordinateSpan> spans);

    // Only the first `count` outputs get files.
    void keepFirst(std::size_t count);

    // File `i` gets nothing (its copy of the mesh could not be made).
    void failAt(std::size_t i);

    // The pass from the mesh read once more, as a mesh sink (mesh_reader.h),
    // where the first pass could not keep every span.
    void copyFileText(const char* bytes, std::size_t size, bool unchanged);
    void coordinate(const Pair& pair, std::string_view written, LinePlace place);

    // Writes the blocks of the last window. Answers the index of the first
    // file that could not be fully written, or the number of files.
    std::size_t finish();

    // False when the pass did not read the mesh as the first pass did (a line
    // not in the written form, a line end to translate, another size): the
    // files do not hold what they should.
    bool keptLayout() const { return keptLayout_; }

  private:
    // Neighbouring coordinate lines [at, end) of the mesh that one output
    // keeps (the number of outputs when none does), and the blocks
    // [interiorAt, interiorEnd) inside them that were written already, or
    // end, end.
    struct Span {
        std::uint64_t at;
        std::uint64_t end;
        std::size_t owner;
        std::uint64_t interiorAt;
        std::uint64_t interiorEnd;
    };

    void append(const char* bytes, std::size_t size);
    void writeWindow();
    Span interiorOf(const CoordinateSpan& span);
    void writeInteriors(std::span<const CoordinateSpan> spans);
    bool writeZeros(std::size_t i, std::uint64_t from, std::uint64_t to, std::uint64_t spanAt);
    bool windowNeeded() const;
    void writeBlocksOf(std::size_t i);
    void writeRun(std::size_t i, std::size_t firstBlock, std::size_t endBlock,
                  std::size_t firstSpan);
    char* putZeros(char* out, std::size_t size, std::size_t phase) const;

    std::span<TileOutput> outputs_;
    std::size_t live_;
    std::uint64_t meshSize_;
    unsigned blockShift_ = 0; // the block size's power of two
    bool keptLayout_ = true;
    std::vector<char> window_;   // the mesh's bytes from windowAt_
    std::uint64_t windowAt_ = 0; // a multiple of the block size
    std::size_t filled_ = 0;
    std::vector<Span> spans_; // those that reach into the window, in file order
    std::vector<char> block_; // the blocks of one run as a file holds them
    std::vector<char> zeros_; // lines of zeros, one after the other
    TileOwners owners_;
};

} // namespace quarnel::tiles
