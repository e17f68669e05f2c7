// The faces of a mesh read from runs of its text that may end anywhere (the
// runs the split's reader hands on between its `vt` lines), by the corner
// grammar of obj/elements.h. The reader keeps its place across calls,
// passes over lines that are not faces without reading them, and keeps no
// more of a face than the corner a run ends in (at most kCornerRoom bytes of
// it). It counts lines, and hands each face to `Faces`:
//   faces.beginFace(line)                 a face statement starts on `line`;
//   faces.corner(corner, line)            one corner, read;
//   faces.badCorner(written, line)        one corner not in the grammar, as
//                                         written (its first kCornerRoom bytes);
//   faces.finishFace()                    the face statement ended.
#pragma once

#include "obj/elements.h"
#include "tiles/find_byte.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quarnel::obj {

template <typename Faces> class ElementStream {
  public:
    // The bytes of a corner kept across runs: more than any corner in the
    // grammar needs (three signed 19-digit indices), so a longer one is
    // refused, and enough to show it.
    static constexpr std::size_t kCornerRoom = 64;

    explicit ElementStream(Faces& faces) : faces_(faces) {}

    // Bytes of lines that are not texture-coordinate lines, line ends included.
    void read(const char* p, const char* end)
    {
        while (p < end) {
            switch (state_) {
            case State::LineStart:
                if (isBlank(*p) && *p != '\n') {
                    ++p;
                } else if (*p == 'f') {
                    state_ = State::AfterF;
                    ++p;
                } else {
                    state_ = State::OtherLine;
                }
                break;
            case State::AfterF:
                if (isBlank(*p) && *p != '\n') {
                    beginFace();
                    ++p;
                } else {
                    state_ = State::OtherLine; // "fo", "f" alone, ...
                }
                break;
            case State::OtherLine:
            case State::FaceComment:
                p = toNextLine(p, end);
                break;
            case State::Face:
                p = faceBytes(p, end);
                break;
            }
        }
    }

    // A texture-coordinate line, which arrives whole: answers its number. A
    // face continued with "\" onto it ends there, as the split takes that
    // line as a coordinate.
    std::uint64_t coordinateLine()
    {
        if (state_ == State::Face || state_ == State::FaceComment)
            finishFace();
        state_ = State::LineStart;
        before_ = 0;
        return line_++;
    }

    // The end of the mesh, where a last face may lack its line end: answers
    // the number of lines (a last line without a line end counts).
    std::uint64_t finish()
    {
        const bool lastLineOpen = state_ != State::LineStart;
        if (state_ == State::Face || state_ == State::FaceComment)
            finishFace();
        state_ = State::LineStart;
        return line_ - (lastLineOpen ? 0 : 1);
    }

    // The line ends read so far.
    std::uint64_t lineEnds() const { return line_ - 1; }

  private:
    enum class State { LineStart, AfterF, OtherLine, Face, FaceComment };

    // Skips to the start of the next line, ending a face whose comment it
    // was; a line that goes on in the next goes on being passed over.
    const char* toNextLine(const char* p, const char* end)
    {
        const char* lineEnd = tiles::findByte(p, end, '\n');
        if (lineEnd == end) {
            for (p = end - std::min<std::ptrdiff_t>(end - p, 2); p < end; ++p)
                before_ = static_cast<std::uint16_t>(before_ << 8 | static_cast<unsigned char>(*p));
            return end;
        }
        for (const char* q = lineEnd - std::min<std::ptrdiff_t>(lineEnd - p, 2); q < lineEnd; ++q)
            before_ = static_cast<std::uint16_t>(before_ << 8 | static_cast<unsigned char>(*q));
        ++line_;
        const bool goesOn = (before_ & 0xff) == '\\' || before_ == ('\\' << 8 | '\r');
        before_ = 0;
        if (!goesOn) {
            if (state_ == State::FaceComment)
                finishFace();
            state_ = State::LineStart;
        }
        return lineEnd + 1;
    }

    // Reads face bytes up to the end of the face statement or of the run.
    const char* faceBytes(const char* p, const char* end)
    {
        while (p < end) {
            if (keeping_ != Keeping::no) {
                p = keepByte(p);
                continue;
            }
            const char c = *p;
            if (c == '\n') {
                ++line_;
                ++p;
                if (!std::exchange(continued_, false)) {
                    finishFace();
                    state_ = State::LineStart;
                    return p;
                }
            } else if (c == '#') {
                state_ = State::FaceComment;
                return p + 1;
            } else if (isBlank(c)) {
                ++p;
            } else {
                p = corner(p, end);
            }
        }
        return p;
    }

    // Where the corner from `p` ends, if this run tells: a blank, `#`, or a
    // backslash right before a line end; `end` when the run does not tell.
    static const char* cornerEnd(const char* p, const char* end)
    {
        for (; p < end; ++p) {
            if (isBlank(*p) || *p == '#')
                return p;
            if (*p == '\\') {
                const char* next = p + 1 < end && p[1] == '\r' ? p + 2 : p + 1;
                if (next == end)
                    return end;
                if (*next == '\n')
                    return p;
            }
        }
        return end;
    }

    // A corner whose end is in this run is read where it stands; one that
    // runs to the run's end is kept byte by byte till a later run ends it.
    const char* corner(const char* p, const char* end)
    {
        const char* const stop = cornerEnd(p, end);
        if (stop == end) {
            keeping_ = Keeping::word;
            return p;
        }
        if (stop > p)
            readWritten(p, stop, static_cast<std::size_t>(stop - p) > kCornerRoom);
        if (*stop == '\\') { // the line goes on: the CR and LF after it are read as ever
            continued_ = true;
            return stop + 1;
        }
        return stop;
    }

    // One byte of a corner kept across runs; answers where reading goes on.
    const char* keepByte(const char* p)
    {
        const char c = *p;
        switch (keeping_) {
        case Keeping::word:
            if (isBlank(c) || c == '#') {
                endKept();
                return p; // read as ever
            }
            if (c == '\\')
                keeping_ = Keeping::backslash;
            else
                keepChar(c);
            return p + 1;
        case Keeping::backslash:
            if (c == '\r') {
                keeping_ = Keeping::backslashCr;
                return p + 1;
            }
            if (c == '\n') {
                endKept();
                continued_ = true;
                return p;
            }
            keepChar('\\'); // a backslash within the corner
            keeping_ = Keeping::word;
            return p;
        case Keeping::backslashCr:
            if (c == '\n') {
                endKept();
                continued_ = true;
                return p;
            }
            keepChar('\\'); // the corner ends at the CR, a backslash in it
            endKept();
            return p;
        case Keeping::no:
            break;
        }
        return p;
    }

    void keepChar(char c)
    {
        if (kept_ < kCornerRoom)
            keptCorner_[kept_] = c;
        ++kept_;
    }

    // The kept corner is whole.
    void endKept()
    {
        if (kept_ > 0)
            readWritten(keptCorner_, keptCorner_ + std::min(kept_, kCornerRoom),
                        kept_ > kCornerRoom);
        kept_ = 0;
        keeping_ = Keeping::no;
    }

    // One corner as written from `begin` up to `stop`; `cut` when only its
    // first bytes are there, which no corner of the grammar needs.
    void readWritten(const char* begin, const char* stop, bool cut)
    {
        Corner read;
        if (!cut && readCorner(begin, begin, stop, read) == stop)
            faces_.corner(read, line_);
        else
            faces_.badCorner(
                std::string_view(begin, std::min<std::size_t>(
                                            static_cast<std::size_t>(stop - begin), kCornerRoom)),
                line_);
    }

    void beginFace()
    {
        state_ = State::Face;
        continued_ = false;
        faces_.beginFace(line_);
    }

    void finishFace()
    {
        // A corner up to the end of the text, and a backslash there: the
        // end of a line, which goes on in none.
        if (keeping_ != Keeping::no)
            endKept();
        faces_.finishFace();
    }

    Faces& faces_;
    State state_ = State::LineStart;
    std::uint64_t line_ = 1;   // the line being read
    bool continued_ = false;   // a "\" ended the face's text on this line
    std::uint16_t before_ = 0; // the last two bytes of a line passed over, so far

    // The corner a run ended in, kept till a later one ends it.
    enum class Keeping { no, word, backslash, backslashCr };
    Keeping keeping_ = Keeping::no;
    char keptCorner_[kCornerRoom];
    std::size_t kept_ = 0; // may pass kCornerRoom: only the first bytes are kept
};

} // namespace quarnel::obj
