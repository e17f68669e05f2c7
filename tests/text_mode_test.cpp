// The tile split's own text mode against the C runtime's "r" and "w", which
// it must match byte for byte except that 0x1A is data.
#include "tiles/text_mode.h"

#include "support.h"
#include "tiles/byte_bits.h"
#include "tiles/find_byte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

namespace {

using namespace quarnel::testing;
using quarnel::tiles::kLeastRoomBelow;
using quarnel::tiles::rewriteForFile;
using quarnel::tiles::rewriteForFileBelow;
using quarnel::tiles::textFilesEndLinesWithCrLf;
using quarnel::tiles::textFromFile;
using quarnel::tiles::TextModeReader;
using quarnel::tiles::textToFile;
using quarnel::tiles::writesBackUnchanged;

// Everything `path` reads as through our layer, `readSize` bytes at a time.
std::string readThroughLayer(const std::string& path, std::size_t readSize, bool crLf)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    TextModeReader reader(file, crLf);
    std::string text, chunk(readSize, '\0');
    for (std::size_t got; (got = reader.read(chunk.data(), readSize)) > 0;)
        text.append(chunk, 0, textFromFile(chunk.data(), got, crLf));
    EXPECT_FALSE(reader.failed());
    std::fclose(file);
    return text;
}

std::string writtenThroughLayer(const std::string& text, bool crLf)
{
    std::string out(2 * text.size(), '\0');
    out.resize(textToFile(text.data(), text.size(), out.data(), crLf));
    return out;
}

// File bytes as read and written back in one step, in two pieces split at
// `split` as the split's writer may split them.
std::string rewritten(const std::string& bytes, std::size_t split)
{
    std::string out(2 * bytes.size(), '\0');
    std::size_t size = rewriteForFile(bytes.data(), split, out.data(), false);
    size += rewriteForFile(bytes.data() + split, bytes.size() - split, out.data() + size,
                           split > 0 && bytes[split - 1] == '\r');
    out.resize(size);
    return out;
}

// Everything the C runtime's text mode reads from `path`, in pieces of
// `readSize` bytes.
std::string readInTextMode(const std::string& path, std::size_t readSize)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    std::string text, chunk(readSize, '\0');
    for (std::size_t got; (got = std::fread(chunk.data(), 1, readSize, file)) > 0;)
        text.append(chunk, 0, got);
    std::fclose(file);
    return text;
}

TEST(TextMode, ReadsAndWritesAsTheRuntimesTextMode)
{
    // CRs and LFs in every arrangement, in streams that cross many read
    // boundaries; no 0x1A, where the runtime's text mode ends the file.
    std::mt19937 random(7);
    const char alphabet[] = {'\r', '\n', '\r', '\n', 'v', 't', ' ', '\0'};
    ScratchFolder scratch("text-mode-differential");
    const std::string path = scratch.path() + "stream";
    const bool crLf = textFilesEndLinesWithCrLf();
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& c : bytes)
            c = alphabet[random() % sizeof alphabet];
        const std::size_t readSize = 2 + random() % 9;

        writeFile(path, bytes);
        ASSERT_EQ(readThroughLayer(path, readSize, crLf), readInTextMode(path, readSize))
            << "read, round " << round;
        ASSERT_EQ(writtenThroughLayer(bytes, crLf), inTextMode(bytes)) << "write, round " << round;
        if (crLf) {
            const std::string readBack = inTextMode(readInTextMode(path, 4096));
            ASSERT_EQ(rewritten(bytes, random() % (bytes.size() + 1)), readBack)
                << "read and written back, round " << round;
        }
        ASSERT_EQ(writesBackUnchanged(bytes.data(), bytes.size(), true),
                  rewritten(bytes, bytes.size()) == bytes)
            << "written back unchanged, round " << round;
    }
}

TEST(TextMode, TranslatesCrLfWhereTheFilesUseIt)
{
    struct Case {
        const char* what;
        std::string file;
        std::string read;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR", "a\rb\n", "a\rb\n"},
        {"CR before CR LF", "a\r\r\n", "a\r\n"},
        {"CR at the end of the file", "a\r", "a\r"},
        {"CR LF across reads", "ab\r\ncd\r\n\r\n", "ab\ncd\n\n"},
        {"only CRs", "\r\r\r", "\r\r\r"},
        {"0x1A is data", "a\x1a\r\nb\x1a", "a\x1a\nb\x1a"},
    };
    ScratchFolder scratch("text-mode-crlf");
    const std::string path = scratch.path() + "file";
    for (const Case& c : cases) {
        writeFile(path, c.file);
        for (std::size_t readSize : {2, 3, 4, 64})
            EXPECT_EQ(readThroughLayer(path, readSize, true), c.read)
                << c.what << ", reads of " << readSize;
        EXPECT_EQ(readThroughLayer(path, 64, false), c.file) << c.what << ", unchanged";
    }
    EXPECT_EQ(writtenThroughLayer("a\nb\r\n\x1a", true), "a\r\nb\r\r\n\x1a");
    EXPECT_EQ(writtenThroughLayer("a\nb\r\n", false), "a\nb\r\n");
    // Read and written back: only an LF without a CR gains one.
    for (std::size_t split : {0, 1, 2, 3, 5, 8})
        EXPECT_EQ(rewritten("\na\r\nb\n\r\r\n", split), "\r\na\r\nb\r\n\r\r\n")
            << "split at " << split;
}

TEST(TextMode, EveryWayOfPuttingCrsBeforeLfsAgrees)
{
    // Long enough for many blocks of sixteen and a tail; LFs at every place
    // of a block, CRs before some, either way for the byte before.
    namespace detail = quarnel::tiles::detail;
    std::mt19937 random(11);
    const char alphabet[] = {'\r', '\n', '\n', 'a', 'b', 'c', 'd', 'e'};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 100, '\0');
        for (char& c : bytes)
            c = alphabet[random() % sizeof alphabet];
        const bool crBefore = random() % 2, always = random() % 2;
        std::string expected;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool hasCr = i > 0 ? bytes[i - 1] == '\r' : crBefore;
            if (bytes[i] == '\n' && (always || !hasCr))
                expected += '\r';
            expected += bytes[i];
        }
        using Way = std::size_t (*)(const char*, const char*, char*, bool, bool);
        const std::pair<const char*, Way> ways[] = {
            {"blocks", detail::crBeforeLfByBlocks},
            {"shuffles", detail::shufflesBytes() ? detail::crBeforeLfByShuffles : nullptr}};
        for (const auto& [name, way] : ways) {
            if (!way)
                continue;
            std::string out(2 * bytes.size(), '\0');
            out.resize(
                way(bytes.data(), bytes.data() + bytes.size(), out.data(), crBefore, always));
            ASSERT_EQ(out, expected) << name << ", round " << round;
        }
    }
}

// A rewrite below the bytes overwrites them as it goes: it must hand on,
// stretch by stretch, what a rewrite into a buffer of its own makes, whatever
// the room and however many CRs it adds.
TEST(TextMode, RewritesBelowTheBytesAsIntoABufferOfItsOwn)
{
    std::mt19937 random(5);
    // Texts of 200 KB drawn from `alphabet`.
    auto text = [&](const std::string& alphabet) {
        std::string bytes(200000, '\0');
        for (char& c : bytes)
            c = alphabet[random() % alphabet.size()];
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } texts[] = {
        {"no line ends", text("abc")},
        {"only LFs", std::string(200000, '\n')},
        {"lines of 40 bytes", text(std::string(39, 'a') + "\n")},
        {"lines of 3 bytes", text("ab\n")},
        {"CR LF and LF mixed", text("a\r\n\n")},
    };
    for (const auto& [what, bytes] : texts) {
        std::string expected(2 * bytes.size(), '\0');
        expected.resize(rewriteForFile(bytes.data(), bytes.size(), expected.data(), true));
        for (const std::size_t room :
             {kLeastRoomBelow, kLeastRoomBelow + 5, std::size_t{64} << 10}) {
            std::string buffer(room, '#');
            buffer += bytes;
            std::string taken;
            bool fromRoom = true;
            auto take = [&](const char* stretch, std::size_t size) {
                fromRoom = fromRoom && stretch == buffer.data();
                taken.append(stretch, size);
            };
            const bool done =
                rewriteForFileBelow(buffer.data(), buffer.data() + room, bytes.size(), true, take);
            ASSERT_TRUE(done) << what << ", room " << room;
            EXPECT_TRUE(fromRoom) << what << ", room " << room;
            EXPECT_EQ(taken, expected) << what << ", room " << room;
        }
    }
    std::string buffer(kLeastRoomBelow + 10, '\n');
    bool taken = false;
    EXPECT_FALSE(rewriteForFileBelow(buffer.data(), buffer.data() + kLeastRoomBelow - 1, 11, false,
                                     [&](const char*, std::size_t) { taken = true; }));
    EXPECT_FALSE(taken);
}

// The searches sixteen bytes at a time (SSE2 on x86-64, the compiler's
// vector types in the portable build) against a byte at a time, from every
// offset of a text of LFs, CRs and bytes above 0x7F.
TEST(ByteSearch, FindsWhatAByteAtATimeFinds)
{
    std::mt19937 random(36);
    const char alphabet[] = {'a', '\n', '\r', '\n', '\x80', '\xff'};
    std::string text(400, '\0');
    for (char& c : text)
        c = alphabet[random() % sizeof alphabet];
    const char* const end = text.data() + text.size();
    for (std::size_t from = 0; from < text.size(); ++from) {
        const char* const at = text.data() + from;
        for (const char byte : {'\n', '\r', '\xff'}) {
            ASSERT_EQ(quarnel::tiles::findByte(at, end, byte), std::find(at, end, byte))
                << "byte " << int(byte) << " from " << from;
            if (end - at < 64)
                continue;
            std::uint64_t bits = 0;
            for (int i = 0; i < 64; ++i)
                bits |= static_cast<std::uint64_t>(at[i] == byte) << i;
            ASSERT_EQ(quarnel::tiles::byteBits64(at, byte), bits)
                << "byte " << int(byte) << " from " << from;
        }
        const char* bare = at;
        while (bare < end && !(*bare == '\n' && (bare == at || bare[-1] != '\r')))
            ++bare;
        ASSERT_EQ(quarnel::tiles::findLfWithoutCr(at, end), bare) << "from " << from;
    }
}

} // namespace
