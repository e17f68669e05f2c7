// The mesh as logical lines for quarnel-pack's two passes: read in binary
// mode in large pieces with the platform's text mode done here (0x1A is
// data), a line whose text ends in a backslash going on in the next one.
#pragma once

#include "obj/elements.h"
#include "tiles/text_mode.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace quarnel::pack {

class MeshLines {
  public:
    explicit MeshLines(std::FILE* file);
    // The next logical line with its line end (the last may have none);
    // false at the end of the file or on a read error. The line stays in
    // the buffer until the next call.
    bool next(std::string_view& line);
    // The number of the (first) physical line of the line last handed out.
    std::uint64_t lineNumber() const { return lineNumber_; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    bool failed() const { return text_.failed(); }

  private:
    bool fill();

    tiles::TextModeReader text_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t nextLine_ = 1;
    bool atEnd_ = false;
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

// The line without its line end ("\n", and a "\r" before it), and that end.
std::string_view withoutLineEnd(std::string_view line);
std::string_view lineEnd(std::string_view line);
std::string_view trimmed(std::string_view text);

} // namespace quarnel::pack
