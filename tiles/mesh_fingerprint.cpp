/*
 * Hashes the mesh piece by piece and compares later reads with the recorded hashes. A recording
 * MeshContent stores one hash a piece; a checking one compares each completed piece with the
 * record's at the same index. PartContent does this for a mesh cut into parts, turning file
 * offsets into offsets from a part's start. A record must be ended before it is checked against,
 * since bytes compared with one that is not whole count as a difference.
 */
#include "tiles/mesh_fingerprint.h"

#include "tiles/tile_files.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarnel::tiles {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the hash reads its words least significant byte first");

// ContentHash's own members use the class's copies of the first two; the result is XXH64's only
// while both pairs agree.
constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;
constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9ULL;
constexpr std::uint64_t kPrime4 = 0x85ebca77c2b2ae63ULL;
constexpr std::uint64_t kPrime5 = 0x27d4eb2f165667c5ULL;

// Copied with memcpy because the bytes may stand at any alignment.
std::uint64_t word64(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint32_t word32(const unsigned char* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t lane(std::uint64_t acc, std::uint64_t input)
{
    return std::rotl(acc + input * kPrime2, 31) * kPrime1;
}

std::uint64_t mergeLane(std::uint64_t hash, std::uint64_t acc)
{
    return (hash ^ lane(0, acc)) * kPrime1 + kPrime4;
}

// The lanes over whole stripes of 32 bytes; answers the end of the last.
const unsigned char* stripes(std::uint64_t (&lanes)[4], const unsigned char* from,
                             const unsigned char* to)
{
    std::uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (; to - from >= 32; from += 32) {
        a = lane(a, word64(from));
        b = lane(b, word64(from + 8));
        c = lane(c, word64(from + 16));
        d = lane(d, word64(from + 24));
    }
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = c;
    lanes[3] = d;
    return from;
}

void addWord(ContentHash& hash, std::uint64_t word)
{
    char bytes[sizeof word];
    std::memcpy(bytes, &word, sizeof word);
    hash.add(bytes, sizeof bytes);
}

} // namespace

// Only bytes short of a whole stripe are held between calls, so the lanes see the same stripes
// however the stream is cut. Calls of 20 and then 50 bytes hold 20, complete a stripe with 12, run
// one more from the remaining 38 and hold 6.
void ContentHash::add(const char* bytes, std::size_t size)
{
    auto from = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const to = from + size;
    total_ += size;
    if (heldSize_ > 0) {
        const std::size_t piece = std::min(size, kStripe - heldSize_);
        std::memcpy(held_ + heldSize_, from, piece);
        heldSize_ += piece;
        from += piece;
        if (heldSize_ < kStripe)
            return;
        stripes(lanes_, held_, held_ + kStripe);
        heldSize_ = 0;
    }
    from = stripes(lanes_, from, to);
    heldSize_ = static_cast<std::size_t>(to - from);
    std::memcpy(held_, from, heldSize_);
}

std::uint64_t ContentHash::value() const
{
    std::uint64_t hash = kPrime5; // seed 0
    // Below 32 bytes no stripe has run, and the lanes still hold only their start values.
    if (total_ >= kStripe) {
        hash = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
               std::rotl(lanes_[3], 18);
        for (std::uint64_t acc : lanes_)
            hash = mergeLane(hash, acc);
    }
    hash += total_;
    const unsigned char* at = held_;
    const unsigned char* const end = held_ + heldSize_;
    // At most 31 bytes are left: 15 of them go in as one word of 8, one of 4 and three single
    // bytes.
    for (; end - at >= 8; at += 8)
        hash = std::rotl(hash ^ lane(0, word64(at)), 27) * kPrime1 + kPrime4;
    if (end - at >= 4) {
        hash = std::rotl(hash ^ (word32(at) * kPrime1), 23) * kPrime2 + kPrime3;
        at += 4;
    }
    for (; at < end; ++at)
        hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

std::string MeshFingerprint::text() const
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string digits(16, '0');
    // Filled from the right, lowest four bits first, so leading zeros stay: 0x1f gives fourteen
    // zeros and then 1f.
    for (int i = 0; i < 16; ++i)
        digits[static_cast<std::size_t>(15 - i)] = kDigits[(value >> (4 * i)) & 0xf];
    return digits;
}

std::uint64_t MeshContent::pieceEnd() const
{
    // With a recorded size of 100000 the pieces end at 65536 and at 100000.
    const std::uint64_t end = pieceAt_ + kFingerprintPiece;
    return record_ ? std::min(end, record_->size_) : end;
}

void MeshContent::add(std::uint64_t at, const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    // Past this test a checked read ends within the recorded size, so the loop below finds each
    // piece's end beyond `at`.
    if (record_ && (!record_->whole() || at + size > record_->size_)) {
        differs_ = true; // the file is longer than it was
        return;
    }
    if (inPiece_ && at < next_ && at >= pieceAt_ && at + size > next_) {
        // Taking up again bytes just read (a CR read again with its LF): the
        // piece goes on after them.
        const auto again = static_cast<std::size_t>(next_ - at);
        bytes += again;
        size -= again;
        at = next_;
    }
    if (at != next_ || !inPiece_) {
        // Not where the piece under way goes on: it is dropped, and the next
        // one starts at the first piece's start from here.
        inOrder_ = false;
        piece_ = {};
        quickPiece_ = {};
        // A read of 100000 bytes at 70000 drops 61072 to reach the piece start at 131072 and
        // hashes the other 38928.
        if (const std::uint64_t into = at % kFingerprintPiece; into != 0) {
            const std::uint64_t skipped = kFingerprintPiece - into;
            // Nothing reaches the next piece start. next_ still moves on, but with inPiece_ false
            // the following read looks for a piece start again.
            if (size <= skipped) {
                next_ = at + size;
                inPiece_ = false;
                return;
            }
            bytes += skipped;
            at += skipped;
            size -= static_cast<std::size_t>(skipped);
        }
        pieceAt_ = at;
        inPiece_ = true;
    }
    while (size > 0) {
        const std::uint64_t end = pieceEnd();
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
        if (quick_)
            quickPiece_.add(bytes, piece);
        else
            piece_.add(bytes, piece);
        bytes += piece;
        size -= piece;
        at += piece;
        if (at == end)
            pieceCompleted(at);
    }
    next_ = at;
}

void MeshContent::pieceCompleted(std::uint64_t end)
{
    // Must come before pieceAt_ moves, because completed takes the piece's index from it.
    completed(quick_ ? quickPiece_.value() : piece_.value());
    piece_ = {};
    quickPiece_ = {};
    pieceAt_ = end;
}

// When recording, a hash is stored only if it is the next in line; a gap or a repeat clears
// inOrder_ instead, so the record never counts as whole.
void MeshContent::completed(std::uint64_t hash)
{
    const std::uint64_t index = pieceAt_ / kFingerprintPiece;
    if (!record_) {
        if (index == pieces_.size())
            pieces_.push_back(hash);
        else
            inOrder_ = false;
    } else if (index >= record_->pieces_.size() || record_->pieces_[index] != hash) {
        differs_ = true;
    }
}

void MeshContent::end()
{
    if (record_) {
        // The last piece needs no compare here: pieceEnd cuts it at the recorded size, so add
        // compared it on getting there. Only the length is left to test.
        if (!record_->whole() || next_ != record_->size_)
            differs_ = true; // shorter, or longer, than it was
        return;
    }
    // False for an empty file and for one that ends on a piece boundary, where no piece is left
    // open.
    if (inPiece_ && next_ > pieceAt_)
        pieceCompleted(next_); // the last piece, cut short by the end
    ended_ = true;
    size_ = next_;
}

MeshFingerprint MeshContent::fingerprint() const
{
    ContentHash whole;
    for (std::uint64_t piece : pieces_)
        addWord(whole, piece);
    // For an empty mesh this is all that is hashed.
    addWord(whole, size_);
    return {whole.value(), size_};
}

void MeshPartsContent::cut(std::vector<std::uint64_t> begins, std::uint64_t size)
{
    // Replaces all earlier parts, so references from part() and readers checking against the old
    // records must be done with by now.
    begins_ = std::move(begins);
    // A mesh read in parts is checked, never fingerprinted: the quicker hash.
    parts_.assign(begins_.size(), MeshContent(MeshContent::Purpose::checksOnly));
    // Room for each part's pieces made here, not by the threads that record
    // them (each of which would take memory of its own for it).
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const std::uint64_t end = i + 1 < begins_.size() ? begins_[i + 1] : size;
        // Guards the unsigned subtraction against wrapping; the division below rounds up, so
        // 100000 bytes make room for 2 pieces.
        const std::uint64_t bytes = end > begins_[i] ? end - begins_[i] : 0;
        parts_[i].pieces_.reserve(
            static_cast<std::size_t>((bytes + kFingerprintPiece - 1) / kFingerprintPiece));
    }
}

PartContent::PartContent(const MeshPartsContent& record, std::uint64_t begin) : record_(&record)
{
    const auto& begins = record.begins_;
    // Counts the starts at or before `begin`, one more than the part's index: with starts 0, 100
    // and 200, a `begin` of 100 gives 2, hence part 1.
    part_ = static_cast<std::size_t>(std::upper_bound(begins.begin(), begins.end(), begin) -
                                     begins.begin());
    if (part_ == 0) {
        differs_ = true; // no part there: the mesh had no bytes
        return;
    }
    --part_;
    checking_ = MeshContent(&record.parts_[part_]);
}

void PartContent::add(std::uint64_t at, const char* bytes, std::size_t size)
{
    if (recording_) {
        recording_->add(at - begin_, bytes, size);
        return;
    }
    if (differs_)
        return;
    const auto& begins = record_->begins_;
    while (size > 0) {
        // The last part has no upper limit here, so bytes beyond the recorded file reach its
        // check, which reports them as a difference.
        const std::uint64_t partEnd = part_ + 1 < begins.size() ? begins[part_ + 1] : UINT64_MAX;
        if (at >= partEnd) {
            // Into the next part, once this one was as recorded.
            if (!checking_.same()) {
                // Kept in differs_ because checking_, which holds the result so far, is replaced
                // for each part.
                differs_ = true;
                return;
            }
            checking_ = MeshContent(&record_->parts_[++part_]);
            continue;
        }
        const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(size, partEnd - at));
        // With parts at 0 and 100, 50 bytes at 80 go as 20 bytes at 80 of the first part and 30 at
        // 0 of the second.
        checking_.add(at - begins[part_], bytes, here);
        at += here;
        bytes += here;
        size -= here;
    }
}

void PartContent::ended(bool fileEnd)
{
    if (recording_) {
        recording_->end();
    } else if (fileEnd && !differs_) {
        // The file ends in its last part, where that part ended.
        if (part_ + 1 != record_->begins_.size())
            differs_ = true;
        else
            checking_.end();
    }
}

std::optional<MeshFingerprint> fingerprintOf(std::FILE* file)
{
    // Also clears an earlier error on the stream, so that ferror below speaks of these reads
    // alone.
    std::rewind(file);
    std::vector<char> buffer(1 << 20);
    MeshContent content;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0)
            break;
        content.follow(buffer.data(), got);
    }
    if (std::ferror(file))
        return std::nullopt;
    content.end();
    return content.fingerprint();
}

bool MeshReads::read(std::uint64_t offset, char* bytes, std::size_t size) const
{
    if (!readFileAt(file, offset, bytes, size))
        return false;
    // Added only once all bytes have arrived, so a failed read leaves the check as it was.
    if (seen)
        seen->add(offset, bytes, size);
    return true;
}

} // namespace quarnel::tiles
