/*
 * Cuts a mesh file into logical lines and takes them apart without copying their text.
 * LineReader::next() looks for a line end in the buffer and calls fill() when it finds none; the
 * line it hands out is a view into that buffer, valid only until the next call. Words holds a
 * position in such a line, and readKeyword(), readCorners() and readCoordinateText() each go on
 * from where the call before left it, so the keyword is read first.
 */
#include "unpack/obj_lines.h"

#include <cstdint>
#include <cstring>

namespace quarnel::unpack {

// At least 4 bytes, since fill() grows the buffer by doubling and a size of 0 would stay 0.
LineReader::LineReader(std::FILE* file, std::size_t bufferSize)
    : text_(file, tiles::textFilesEndLinesWithCrLf()), buffer_(bufferSize < 4 ? 4 : bufferSize)
{
}

// Moves the bytes not handed out to the front, grows the buffer when they
// fill it, and reads more after them. False when nothing more came.
bool LineReader::fill()
{
    if (atEnd_)
        return false;
    // The two ranges may overlap, hence memmove. Pointers into the buffer are stale after this;
    // only offsets from begin_ still hold.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() - end_ < 2)
        buffer_.resize(buffer_.size() * 2);
    const std::size_t got = text_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    bytesRead_ += got;
    end_ += tiles::textFromFile(buffer_.data() + end_, got, text_.crLf());
    return true;
}

bool LineReader::next(std::string_view& line)
{
    std::size_t searched = begin_; // where the search for a line end goes on
    std::uint64_t physical = 0;
    for (;;) {
        const char* start = buffer_.data();
        const void* found = std::memchr(start + searched, '\n', end_ - searched);
        if (found) {
            const std::size_t lineEnd =
                static_cast<std::size_t>(static_cast<const char*>(found) - start);
            ++physical;
            std::size_t text = lineEnd;
            // The "\r" is passed over first, so a backslash before "\r\n" continues the line just
            // as one before "\n" does. The tests against begin_ keep an empty line from looking at
            // the end of the line before it.
            if (text > begin_ && start[text - 1] == '\r')
                --text;
            if (text > begin_ && start[text - 1] == '\\') { // continued on the next line
                searched = lineEnd + 1;
                continue;
            }
            line = std::string_view(start + begin_, lineEnd + 1 - begin_);
            begin_ = lineEnd + 1;
            break;
        }
        // fill() moves the line to the front of the buffer, so the place to search from is kept
        // relative to begin_: with begin_ 100 and searched 130, the search goes on at 30.
        const std::size_t offset = searched - begin_;
        if (!fill()) {
            if (begin_ == end_)
                return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            ++physical;
            break;
        }
        searched = begin_ + offset;
    }
    lineNumber_ = nextLineNumber_;
    nextLineNumber_ += physical;
    return true;
}

std::string_view Words::next()
{
    while (at_ < line_.size() && isBlankAt(line_, at_))
        ++at_;
    const std::size_t start = at_;
    while (at_ < line_.size() && !isBlankAt(line_, at_))
        ++at_;
    return line_.substr(start, at_ - start);
}

std::string_view readKeyword(Words& words)
{
    // Nearly every line of a mesh starts with "v ", "vt ", "vn " or "f ",
    // told from its first bytes.
    const std::string_view line = words.line();
    // Three bytes at least, so that line[size] exists for size 2. "vt 0.5 1" is told here; in "vp
    // 1" the byte after the "v" is no blank, so words.next() cuts the word.
    if (words.position() == 0 && line.size() >= 3) {
        const std::size_t size = line[0] == 'v' && (line[1] == 't' || line[1] == 'n') ? 2
                                 : line[0] == 'v' || line[0] == 'f'                   ? 1
                                                                                      : 0;
        if (size && (line[size] == ' ' || line[size] == '\t')) {
            words.moveTo(size);
            return line.substr(0, size);
        }
    }
    return words.next();
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlankAt(text, 0))
        text.remove_prefix(1);
    while (!text.empty() && isBlankAt(text, text.size() - 1))
        text.remove_suffix(1);
    return text;
}

std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view lineEnd(std::string_view line)
{
    return line.substr(withoutLineEnd(line).size());
}

namespace {

// Reads a non-zero integer at `at` and moves past it; false when there is none.
bool readIndex(std::string_view text, std::size_t& at, std::int64_t& index)
{
    const bool negative = at < text.size() && text[at] == '-';
    std::size_t p = at + (negative || (at < text.size() && text[at] == '+'));
    std::int64_t value = 0;
    const std::size_t first = p;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        // Stops before value * 10 + 9 could pass INT64_MAX.
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (text[p] - '0');
    }
    // Zero is refused because a Corner uses 0 for an index that is not given.
    if (p == first || value == 0)
        return false;
    index = negative ? -value : value;
    at = p;
    return true;
}

} // namespace

// Corners are read by hand, not word by word: a mesh is mostly face lines.
bool readCorners(Words& words, std::vector<Corner>& corners)
{
    corners.clear();
    const std::string_view line = words.line();
    std::size_t at = words.position();
    for (;;) {
        while (at < line.size() && isBlankAt(line, at))
            ++at;
        if (at == line.size() || line[at] == '#') // a comment ends the corners
            break;
        Corner corner;
        if (!readIndex(line, at, corner.v))
            return false;
        // In "3//7" the second slash sets emptyVt and stays unread, so the next test finds it and
        // reads 7 as vn. "3/" and "3//" fail, as an index has to follow.
        if (at < line.size() && line[at] == '/') {
            ++at;
            if (at < line.size() && line[at] == '/')
                corner.emptyVt = true;
            else if (!readIndex(line, at, corner.vt))
                return false;
            if (at < line.size() && line[at] == '/') {
                ++at;
                if (!readIndex(line, at, corner.vn))
                    return false;
            } else if (corner.emptyVt) {
                return false;
            }
        }
        if (at < line.size() && !isBlankAt(line, at))
            return false;
        corners.push_back(corner);
    }
    // Moved only on success: after a false, `words` stands where it was and `corners` holds those
    // read so far. A line without corners is a success with an empty list.
    words.moveTo(at);
    return true;
}

CoordinateText readCoordinateText(Words& words)
{
    CoordinateText text;
    text.u = words.next();
    if (!text.u.empty() && text.u[0] == '#')
        return {};
    // A word starting with "#" opens a comment: "0.5 # x" gives u alone.
    text.v = words.next();
    if (!text.v.empty() && text.v[0] == '#')
        text.v = {};
    return text;
}

} // namespace quarnel::unpack
