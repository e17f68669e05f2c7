// What tells one mesh's bytes from another's, however its times were kept:
// a 64-bit hash of each 64 KiB piece of the file, and the mesh's fingerprint,
// a hash of those. Every pass of a split compares the pieces it reads with
// the first pass's, so that a mesh rewritten in place between two passes
// (at the same size, within one tick of a coarse clock) stops the split,
// while a change of its names or times alone does not.
#pragma once

#include "tiles/piece_hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::tiles {

// A 64-bit hash of a stream of bytes, the same however the stream is cut
// into calls: XXH64's algorithm with seed 0, so `xxhsum -H1` of the same
// bytes prints the same number. Four independent lanes of multiplies: it
// keeps up with a read from memory on every 64-bit processor, with no
// instruction a processor may lack.
class ContentHash {
  public:
    void add(const char* bytes, std::size_t size);
    std::uint64_t value() const;

  private:
    static constexpr std::size_t kStripe = 32;
    static constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
    static constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;
    std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}; // seed 0's
    unsigned char held_[kStripe] = {};
    std::size_t heldSize_ = 0;
    std::uint64_t total_ = 0;
};

// The size of a piece: a divisor of every window a pass reads the mesh in
// at offsets, so that such a read covers whole pieces.
inline constexpr std::size_t kFingerprintPiece = 64 << 10;

// The fingerprint of a whole mesh: ContentHash of the ContentHash of each
// piece in file order (each as 8 bytes, least significant first), followed
// by the file's size (likewise).
struct MeshFingerprint {
    std::uint64_t value = 0;
    std::uint64_t size = 0;

    // The value as 16 lowercase hexadecimal digits, as a manifest gives it.
    std::string text() const;
    bool operator==(const MeshFingerprint&) const = default;
};

// What one pass read of the mesh, piece by piece. The first pass records
// (MeshContent()): it reads the whole file from its start to its end. Every
// later pass checks (MeshContent(&record)): each piece it reads whole is
// compared with the record's, and a read past the record's end, or an end of
// file found elsewhere, is a difference too. A piece read only in part is
// not compared: a pass that reads at offsets reads whole pieces. A read that
// starts among the bytes just read goes on after them.
class MeshContent {
  public:
    // What a record is for: also the mesh's fingerprint, or the later passes'
    // checks alone, which the quicker PieceHash serves as well.
    enum class Purpose { fingerprint, checksOnly };

    MeshContent() = default;
    explicit MeshContent(Purpose purpose) : quick_(purpose == Purpose::checksOnly) {}
    explicit MeshContent(const MeshContent* record) : record_(record), quick_(record->quick_) {}

    // The `size` bytes at `at` of the file, as read.
    void add(std::uint64_t at, const char* bytes, std::size_t size);
    // The same for the bytes right after the last ones added (from the start
    // for the first call).
    void follow(const char* bytes, std::size_t size) { add(next_, bytes, size); }
    // A read right after the last bytes added found the end of the file.
    void end();

    // Recording: whether the whole file was read, from its start to its end
    // in order, and its size then; fingerprint() is then the mesh's, for a
    // record made for it.
    bool whole() const { return ended_ && inOrder_; }
    std::uint64_t size() const { return size_; }
    MeshFingerprint fingerprint() const;

    // Checking: whether everything compared was as recorded.
    bool same() const { return !differs_; }

  private:
    friend class MeshPartsContent;
    // The piece at pieceAt_ is complete up to `end`, where the next starts.
    void pieceCompleted(std::uint64_t end);
    void completed(std::uint64_t hash);
    // Where the piece at pieceAt_ ends: the record's size cuts the last one.
    std::uint64_t pieceEnd() const;

    const MeshContent* record_ = nullptr;
    bool quick_ = false; // the pieces' hash is PieceHash's, and there is no fingerprint
    std::vector<std::uint64_t> pieces_; // recording: each piece's hash
    // Of the piece at pieceAt_, up to next_: the one the record is for.
    ContentHash piece_;
    PieceHash quickPiece_;
    std::uint64_t pieceAt_ = 0;
    std::uint64_t next_ = 0; // where the last read ended
    bool inPiece_ = true;    // the piece at pieceAt_ has every byte up to next_
    bool inOrder_ = true;    // recording: every read followed the last
    bool ended_ = false;     // recording: the end of the file was found, at size_
    std::uint64_t size_ = 0; // recording
    bool differs_ = false;   // checking
};

// What the first pass of a mesh read in parts read, for the later passes'
// checks alone (so in PieceHash's pieces): one MeshContent a part, each at
// offsets from its part's start, so that threads reading parts at once each
// record their own. A part's last piece is cut by the part's end.
class MeshPartsContent {
  public:
    // Parts starting at `begins` (in order, the first at 0) of a file of
    // `size` bytes, none recorded yet.
    void cut(std::vector<std::uint64_t> begins, std::uint64_t size);
    // Part `i`'s record, for the reader of that part alone.
    MeshContent& part(std::size_t i) { return parts_[i]; }

  private:
    friend class PartContent;
    std::vector<std::uint64_t> begins_;
    std::vector<MeshContent> parts_;
};

// What one reader of a mesh read in parts reads: recorded for its part in
// the first pass; checked, in a later pass, against the record of each part
// it goes over (a part's reader, or one that reads the whole file).
class PartContent {
  public:
    // Recording the part from `begin` of the file in `record`.
    PartContent(MeshContent& record, std::uint64_t begin) : recording_(&record), begin_(begin) {}
    // For a reader from `begin` (a part's start) of the file on.
    PartContent(const MeshPartsContent& record, std::uint64_t begin);

    // The `size` bytes at `at` of the file, as read (at or after the last
    // ones added; bytes passed over unread are not compared).
    void add(std::uint64_t at, const char* bytes, std::size_t size);
    // The reader found the end of what it reads: of the file where
    // `fileEnd`, otherwise of its part.
    void ended(bool fileEnd);

    // Checking: whether everything compared was as recorded.
    bool same() const { return !differs_ && checking_.same(); }

  private:
    MeshContent* recording_ = nullptr;
    std::uint64_t begin_ = 0; // recording: the part's start
    const MeshPartsContent* record_ = nullptr;
    std::size_t part_ = 0; // checking: the part being read
    MeshContent checking_; // of part_
    bool differs_ = false;
};

// Fingerprints the open file `file`, read from its start to its end; none
// when it cannot be read.
std::optional<MeshFingerprint> fingerprintOf(std::FILE* file);

// The mesh as a pass reads it at offsets: each read is added to `seen` (the
// pass's check), where there is one.
struct MeshReads {
    std::FILE* file = nullptr;
    MeshContent* seen = nullptr;

    // Reads `size` bytes at `offset` (readFileAt); false when they cannot all be read.
    bool read(std::uint64_t offset, char* bytes, std::size_t size) const;
};

} // namespace quarnel::tiles
