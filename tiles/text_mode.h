// Text files read and written in binary mode, with the line-end translation
// of the C runtime's text mode done here. Doing it ourselves keeps 0x1A an
// ordinary byte (the runtime's text mode ends a file there), and lets the
// split write a run of a CR LF file back unchanged instead of translating
// it in and out again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace quarnel::tiles {

// Whether text files on this platform end their lines with CR LF, so that
// text mode turns CR LF into LF when reading and LF into CR LF when writing
// (Windows), or passes bytes unchanged (POSIX). One file per platform.
bool textFilesEndLinesWithCrLf();

// Reads a file opened in binary mode in pieces that text mode can translate
// one at a time: with `crLf`, a piece never ends between a CR and the LF
// after it (such a CR waits for the next read). The bytes are as they stand
// in the file; textFromFile turns a piece into what text mode reads.
class TextModeReader {
  public:
    TextModeReader(std::FILE* file, bool crLf) : file_(file), crLf_(crLf) {}

    // Fills `out` with up to `size` bytes (`size` at least 2) and answers how
    // many; 0 only at the end of the file or after a read error.
    std::size_t read(char* out, std::size_t size);
    bool failed() const { return failed_; }
    bool crLf() const { return crLf_; }

  private:
    std::FILE* file_;
    bool crLf_;
    bool heldCr_ = false; // a CR ended the last read; the next byte decides
    bool failed_ = false;
};

// Turns, in place, bytes of a file (not ending between a CR and its LF) into
// what text mode reads and answers their new size: with `crLf` each CR LF
// becomes LF and any other CR stays, also one at the very end of the file.
// 0x1A is data. Without `crLf` the bytes stay as they are.
std::size_t textFromFile(char* bytes, std::size_t size, bool crLf);

// Puts into `out` (room for 2 * `size` bytes) what `text` becomes in a file
// written in text mode and answers its size: with `crLf` each LF becomes
// CR LF, whatever comes before it; without, the bytes are copied as they are.
std::size_t textToFile(const char* text, std::size_t size, char* out, bool crLf);

// Whether bytes of a file (not ending between a CR and its LF), read and
// written back in text mode, come back exactly as they are: always without
// `crLf`; with it, when every LF has its CR (an LF first in `bytes` has none).
bool writesBackUnchanged(const char* bytes, std::size_t size, bool crLf);

// Bytes of a CR LF file as read and written back in text mode, in one step,
// into `out` (room for 2 * `size` bytes): each LF gets a CR before it unless
// it has one already. `crBefore` tells whether the byte before `bytes` in the
// file was a CR. Where every LF has its CR the bytes come back unchanged.
std::size_t rewriteForFile(const char* bytes, std::size_t size, char* out, bool crBefore);

// The least room below the bytes that rewriteForFileBelow takes.
inline constexpr std::size_t kLeastRoomBelow = 4096;

// rewriteForFile without a buffer of its own, for bytes in a buffer whose
// memory from `room` up to them holds nothing wanted any more: the rewritten
// bytes go there, below the bytes still to read, and over them as they are
// read. They are handed to `take(text, size)` in stretches: one whenever the
// rewrite would otherwise catch up with the bytes still to read (a CR comes
// before at most every other byte), and the rest at the end; the memory is
// used again once `take` returns. With 64 KiB of room and lines of more than
// 16 bytes on average, a megabyte goes in one stretch. A new page costs
// microseconds where the system maps them slowly (a virtual machine, Wine),
// and a buffer of its own for the rewrite is a megabyte of them a split.
// False, with nothing done, when the room is less than kLeastRoomBelow.
template <typename Take>
bool rewriteForFileBelow(char* room, char* bytes, std::size_t size, bool crBefore, Take take)
{
    // How far past where they stand the rewrite may write and read: a
    // stretch of n bytes grows to at most 2n and this much besides.
    constexpr std::size_t kReach = 64;
    if (static_cast<std::size_t>(bytes - room) < kLeastRoomBelow)
        return false;
    char* out = room; // [room, out) rewritten, not yet taken
    for (char* in = bytes; in < bytes + size;) {
        auto gap = static_cast<std::size_t>(in - out);
        if (gap < kLeastRoomBelow / 2) {
            take(room, static_cast<std::size_t>(out - room));
            out = room;
            gap = static_cast<std::size_t>(in - out);
        }
        const std::size_t chunk =
            std::min(static_cast<std::size_t>(bytes + size - in), gap - kReach);
        const bool endsInCr = in[chunk - 1] == '\r';
        out += rewriteForFile(in, chunk, out, crBefore);
        crBefore = endsInCr;
        in += chunk;
    }
    if (out > room)
        take(room, static_cast<std::size_t>(out - room));
    return true;
}

namespace detail {

// The two ways textToFile and rewriteForFile put a CR before an LF, chosen
// by what the processor has: a CR before each LF of [from, to) that lacks
// one (`always`: before every LF), `crBefore` telling whether the byte
// before `from` is a CR, into `out` (room for twice the bytes); answers the
// size. Blocks of sixteen bytes copied up to each LF, or (only where
// shufflesBytes()) two byte shuffles a block whatever its LFs.
std::size_t crBeforeLfByBlocks(const char* from, const char* to, char* out, bool crBefore,
                               bool always);
std::size_t crBeforeLfByShuffles(const char* from, const char* to, char* out, bool crBefore,
                                 bool always);
bool shufflesBytes();

} // namespace detail

} // namespace quarnel::tiles
