// The faces of a mesh as OBJ writes them, read from the runs of bytes the
// split's reader hands on: "f v/vt", "f v/vt/vn", "f v//vn", any number of
// corners, "\" line continuations and comments. Runs may end anywhere, so
// the reader keeps its place across calls and reads byte by byte only within
// face statements. It counts lines, and hands each face to `Faces`:
//   faces.beginFace(line)        a face statement starts on `line`;
//   faces.corner(index, line)    one corner: its texture-coordinate index as
//                                written (the first kIndexRoom bytes), empty
//                                when the corner has none;
//   faces.finishFace()           the face statement ended.
#pragma once

#include "tiles/find_byte.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace quarnel::report {

template <typename Faces> class FaceReader {
  public:
    // The bytes of an index kept: enough to show one and to tell where a
    // longer one must be cut (a longer one is no index anyway).
    static constexpr std::size_t kIndexRoom = 36;

    explicit FaceReader(Faces& faces) : faces_(faces) {}

    // Bytes of lines that are not texture-coordinate lines, line ends included.
    void read(const char* p, const char* end)
    {
        while (p < end) {
            switch (state_) {
            case State::LineStart:
                if (*p == ' ' || *p == '\t') {
                    ++p;
                } else if (*p == 'f') {
                    state_ = State::AfterF;
                    ++p;
                } else {
                    state_ = State::OtherLine;
                }
                break;
            case State::AfterF:
                if (*p == ' ' || *p == '\t') {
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
        if (state_ == State::Face)
            finishFace();
        state_ = State::LineStart;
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

    // Skips to the start of the next line, ending a face whose comment it was.
    const char* toNextLine(const char* p, const char* end)
    {
        const char* lineEnd = tiles::findByte(p, end, '\n');
        if (lineEnd == end)
            return end;
        if (state_ == State::FaceComment)
            finishFace();
        ++line_;
        state_ = State::LineStart;
        return lineEnd + 1;
    }

    // Reads face bytes up to the end of the face statement or of the run.
    const char* faceBytes(const char* p, const char* end)
    {
        while (p < end) {
            switch (*p) {
            case '\n':
                endCorner();
                ++line_;
                ++p;
                if (!std::exchange(continued_, false)) {
                    finishFace();
                    state_ = State::LineStart;
                    return p;
                }
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\v':
            case '\f':
                endCorner();
                ++p;
                break;
            case '\\':
                // A line continuation when only blanks follow it on its line.
                endCorner();
                continued_ = true;
                ++p;
                break;
            case '#':
                endCorner();
                state_ = State::FaceComment;
                return p + 1;
            case '/':
                startCorner();
                ++field_;
                ++p;
                break;
            default:
                p = cornerText(p, end);
            }
        }
        return p;
    }

    // Bytes that end a run of corner text.
    static bool endsCornerText(char c)
    {
        return c == '/' || c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\\' ||
               c == '#' || c == '\v' || c == '\f';
    }

    // A run of a corner "v", "v/vt", "v/vt/vn" or "v//vn" up to the next
    // slash or blank: only the texture-coordinate index (the second field) is kept.
    const char* cornerText(const char* p, const char* end)
    {
        startCorner();
        continued_ = false;
        const char* run = p;
        while (p < end && !endsCornerText(*p))
            ++p;
        if (field_ == 1) {
            std::size_t size = std::min(kIndexRoom - indexSize_, static_cast<std::size_t>(p - run));
            std::memcpy(index_ + indexSize_, run, size);
            indexSize_ += size;
        }
        return p;
    }

    void startCorner()
    {
        if (!inCorner_) {
            inCorner_ = true;
            field_ = 0;
            indexSize_ = 0;
        }
    }

    void endCorner()
    {
        if (!std::exchange(inCorner_, false))
            return;
        faces_.corner(std::string_view(index_, field_ < 1 ? 0 : indexSize_), line_);
    }

    void beginFace()
    {
        state_ = State::Face;
        continued_ = false;
        faces_.beginFace(line_);
    }

    void finishFace()
    {
        endCorner();
        faces_.finishFace();
    }

    Faces& faces_;
    State state_ = State::LineStart;
    std::uint64_t line_ = 1; // the line being read
    bool continued_ = false; // a "\" ended the face's text on this line

    // The corner being read.
    bool inCorner_ = false;
    int field_ = 0;
    char index_[kIndexRoom];
    std::size_t indexSize_ = 0;
};

} // namespace quarnel::report
