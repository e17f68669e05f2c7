#include "obj/lines.h"

#include "obj/decimal_text.h"
#include "obj/digits.h"
#include "tiles/tile_files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quarnel::obj {

LineReader::LineReader(std::FILE* file, std::size_t bufferSize)
    : text_(file, tiles::textFilesEndLinesWithCrLf()), buffer_(bufferSize < 4 ? 4 : bufferSize)
{
}

LineReader::LineReader(std::FILE* file, std::uint64_t begin, std::uint64_t end,
                       std::uint64_t firstLine)
    : LineReader(file, kPartBuffer)
{
    range_.emplace(file, begin, end, text_.crLf());
    origin_ = begin;
    nextLineNumber_ = firstLine_ = firstLine;
}

std::size_t FileRange::read(char* out, std::size_t size)
{
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
    if (count == 0)
        return 0;
    if (!tiles::readFileAt(file_, at_, out, count)) {
        failed_ = true;
        return 0;
    }
    // A CR that may have its LF in the next piece waits for it.
    const std::size_t kept =
        crLf_ && out[count - 1] == '\r' && at_ + count < end_ ? count - 1 : count;
    at_ += kept;
    return kept;
}

// Moves the bytes not handed out to the front, grows the buffer when they
// fill it, and reads more after them. False when nothing more came.
bool LineReader::fill()
{
    if (atEnd_)
        return false;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    textBefore_ += begin_;
    end_ -= begin_;
    begin_ = 0;
    passedLine_ = nullptr; // no longer in the buffer
    if (buffer_.size() - end_ < 2 && passOver_ && end_ > 2 * kKeptHead && passable()) {
        // The line's head and its last two bytes (a backslash and a CR may
        // stand before its line end) stay; the rest was searched already.
        const std::size_t passed = end_ - kKeptHead - 2;
        std::memmove(buffer_.data() + kKeptHead, buffer_.data() + end_ - 2, 2);
        end_ = kKeptHead + 2;
        passedInLine_ += passed;
    } else if (buffer_.size() - end_ < 2 && copy_ && end_ > 2 * kKeptHead &&
               (copying_ || passable())) {
        // The last two bytes stay, as above, for the line end to come.
        copy_(std::string_view(buffer_.data(), end_ - 2));
        copiedInLine_ += end_ - 2;
        std::memmove(buffer_.data(), buffer_.data() + end_ - 2, 2);
        textBefore_ += end_ - 2;
        end_ = 2;
        copying_ = true;
    } else if (buffer_.size() - end_ < 2) {
        buffer_.resize(buffer_.size() * 2);
    }
    const std::size_t room = buffer_.size() - end_;
    const std::size_t got = range_ ? range_->read(buffer_.data() + end_, room)
                                   : text_.read(buffer_.data() + end_, room);
    if (got == 0) {
        atEnd_ = true;
        if (content_ && !failed())
            content_->ended(!range_);
        return false;
    }
    if (content_)
        content_->add(origin_ + bytesRead_, buffer_.data() + end_, got);
    bytesRead_ += got;
    end_ += tiles::textFromFile(buffer_.data() + end_, got, text_.crLf());
    return true;
}

bool LineReader::nextSlowly(std::string_view& line, const std::function<void()>& beforeFill)
{
    std::size_t searched = begin_; // where the search for a line end goes on
    std::uint64_t physical = 0;
    for (;;) {
        const char* start = buffer_.data();
        const char* const end = start + end_;
        const char* found = tiles::findByte(start + searched, end, '\n');
        if (found != end) {
            const auto lineEnd = static_cast<std::size_t>(found - start);
            ++physical;
            if (continues(start + begin_, found)) {
                searched = lineEnd + 1;
                continue;
            }
            line = std::string_view(start + begin_, lineEnd + 1 - begin_);
            begin_ = lineEnd + 1;
            if (copying_) {
                copy_(std::string_view(buffer_.data(), begin_));
                line = std::string_view(buffer_.data() + begin_, 0);
            }
            break;
        }
        std::size_t offset = searched - begin_;
        const std::size_t lineBytes = end_ - begin_;
        const std::uint64_t passedBefore = passedInLine_;
        const std::uint64_t copiedBefore = copiedInLine_;
        beforeFill();
        const bool filled = fill();
        if (passedInLine_ != passedBefore) // where the search was, among the bytes kept
            offset = offset < kKeptHead       ? offset
                     : offset < lineBytes - 2 ? kKeptHead
                                              : kKeptHead + offset - (lineBytes - 2);
        if (!filled) {
            if (begin_ == end_)
                return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            ++physical;
            if (copying_) {
                copy_(std::string_view(buffer_.data(), begin_));
                line = std::string_view(buffer_.data() + begin_, 0);
            }
            break;
        }
        if (copiedInLine_ != copiedBefore)
            offset = 2; // the two bytes kept were searched
        searched = begin_ + offset;
    }
    copying_ = false;
    copiedInLine_ = 0;
    if (passedInLine_) {
        passedLine_ = line.data();
        passedBytes_ = passedInLine_;
        textBefore_ += passedInLine_;
        passedInLine_ = 0;
    }
    lineNumber_ = nextLineNumber_;
    nextLineNumber_ += physical;
    scanned_ = begin_; // the quick way starts afresh from here
    lineEnds_ = 0;
    return true;
}

bool LineReader::passable() const
{
    const std::string_view head(buffer_.data(), std::min(end_, kKeptHead));
    std::size_t at = 0;
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t'))
        ++at;
    if (at == head.size())
        return false; // a keyword may yet come
    std::size_t end = at;
    while (end < head.size() && !isBlank(head[end]) && head[end] != '\\')
        ++end;
    static constexpr std::string_view kRead[] = {"v", "vt",     "vn",     "f", "l",
                                                 "p", "usemtl", "mtllib", "g", "o"};
    const std::string_view word = head.substr(at, end - at);
    return end == head.size() ||
           std::find(std::begin(kRead), std::end(kRead), word) == std::end(kRead);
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

CoordinateText readCoordinateText(Words& words)
{
    CoordinateText text;
    text.u = words.next();
    if (!text.u.empty() && text.u[0] == '#')
        return {};
    text.v = words.next();
    if (!text.v.empty() && text.v[0] == '#')
        text.v = {};
    return text;
}

namespace {

// White space as the quick readings take it: a backslash, which may go on in
// the next line, is left to the general reading.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The quick number from `at` after white space, moving `at` past it; empty
// when there is none or something other than white space follows it.
std::string_view quickNumber(std::string_view line, std::size_t& at)
{
    while (at < line.size() && isSpace(line[at]))
        ++at;
    const std::size_t length = quickNumberLength(line.substr(at));
    const std::size_t end = at + length;
    if (length == 0 || (end < line.size() && !isSpace(line[end])))
        return {};
    const std::string_view number = line.substr(at, length);
    at = end;
    return number;
}

} // namespace

bool readCoordinateTextQuickly(std::string_view line, std::size_t at, CoordinateText& text)
{
    text.u = quickNumber(line, at);
    text.v = text.u.empty() ? std::string_view() : quickNumber(line, at);
    return !text.v.empty();
}

namespace {

// A quick value from `at` after white space, moving `at` past it. The
// digits before and after the point are read eight bytes a step; their
// integer (under 10^14) and the power of ten are exact doubles, so their
// quotient is the correctly rounded value.
bool quickValue(std::string_view text, std::size_t& at, double& value)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    const char* const line = text.data();
    const char* const end = line + text.size();
    const char* p = line + at;
    while (p < end && isSpace(*p))
        ++p;
    const bool negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+');
    std::uint64_t whole = 0, fraction = 0, word = 0;
    int wholeDigits = 0, fractionDigits = 0;
    if (p < end &&
        (!loadEight(line, p, end, word) || (wholeDigits = leadingDigits(word, whole)) == 8))
        return false;
    p += wholeDigits;
    if (p < end && *p == '.') {
        ++p;
        if (p < end && (!loadEight(line, p, end, word) ||
                        (fractionDigits = leadingDigits(word, fraction)) == 8))
            return false;
        p += fractionDigits;
    }
    if (wholeDigits + fractionDigits == 0 || (p < end && !isSpace(*p)))
        return false;
    const double digits = static_cast<double>(
        whole * static_cast<std::uint64_t>(kPowersOfTen[fractionDigits]) + fraction);
    value = digits / kPowersOfTen[fractionDigits];
    value = negative ? -value : value;
    at = static_cast<std::size_t>(p - line);
    return true;
}

} // namespace

bool readCoordinateValuesQuickly(std::string_view line, std::size_t at, double& u, double& v)
{
    return quickValue(line, at, u) && quickValue(line, at, v);
}

} // namespace quarnel::obj
