// An OBJ or MTL file as logical lines, and the parts of a line the programs
// read: the words, the keyword, a texture coordinate's numbers, an element's
// corners.
#pragma once

#include "obj/elements.h"
#include "tiles/byte_bits.h"
#include "tiles/find_byte.h"
#include "tiles/mesh_fingerprint.h"
#include "tiles/text_mode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnel::obj {

// The bytes of a file from `begin` up to `end`, read at their offsets (so
// that several threads may each read a part of one file), in pieces that
// never end between a CR and the LF after it, as TextModeReader's.
class FileRange {
  public:
    FileRange(std::FILE* file, std::uint64_t begin, std::uint64_t end, bool crLf)
        : file_(file), at_(begin), end_(end), crLf_(crLf)
    {
    }
    // Up to `size` bytes (`size` at least 2); 0 at the end or on a read error.
    std::size_t read(char* out, std::size_t size);
    bool failed() const { return failed_; }
    // The bytes not read yet, and passing over `size` of them unread.
    std::uint64_t left() const { return end_ - at_; }
    bool skip(std::uint64_t size)
    {
        if (size > left())
            return false;
        at_ += size;
        return true;
    }

  private:
    std::FILE* file_;
    std::uint64_t at_, end_;
    bool crLf_;
    bool failed_ = false;
};

// Reads a file opened in binary mode as the platform's text mode reads it
// (tiles/text_mode.h) and hands out its logical lines: a line whose text ends
// in a backslash goes on in the next one. A line comes with its line end (the
// last may have none). One buffer, grown only for a line longer than it.
class LineReader {
  public:
    explicit LineReader(std::FILE* file, std::size_t bufferSize = 1 << 20);
    // The lines of a part of a file, from its line `firstLine` on, through a
    // smaller buffer: a thread reads each part.
    static constexpr std::size_t kPartBuffer = 256 << 10;
    LineReader(std::FILE* file, std::uint64_t begin, std::uint64_t end, std::uint64_t firstLine);

    // The next logical line; false at the end of the file or on a read error.
    // The line stays where it is in the buffer until the next call;
    // `beforeFill()` is called before lines handed out are overwritten by
    // more of the file, so that a caller may keep a run of them till then.
    template <typename BeforeFill>
    [[gnu::always_inline]] bool next(std::string_view& line, BeforeFill beforeFill)
    {
        // Nearly every line is whole in the buffer and goes on in no other:
        // its end is the next of the line ends found 64 bytes at a time.
        while (lineEnds_ == 0) {
            if (end_ - scanned_ < kWindow)
                return nextSlowly(line, beforeFill);
            lineEnds_ = lineEndsIn(buffer_.data() + scanned_);
            window_ = scanned_;
            scanned_ += kWindow;
        }
        const char* const start = buffer_.data() + begin_;
        const char* const found =
            buffer_.data() + window_ + static_cast<std::size_t>(std::countr_zero(lineEnds_));
        if (continues(start, found))
            return nextSlowly(line, beforeFill);
        lineEnds_ &= lineEnds_ - 1;
        line = std::string_view(start, static_cast<std::size_t>(found + 1 - start));
        begin_ += line.size();
        lineNumber_ = nextLineNumber_++;
        return true;
    }
    [[gnu::always_inline]] bool next(std::string_view& line)
    {
        return next(line, [] {});
    }
    // Where a line handed out (and still in the buffer) starts in the text
    // as read (line ends translated), and where the next one will.
    std::uint64_t textOffset(std::string_view line) const
    {
        return textBefore_ + static_cast<std::uint64_t>(line.data() - buffer_.data()) -
               (line.data() == passedLine_ ? passedBytes_ : 0);
    }

    // From here on, a line longer than the buffer that no pass reads (a
    // comment, a statement of no keyword the passes know, bytes that are no
    // text) is handed out as its first kKeptHead bytes and its last two (its
    // line end), the rest passed over without holding it; a line the passes
    // read (v, vt, vn, f, l, p, usemtl, mtllib, g, o) is held whole. Offsets
    // and line numbers stay those of the whole text.
    void passOverLongLines() { passOver_ = true; }
    static constexpr std::size_t kKeptHead = 64;

    // From here on, a line that fills the buffer and that no pass reads (as
    // passOverLongLines tells them) goes to `copy(text)` in pieces as it
    // stands in the buffer, up to and with its line end, and an empty line
    // is handed out where it ends: for a pass that copies such a line
    // unchanged and holds none whole. A piece stays only till `copy`
    // returns; `beforeFill()` is called before the first.
    void copyLongLines(std::function<void(std::string_view)> copy) { copy_ = std::move(copy); }
    std::uint64_t textPosition() const { return textBefore_ + begin_; }

    // Hands the text from textPosition() up to `offset` (a line's start) to
    // `copy(text)` as it stands in the buffer, in pieces, rather than line
    // by line; the lines go on from there. A piece stays in the buffer only
    // till `copy` returns, and line numbers are not counted past it. False
    // when the text ends before `offset`, or on a read error.
    template <typename Copy> bool copyUpTo(std::uint64_t offset, Copy copy)
    {
        while (textPosition() < offset) {
            if (begin_ == end_) {
                if (!fill())
                    return false;
                continue;
            }
            const auto size = static_cast<std::size_t>(
                std::min<std::uint64_t>(end_ - begin_, offset - textPosition()));
            copy(std::string_view(buffer_.data() + begin_, size));
            begin_ += size;
        }
        scanned_ = begin_; // the quick way starts afresh from here
        lineEnds_ = 0;
        return true;
    }

    // copyUpTo without the text, answering in `passed` how much it passed
    // over: for a part of a file whose line ends are not translated (the
    // text is the file's bytes), what is not read yet is passed over unread.
    // `offset` UINT64_MAX passes over the rest.
    bool skipUpTo(std::uint64_t offset, std::uint64_t& passed)
    {
        const std::uint64_t from = textPosition(), read = textBefore_ + end_;
        if (range_ && !text_.crLf() && offset > read) {
            const std::uint64_t skip = offset == UINT64_MAX ? range_->left() : offset - read;
            if (!range_->skip(skip))
                return false;
            bytesRead_ += skip;
            textBefore_ = read + skip;
            begin_ = end_ = scanned_ = window_ = 0;
            lineEnds_ = 0;
            passed = textBefore_ - from;
            return true;
        }
        passed = 0;
        const bool reached =
            copyUpTo(offset, [&](std::string_view text) { passed += text.size(); });
        return reached || offset == UINT64_MAX;
    }

    // Hands every byte read of the file, as it stands in the file, to
    // `content` (a pass's record or check of the mesh), and the end found.
    void watch(tiles::PartContent* content) { content_ = content; }

    // The number of the (first) physical line of the line last handed out.
    std::uint64_t lineNumber() const { return lineNumber_; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    // The physical lines handed out so far.
    std::uint64_t linesRead() const { return nextLineNumber_ - firstLine_; }
    bool failed() const { return text_.failed() || (range_ && range_->failed()); }

  private:
    // Whether the line from `start` up to the line end at `lf` goes on in
    // the next one.
    static bool continues(const char* start, const char* lf)
    {
        if (lf > start && lf[-1] == '\r')
            --lf;
        return lf > start && lf[-1] == '\\';
    }
    // A bit for each LF among the 64 bytes from `bytes`.
    static std::uint64_t lineEndsIn(const char* bytes) { return tiles::byteBits64(bytes, '\n'); }
    // The line the quick way cannot give: one that goes on in the next, or
    // near the end of the bytes read, which may need more of them.
    bool nextSlowly(std::string_view& line, const std::function<void()>& beforeFill);
    bool fill();
    // Whether the line that fills the buffer may be passed over.
    bool passable() const;

    static constexpr std::size_t kWindow = 64;
    tiles::TextModeReader text_;
    std::optional<FileRange> range_; // read instead of text_, for a part of the file
    std::uint64_t origin_ = 0;       // where the bytes read start in the file
    tiles::PartContent* content_ = nullptr;
    std::vector<char> buffer_;
    std::size_t begin_ = 0; // first byte not handed out
    std::size_t end_ = 0;   // end of the bytes read
    // The line ends from `window_` found, those not handed out in `lineEnds_`
    // (bit i for window_ + i); the ones past begin_ and before `scanned_` all
    // there.
    std::size_t window_ = 0, scanned_ = 0;
    std::uint64_t lineEnds_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t textBefore_ = 0; // the text before buffer_[0]
    std::uint64_t lineNumber_ = 0;
    std::uint64_t nextLineNumber_ = 1;
    std::uint64_t firstLine_ = 1;
    bool atEnd_ = false;
    bool passOver_ = false;
    // The bytes of the line being read passed over so far, from kKeptHead on.
    std::uint64_t passedInLine_ = 0;
    // The last line handed out passed over in part, and how much of it.
    const char* passedLine_ = nullptr;
    std::uint64_t passedBytes_ = 0;
    std::function<void(std::string_view)> copy_;
    // The line being read goes to copy_, and how much of it went so far.
    bool copying_ = false;
    std::uint64_t copiedInLine_ = 0;
};

// The words of a line, one after the other.
class Words {
  public:
    explicit Words(std::string_view line) : line_(line) {}
    // The next word, empty at the end of the line.
    std::string_view next();
    // Where the next word would start looking, and going back there.
    std::size_t position() const { return at_; }
    void moveTo(std::size_t at) { at_ = at; }
    std::string_view line() const { return line_; }

  private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// The line's first word, its keyword, with `words` moved past it.
std::string_view readKeyword(Words& words);

// The text without the white space at either end.
std::string_view trimmed(std::string_view text);

// The line without its line end ("\n", and a "\r" before it).
std::string_view withoutLineEnd(std::string_view line);
// Its line end: "\n", "\r\n" or nothing.
std::string_view lineEnd(std::string_view line);

// The corners of an element line after its keyword (obj/elements.h), with
// `words` moved past them.
inline bool readCorners(Words& words, std::vector<Corner>& corners)
{
    std::size_t at = words.position();
    const bool read = readCorners(words.line(), at, corners);
    words.moveTo(at);
    return read;
}

// The numbers of a `vt` line after its keyword, as text, and where they stand.
struct CoordinateText {
    std::string_view u, v; // empty when the line lacks them
};
CoordinateText readCoordinateText(Words& words);

// readCoordinateText the quick way, from `at` in `line`, for the two numbers
// nearly every `vt` line has: each a sign, digits and a point at most
// (quickNumberLength), followed by a space, a tab or the line's end. False for
// any other line, which readCoordinateText reads.
bool readCoordinateTextQuickly(std::string_view line, std::size_t at, CoordinateText& text);

// The values (as decimalValue reads them) of the two numbers of a `vt` line
// from `at`, the quick way, for what nearly every mesh holds: each a sign,
// up to seven digits, a point and up to seven more, followed by a space, a
// tab or the line's end (a backslash is left to the general reading). False
// for any other line.
bool readCoordinateValuesQuickly(std::string_view line, std::size_t at, double& u, double& v);

} // namespace quarnel::obj
