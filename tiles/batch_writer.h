// The pass for a batch of tile files written byte by byte: every tile file
// gets the same unchanged bytes, and each texture-coordinate line either as
// its own tile's line or as zeros, all as text mode writes them.
#pragma once

#include "tiles/coordinate_spans.h"
#include "tiles/coordinates.h"
#include "tiles/mesh_fingerprint.h"
#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"
#include "tiles/text_mode.h"
#include "tiles/tile_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quarnel::tiles {

// A mesh sink that writes every byte of each tile file of a batch. Once a
// file fails, it and the files after it get nothing more: the walk would have
// stopped there. Everything it needs is allocated when it is made, before it
// writes. The calls a pass makes for each run and line are defined here, so
// that they are inlined into the reader's pass wherever that is instantiated.
class BatchWriter {
  public:
    // A pass from the spans reads `meshSize` bytes of the mesh through
    // `buffer`, telling `progress` how far it has read after each piece.
    BatchWriter(std::span<TileOutput> outputs, std::uint64_t meshSize, std::span<char> buffer,
                std::size_t stagingSize, bool crLf,
                std::function<void(std::uint64_t bytesRead)> progress);

    // Whether writeSpans can take the spans through a buffer of `bufferSize`
    // bytes: a piece must hold a few lines (tests read through tiny buffers).
    static bool takesSpans(std::size_t bufferSize) { return bufferSize >= 4 * kZeroLine.size(); }

    // The pass from `spans`, all the coordinate lines of `mesh`: the mesh is
    // read in pieces and handed on without parsing it again, each span of
    // coordinate lines at once and the bytes between them as runs. False
    // when the mesh cannot be read.
    bool writeSpans(const MeshReads& mesh, std::span<const CoordinateSpan> spans);

    // Only the first `count` outputs get files: the others' temporaries
    // could not be created.
    void keepFirst(std::size_t count)
    {
        outputs_ = outputs_.first(count);
        live_ = std::min(live_, count);
    }

    // A run as it stands in the mesh file; see readRunsAndCoordinates.
    void copyFileText(const char* bytes, std::size_t size, bool unchanged)
    {
        asWritten(bytes, size, unchanged, [this](const char* text, std::size_t textSize) {
            copyAsWritten(text, textSize);
        });
    }

    // The tile that keeps the line gets it now (as it stands in the mesh
    // when that is already its written form); every other file owes a line
    // of zeros, written with the next bytes it gets, in bulk.
    void coordinate(const Pair& pair, std::string_view written)
    {
        std::size_t owner = owners_.of(outputs_, tileOf(pair));
        if (owner < live_) {
            payZeros(owner);
            std::size_t size = keptCoordinateLine(pair, written, kept_);
            if (crLf_) { // its one LF, at the end, as text mode writes it
                kept_[size - 1] = '\r';
                kept_[size++] = '\n';
            }
            appendLine(owner, kept_, size);
            ++files_[owner].coordinatesWritten;
        }
        ++coordinateLines_;
    }

    // `count` coordinate lines of `tile` together, all in the written form,
    // as they stand in the mesh file (`unchanged`: as text mode writes them
    // back): the tile that keeps them gets them, every other file owes as
    // many lines of zeros.
    void lines(int tile, const char* bytes, std::size_t size, std::uint64_t count, bool unchanged)
    {
        std::size_t owner = owners_.of(outputs_, tile);
        if (owner < live_) {
            payZeros(owner);
            asWritten(bytes, size, unchanged,
                      [this, owner](const char* text, std::size_t textSize) {
                          put(owner, text, textSize);
                      });
            files_[owner].coordinatesWritten += count;
        }
        coordinateLines_ += count;
    }

    // The same for lines that end with CR LF where text mode keeps the CR:
    // the tile that keeps them gets each without its CR.
    void linesWithoutCr(int tile, const char* bytes, std::size_t size, std::uint64_t count)
    {
        constexpr std::size_t kLineSize = kWrittenLineSize + 2;
        static_assert(kWrittenLineSize == 20, "copied as 16 bytes and 8 that overlap them");
        std::size_t owner = owners_.of(outputs_, tile);
        if (owner < live_) {
            payZeros(owner);
            Staging& file = files_[owner];
            for (const char* line = bytes; line < bytes + size; line += kLineSize) {
                if (file.stagedSize + kZeroLine.size() > stagingSize_)
                    flush(owner);
                // Its 20 bytes in two copies of fixed size, then its LF.
                char* to = file.staged.get() + file.stagedSize;
                std::memcpy(to, line, 16);
                std::memcpy(to + 12, line + 12, 8);
                to[kWrittenLineSize] = '\n';
                file.stagedSize += kWrittenLineSize + 1;
            }
            files_[owner].coordinatesWritten += count;
        }
        coordinateLines_ += count;
    }

    // Writes out what is owed and staged. Answers the index of the first
    // file that could not be fully written, or the number of files.
    std::size_t finish();

  private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kWord = sizeof(std::uint64_t);
    // Lines of zeros go out in writes of up to this many (about 350 KB):
    // fewer, larger writes where a tile owes many, which the Windows build's
    // file layer under Wine pays for by the call.
    static constexpr std::size_t kZeroLinesPerWrite = 16384;

    // What the writer keeps of each file besides its output.
    struct Staging {
        std::unique_ptr<char[]> staged;
        std::size_t stagedSize = 0;
        std::uint64_t coordinatesWritten = 0; // coordinate lines given, zeros or its own
    };

    // The runs and lines handed from now on lie in a buffer whose memory from
    // `room` up to them holds nothing wanted any more: where they need
    // rewriting, that is done there (rewriteForFileBelow). Null: into a
    // buffer of the writer's own.
    void rewriteBelow(char* room) { room_ = room; }

    // Hands `take` bytes of the mesh file as text mode writes them back: as
    // they stand where that is `unchanged`, else rewritten once for all the
    // files, a bounded piece at a time.
    template <typename Take>
    void asWritten(const char* bytes, std::size_t size, bool unchanged, Take take)
    {
        if (unchanged) {
            take(bytes, size);
            return;
        }
        // The bytes are the lender's (rewriteBelow) and may be overwritten.
        if (room_ && rewriteForFileBelow(room_, const_cast<char*>(bytes), size, false, take))
            return;
        const char* const end = bytes + size;
        for (const char* piece = bytes; piece < end;) {
            std::size_t pieceSize = std::min(static_cast<std::size_t>(end - piece), kPiece);
            bool crBefore = piece > bytes && piece[-1] == '\r';
            take(rewritten_.get(), rewriteForFile(piece, pieceSize, rewritten_.get(), crBefore));
            piece += pieceSize;
        }
    }

    // The lines of zeros file `i` owes for the coordinate lines handed so far.
    // Mostly none, the file got the last line too: that test is made where
    // the call is, before the loop that writes them.
    void payZeros(std::size_t i)
    {
        if (files_[i].coordinatesWritten < coordinateLines_)
            payOwedZeros(i);
    }

    void payOwedZeros(std::size_t i)
    {
        Staging& file = files_[i];
        while (file.coordinatesWritten < coordinateLines_) {
            auto lines = static_cast<std::size_t>(std::min<std::uint64_t>(
                coordinateLines_ - file.coordinatesWritten, kZeroLinesPerWrite));
            put(i, zerosBlock_.data(), lines * zerosSize_);
            file.coordinatesWritten += lines;
        }
    }

    // Bytes as they go into the files.
    void copyAsWritten(const char* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < live_; ++i) {
            payZeros(i);
            put(i, bytes, size);
        }
    }

    // Small pieces are staged, large ones go straight out.
    void put(std::size_t i, const char* bytes, std::size_t size)
    {
        if (size >= stagingSize_ / 2) {
            flush(i);
            write(i, bytes, size);
            return;
        }
        Staging& file = files_[i];
        if (file.stagedSize + size > stagingSize_)
            flush(i);
        std::memcpy(file.staged.get() + file.stagedSize, bytes, size);
        file.stagedSize += size;
    }

    // A coordinate line, copied a word at a time: a call of the C runtime's
    // memcpy for each line costs more than the copy itself. The last word
    // may take bytes past the line; they are overwritten next.
    void appendLine(std::size_t i, const char* line, std::size_t size)
    {
        Staging& file = files_[i];
        if (file.stagedSize + size > stagingSize_)
            flush(i);
        char* to = file.staged.get() + file.stagedSize;
        for (std::size_t at = 0; at < size; at += kWord) {
            std::uint64_t word;
            std::memcpy(&word, line + at, kWord);
            std::memcpy(to + at, &word, kWord);
        }
        file.stagedSize += size;
    }

    void flush(std::size_t i)
    {
        Staging& file = files_[i];
        if (file.stagedSize > 0)
            write(i, file.staged.get(), file.stagedSize);
        file.stagedSize = 0;
    }

    void write(std::size_t i, const char* bytes, std::size_t size)
    {
        if (i >= live_)
            return;
        if (std::fwrite(bytes, 1, size, outputs_[i].file.stream()) != size)
            live_ = i;
        outputs_[i].bytes += size;
    }

    std::span<TileOutput> outputs_;
    std::size_t live_;
    std::vector<Staging> files_; // one for each output
    std::uint64_t meshSize_;
    std::span<char> buffer_;
    std::size_t stagingSize_;
    bool crLf_;
    std::function<void(std::uint64_t)> progress_;
    std::uint64_t coordinateLines_ = 0; // coordinate lines handed so far
    TileOwners owners_;
    std::vector<char> zerosBlock_; // kZeroLinesPerWrite lines of zeros as written
    std::size_t zerosSize_;        // one of them
    char kept_[2 * kMaxLineSize + kWord] = {};
    std::unique_ptr<char[]> rewritten_; // with `crLf_`: a piece rewritten, twice its size
    char* room_ = nullptr;              // see rewriteBelow
};
static_assert(TakesFileText<BatchWriter> && TakesWrittenCoordinates<BatchWriter>,
              "the writer takes runs as they stand in the file, and coordinates with their text");

} // namespace quarnel::tiles
