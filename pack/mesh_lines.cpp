#include "pack/mesh_lines.h"

#include "tiles/tile_files.h"

#include <algorithm>

namespace quarnel::pack {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kPartBufferSize = 256 << 10;

} // namespace

MeshLines::MeshLines(std::FILE* file)
    : text_(file, tiles::textFilesEndLinesWithCrLf()), file_(file), buffer_(kBufferSize)
{
}

MeshLines::MeshLines(std::FILE* file, std::uint64_t begin, std::uint64_t end)
    : text_(file, tiles::textFilesEndLinesWithCrLf()), file_(file), ranged_(true), partAt_(begin),
      partEnd_(end), buffer_(kPartBufferSize)
{
}

// Up to `size` (at least 2) bytes of the file as they stand, never ending
// between a CR and its LF where text mode joins them; 0 at the end.
std::size_t MeshLines::read(char* out, std::size_t size)
{
    if (!ranged_)
        return text_.read(out, size);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, partEnd_ - partAt_));
    if (count == 0)
        return 0;
    if (!tiles::readFileAt(file_, partAt_, out, count)) {
        failed_ = true;
        return 0;
    }
    const std::size_t kept =
        text_.crLf() && out[count - 1] == '\r' && partAt_ + count < partEnd_ ? count - 1 : count;
    partAt_ += kept;
    return kept;
}

// Moves what is not handed out to the front, grows the buffer when it is
// full, and reads more after it. False when nothing more came.
bool MeshLines::fill()
{
    if (atEnd_)
        return false;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() - end_ < 2)
        buffer_.resize(buffer_.size() * 2);
    const std::size_t got = read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    bytesRead_ += got;
    end_ += tiles::textFromFile(buffer_.data() + end_, got, text_.crLf());
    return true;
}

// A line that goes on in the next, or that the buffer does not hold whole.
bool MeshLines::nextSlowly(std::string_view& line)
{
    std::uint64_t continued = 0;
    for (;;) {
        const char* const start = buffer_.data() + begin_;
        const char* const stop = buffer_.data() + end_;
        for (const char* at = start; at < stop;) {
            const char* lf = static_cast<const char*>(std::memchr(at, '\n', stop - at));
            if (!lf)
                break;
            if (continues(start, lf)) {
                at = lf + 1;
                ++continued;
                continue;
            }
            line = std::string_view(start, static_cast<std::size_t>(lf + 1 - start));
            lineNumber_ = nextLine_;
            nextLine_ += continued + 1;
            begin_ += line.size();
            return true;
        }
        continued = 0; // counted again from the line's start, after more is read
        if (!fill()) {
            if (begin_ == end_)
                return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            lineNumber_ = nextLine_;
            nextLine_ += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n')) + 1;
            begin_ = end_;
            return true;
        }
    }
}

std::string_view Words::next()
{
    auto blankAt = [&](std::size_t at) { return obj::isBlankAt(line_, at); };
    while (at_ < line_.size() && blankAt(at_))
        ++at_;
    const std::size_t start = at_;
    while (at_ < line_.size() && !blankAt(at_))
        ++at_;
    return line_.substr(start, at_ - start);
}

Keyword lineKeyword(std::string_view line, Words& words)
{
    auto blankAt = [&](std::size_t at) { return at < line.size() && obj::isBlank(line[at]); };
    switch (line.empty() ? '#' : line[0]) {
    case 'v':
        if (line.size() > 1 && line[1] == 't' && blankAt(2)) {
            words.next();
            return Keyword::coordinate;
        }
        if (blankAt(1) || (line.size() > 1 && line[1] == 'n' && blankAt(2)))
            return Keyword::other;
        break;
    case 'f':
        if (blankAt(1)) {
            words.next();
            return Keyword::element;
        }
        break;
    case 'u':
    case 'm':
    case 'l':
    case 'p':
        break;
    default:
        if (!obj::isBlank(line[0]) && line[0] != '\\')
            return Keyword::other;
    }
    const std::string_view keyword = words.next();
    return keyword == "vt"                                      ? Keyword::coordinate
           : keyword == "f" || keyword == "l" || keyword == "p" ? Keyword::element
           : keyword == "usemtl"                                ? Keyword::material
           : keyword == "mtllib"                                ? Keyword::library
                                                                : Keyword::other;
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

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && obj::isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && obj::isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace quarnel::pack
