// An OBJ file as logical lines, and the parts of a line that unpacking reads:
// the keyword, a texture coordinate's numbers, an element's corners.
#pragma once

#include "tiles/text_mode.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace quarnel::unpack {

// Reads a file opened in binary mode as the platform's text mode reads it
// (tiles/text_mode.h) and hands out its logical lines: a line whose text ends
// in a backslash goes on in the next one. A line comes with its line end (the
// last may have none). One buffer, grown only for a line longer than it.
class LineReader {
  public:
    explicit LineReader(std::FILE* file, std::size_t bufferSize = 1 << 20);

    // The next logical line; false at the end of the file or on a read error.
    bool next(std::string_view& line);
    // The number of the (first) physical line of the line last handed out.
    std::uint64_t lineNumber() const { return lineNumber_; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    bool failed() const { return text_.failed(); }

  private:
    bool fill();

    tiles::TextModeReader text_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0; // first byte not handed out
    std::size_t end_ = 0;   // end of the bytes read
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t nextLineNumber_ = 1;
    bool atEnd_ = false;
};

// White space between the parts of a line.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `text[at]` is white space: a blank, or the backslash of a line
// continued on the next (right before a line end, or at the text's end). A
// backslash anywhere else is part of a word (mats\a.mtl).
inline bool isBlankAt(std::string_view text, std::size_t at)
{
    if (text[at] != '\\')
        return isBlank(text[at]);
    const std::size_t next = at + 1;
    return next == text.size() || text[next] == '\n' ||
           (text[next] == '\r' && (next + 1 == text.size() || text[next + 1] == '\n'));
}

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

// A corner of an element, its indices as the line gives them (0: not given).
struct Corner {
    std::int64_t v = 0;
    std::int64_t vt = 0;
    std::int64_t vn = 0;
    bool emptyVt = false; // written "v//vn"
};

// Reads the corners of an `f`, `l` or `p` line after its keyword into
// `corners`; false when a corner is not one of v, v/vt, v//vn or v/vt/vn with
// non-zero integers.
bool readCorners(Words& words, std::vector<Corner>& corners);

// The numbers of a `vt` line after its keyword, as text, and where they stand.
struct CoordinateText {
    std::string_view u, v; // empty when the line lacks them
};
CoordinateText readCoordinateText(Words& words);

} // namespace quarnel::unpack
