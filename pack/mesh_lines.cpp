#include "pack/mesh_lines.h"

#include <algorithm>
#include <cstring>

namespace quarnel::pack {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// Whether the line from `start` up to its LF at `lf` goes on in the next.
bool continues(const char* start, const char* lf)
{
    if (lf > start && lf[-1] == '\r')
        --lf;
    return lf > start && lf[-1] == '\\';
}

} // namespace

MeshLines::MeshLines(std::FILE* file)
    : text_(file, tiles::textFilesEndLinesWithCrLf()), buffer_(kBufferSize)
{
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
    const std::size_t got = text_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    bytesRead_ += got;
    end_ += tiles::textFromFile(buffer_.data() + end_, got, text_.crLf());
    return true;
}

bool MeshLines::next(std::string_view& line)
{
    std::size_t searched = begin_; // no line end before it ends this line
    for (;;) {
        const char* const start = buffer_.data() + begin_;
        const char* const stop = buffer_.data() + end_;
        const char* at = buffer_.data() + searched;
        while (at < stop) {
            const char* lf = static_cast<const char*>(std::memchr(at, '\n', stop - at));
            if (!lf)
                break;
            if (continues(start, lf)) {
                at = lf + 1;
                continue;
            }
            line = std::string_view(start, static_cast<std::size_t>(lf + 1 - start));
            lineNumber_ = nextLine_;
            nextLine_ += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
            begin_ += line.size();
            return true;
        }
        searched = end_ - begin_;
        if (!fill()) {
            if (begin_ == end_)
                return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            lineNumber_ = nextLine_;
            nextLine_ += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n')) + 1;
            begin_ = end_;
            return true;
        }
        searched += begin_; // fill() moved the line to the front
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
