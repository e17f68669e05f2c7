// The mesh as logical lines for quarnel-pack's two passes: read in binary
// mode in large pieces with the platform's text mode done here (0x1A is
// data), a line whose text ends in a backslash going on in the next one.
// The whole file, or a part of it read at its offsets, so that threads may
// each read a part.
#pragma once

#include "obj/elements.h"
#include "tiles/text_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarnel::pack {

class MeshLines {
  public:
    // The file from where it stands.
    explicit MeshLines(std::FILE* file);
    // The bytes of the file from `begin` up to `end`, whatever its stream
    // has read; `begin` starts a line.
    MeshLines(std::FILE* file, std::uint64_t begin, std::uint64_t end);

    // The next logical line with its line end (the last may have none);
    // false at the end or on a read error. The line stays in the buffer
    // until the next call; `beforeFill()` is called before lines handed out
    // are moved for more of the file, so a caller may keep a run of them
    // till then.
    template <typename BeforeFill> bool next(std::string_view& line, BeforeFill beforeFill)
    {
        const char* const start = buffer_.data() + begin_;
        const char* const stop = buffer_.data() + end_;
        // Nearly every line is whole in the buffer and goes on in no other.
        if (const void* found = std::memchr(start, '\n', static_cast<std::size_t>(stop - start))) {
            const char* const lf = static_cast<const char*>(found);
            if (!continues(start, lf)) {
                line = std::string_view(start, static_cast<std::size_t>(lf + 1 - start));
                begin_ += line.size();
                lineNumber_ = nextLine_++;
                return true;
            }
        }
        beforeFill();
        return nextSlowly(line);
    }
    bool next(std::string_view& line)
    {
        return next(line, [] {});
    }
    // The number of the (first) physical line of the line last handed out,
    // counted from the first line read as 1.
    std::uint64_t lineNumber() const { return lineNumber_; }
    // The physical lines handed out so far.
    std::uint64_t linesRead() const { return nextLine_ - 1; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    bool failed() const { return failed_ || text_.failed(); }

  private:
    // Whether the line from `start` up to its LF at `lf` goes on in the next.
    static bool continues(const char* start, const char* lf)
    {
        if (lf > start && lf[-1] == '\r')
            --lf;
        return lf > start && lf[-1] == '\\';
    }
    bool nextSlowly(std::string_view& line);
    bool fill();
    std::size_t read(char* out, std::size_t size);

    tiles::TextModeReader text_;
    std::FILE* file_;
    bool ranged_ = false;
    std::uint64_t partAt_ = 0, partEnd_ = 0; // a part's bytes not read yet
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t nextLine_ = 1;
    bool atEnd_ = false;
    bool failed_ = false;
};

// The words of a line one after another, each where it stands, between the
// blanks of obj/elements.h.
class Words {
  public:
    explicit Words(std::string_view line) : line_(line) {}
    // The next word; empty at the end of the line.
    std::string_view next();
    std::string_view line() const { return line_; }
    // Where the next word would start looking.
    std::size_t position() const { return at_; }

  private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// What a line is, by its keyword: vt, f (l, p), usemtl, mtllib or another,
// the usual ones told without a call; `words` moved past the keyword for
// the first four.
enum class Keyword { coordinate, element, material, library, other };
Keyword lineKeyword(std::string_view line, Words& words);

// The line without its line end ("\n", and a "\r" before it), and that end.
std::string_view withoutLineEnd(std::string_view line);
std::string_view lineEnd(std::string_view line);
std::string_view trimmed(std::string_view text);

} // namespace quarnel::pack
