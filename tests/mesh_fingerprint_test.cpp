// The mesh's fingerprint: the hash against the numbers xxhsum -H1 prints,
// however the bytes are cut; the quicker piece hash of the checks alone, the
// same in every processor's file however the bytes are cut; the fingerprint
// of a file, which a manifest gives; and a pass's check against the first
// pass's record, for reads in order, at offsets, short, long and changed,
// with either hash.
#include "support.h"
#include "tiles/mesh_fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;
using quarnel::tiles::ContentHash;
using quarnel::tiles::kFingerprintPiece;
using quarnel::tiles::MeshContent;
using quarnel::tiles::PieceHash;

std::uint64_t hashInCuts(const std::string& bytes, std::size_t cut)
{
    ContentHash hash;
    for (std::size_t at = 0; at < bytes.size(); at += cut)
        hash.add(bytes.data() + at, std::min(cut, bytes.size() - at));
    return hash.value();
}

// 200,000 bytes: three whole pieces and a short one.
std::string patterned()
{
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

TEST(MeshFingerprint, HashesAsXxhsumWhateverTheCuts)
{
    std::string bytes;
    for (int round = 0; round < 5; ++round)
        for (int byte = 0; byte < 256; ++byte)
            bytes += static_cast<char>(byte);
    const struct {
        std::string bytes;
        std::uint64_t expected; // xxhsum -H1
    } cases[] = {
        {"", 0xef46db3751d8e999ULL},          {"a", 0xd24ec4f1a98c6e5bULL},
        {"abc", 0x44bc2cf5ad770999ULL},       {bytes, 0xafc184ad7938a354ULL},
        {patterned(), 0x765c59ab60a8ab57ULL},
    };
    for (const auto& c : cases)
        for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{31}, std::size_t{32},
                                std::size_t{33}, std::size_t{4096}, c.bytes.size() + 1}) {
            SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes in cuts of " +
                         std::to_string(cut));
            EXPECT_EQ(hashInCuts(c.bytes, cut), c.expected);
        }
}

std::uint64_t pieceHashInCuts(const std::string& bytes, std::size_t cut)
{
    PieceHash hash;
    for (std::size_t at = 0; at < bytes.size(); at += cut)
        hash.add(bytes.data() + at, std::min(cut, bytes.size() - at));
    return hash.value();
}

TEST(MeshFingerprint, ThePieceHashIsTheSameWhateverTheCutsAndTheProcessor)
{
    // The values hold for the vector files and the portable one alike.
    const std::string stripes = patterned().substr(0, 128);
    std::string swapped = stripes.substr(64) + stripes.substr(0, 64);
    std::string zeros(64, '\0');
    const struct {
        const char* what;
        std::string bytes;
        std::uint64_t expected;
    } cases[] = {
        {"nothing", "", 0x0e8e558c289f61a7ULL},
        {"a byte", "a", 0xabe948a62f948827ULL},
        {"a zero", std::string(1, '\0'), 0x6ae0db7e4191b0a7ULL},
        {"a stripe of zeros", zeros, 0x80807db1f2d2c521ULL},
        {"two stripes", stripes, 0x18544c0b0cb760a1ULL},
        {"the two swapped", swapped, 0xb671fbdc5aeb7d8cULL},
        {"three pieces and a short one", patterned(), 0xcfe9d3598c9daedfULL},
    };
    for (const auto& c : cases)
        for (std::size_t cut : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                std::size_t{4096}, c.bytes.size() + 1}) {
            SCOPED_TRACE(std::string(c.what) + " in cuts of " + std::to_string(cut));
            EXPECT_EQ(pieceHashInCuts(c.bytes, cut), c.expected);
        }
}

TEST(MeshFingerprint, OfAFileIsTheHashOfItsPiecesAndSize)
{
    ScratchFolder folder("fingerprint");
    // The pieces' hashes (xxhsum -H1 of each 64 KiB) and the size, each as 8
    // bytes least significant first, through xxhsum -H1 again.
    const struct {
        std::string bytes;
        const char* expected;
    } cases[] = {{"", "34c96acdcadb1bbb"}, {patterned(), "b426b600fb8587a6"}};
    for (const auto& c : cases) {
        writeFile(folder.path() + "mesh.obj", c.bytes);
        std::FILE* file = std::fopen((folder.path() + "mesh.obj").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const auto fingerprint = quarnel::tiles::fingerprintOf(file);
        std::fclose(file);
        ASSERT_TRUE(fingerprint);
        EXPECT_EQ(fingerprint->text(), c.expected);
        EXPECT_EQ(fingerprint->size, c.bytes.size());
    }
}

// A record of `bytes`, read in order in cuts of 1000 bytes.
MeshContent recordOf(const std::string& bytes, MeshContent::Purpose purpose)
{
    MeshContent record(purpose);
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        record.follow(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
    record.end();
    return record;
}

TEST(MeshFingerprint, APassIsComparedOverWhatItReads)
{
    const std::string mesh = patterned();
    std::string changedEarly = mesh, changedLate = mesh, swapped = mesh;
    changedEarly[10] ^= 1;
    changedLate[mesh.size() - 1] ^= 1;
    std::swap_ranges(swapped.begin(), swapped.begin() + 64, swapped.begin() + 64);
    const std::uint64_t piece = kFingerprintPiece;
    struct Read {
        std::uint64_t at;
        std::size_t size;
    };
    const struct Case {
        const char* what;
        const std::string* bytes;
        std::vector<Read> reads; // {at, size}; the end of the file after the last when `ends`
        bool ends;
        bool same;
    } cases[] = {
        {"all of it in order", &mesh, {{0, mesh.size()}}, true, true},
        {"all of it, a byte changed", &changedEarly, {{0, mesh.size()}}, true, false},
        {"all of it, two stripes of 64 bytes swapped", &swapped, {{0, mesh.size()}}, true, false},
        {"its last byte changed", &changedLate, {{0, mesh.size()}}, true, false},
        {"shorter", &mesh, {{0, mesh.size() - 1}}, true, false},
        {"longer", &mesh, {{0, mesh.size()}, {mesh.size(), 1}}, true, false},
        {"whole pieces at offsets", &mesh, {{2 * piece, piece}, {0, piece}}, false, true},
        {"the short last piece at its offset",
         &mesh,
         {{3 * piece, mesh.size() - 3 * piece}},
         false,
         true},
        {"a piece elsewhere than the change", &changedEarly, {{piece, piece}}, false, true},
        {"the piece of the change", &changedEarly, {{0, piece}}, false, false},
        {"the change read only in part", &changedEarly, {{5, 100}}, false, true},
        {"the change in a read from inside a piece",
         &changedLate,
         {{piece + 5, mesh.size() - piece - 5}},
         false,
         false},
        {"past its end", &mesh, {{mesh.size() - 10, 20}}, false, false},
        // A pass that reads a piece's last byte again with the next piece (a
        // CR held for its LF) goes on comparing.
        {"a byte read again", &mesh, {{0, 1000}, {999, mesh.size() - 999}}, true, true},
        {"a byte read again, a later one changed",
         &changedLate,
         {{0, 1000}, {999, mesh.size() - 999}},
         true,
         false},
    };
    using Purpose = MeshContent::Purpose;
    for (const Purpose purpose : {Purpose::fingerprint, Purpose::checksOnly}) {
        const MeshContent record = recordOf(mesh, purpose);
        ASSERT_TRUE(record.whole());
        EXPECT_EQ(record.size(), mesh.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (purpose == Purpose::fingerprint ? ", fingerprint" : ", checks only"));
            MeshContent check(&record);
            std::string bytes = *c.bytes;
            bytes.resize(mesh.size() + 20, 'x');
            for (const Read& read : c.reads)
                check.add(read.at, bytes.data() + read.at, read.size);
            if (c.ends)
                check.end();
            EXPECT_EQ(check.same(), c.same);
        }
    }
}

} // namespace

// A mesh read in parts (on threads, each at its own offsets): each part
// recorded on its own, then checked by readers of each part and by one
// reader of the whole file, in cuts of any size.
TEST(MeshFingerprint, PartsAreRecordedEachOnItsOwnAndComparedByAnyReader)
{
    using quarnel::tiles::MeshPartsContent;
    using quarnel::tiles::PartContent;
    const std::string mesh = patterned();
    const std::vector<std::uint64_t> begins = {0, 70000, 71000, 150000};
    auto endOf = [&](std::size_t part) {
        return part + 1 < begins.size() ? begins[part + 1] : mesh.size();
    };
    // Parts recorded out of order, in cuts of 999 bytes.
    MeshPartsContent record;
    record.cut(begins, mesh.size());
    for (std::size_t part : {2, 0, 3, 1}) {
        PartContent recording(record.part(part), begins[part]);
        for (std::uint64_t at = begins[part]; at < endOf(part); at += 999)
            recording.add(at, mesh.data() + at, std::min<std::uint64_t>(999, endOf(part) - at));
        recording.ended(false);
    }
    auto changedAt = [&](std::size_t at) {
        std::string changed = mesh;
        changed[at] ^= 1;
        return changed;
    };
    const std::string longer = mesh + "x";
    const struct Case {
        const char* what;
        std::string bytes;
        bool same;
    } cases[] = {
        {"as recorded", mesh, true},
        {"a byte of a part's first piece", changedAt(70001), false},
        {"a byte of a short part", changedAt(70500), false},
        {"the last byte of a part", changedAt(149999), false},
        {"a byte of a part's last piece, cut short", changedAt(140000), false},
        {"the file's last byte", changedAt(mesh.size() - 1), false},
    };
    for (const Case& c : cases)
        for (std::size_t cut : {std::size_t{1000}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", cuts of " + std::to_string(cut));
            bool same = true;
            for (std::size_t part = 0; part < begins.size(); ++part) {
                PartContent check(record, begins[part]);
                for (std::uint64_t at = begins[part]; at < endOf(part); at += cut)
                    check.add(at, c.bytes.data() + at,
                              std::min<std::uint64_t>(cut, endOf(part) - at));
                check.ended(false);
                same = same && check.same();
            }
            EXPECT_EQ(same, c.same) << "read in parts";
            PartContent whole(record, 0);
            for (std::uint64_t at = 0; at < c.bytes.size(); at += cut)
                whole.add(at, c.bytes.data() + at,
                          std::min<std::uint64_t>(cut, c.bytes.size() - at));
            whole.ended(true);
            EXPECT_EQ(whole.same(), c.same) << "read whole";
        }
    // The whole file read, and found shorter or longer than recorded.
    for (const std::string* bytes : {&mesh, &longer}) {
        PartContent whole(record, 0);
        const std::size_t size = bytes == &mesh ? mesh.size() - 1 : longer.size();
        whole.add(0, bytes->data(), size);
        whole.ended(true);
        EXPECT_FALSE(whole.same()) << size << " bytes of " << mesh.size();
    }
}
