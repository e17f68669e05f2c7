// One pass over the mesh: the bytes that pass unchanged and the
// texture-coordinate lines, read through one fixed buffer whatever the
// length of the file or of its lines.
#pragma once

#include "tiles/coordinates.h"

#include <cstdio>
#include <cstring>
#include <span>

namespace quarnel::tiles {

// A texture-coordinate line is any whole line whose first two bytes are "v"
// and "t". Reads `mesh` to its end and hands `sink`, in file order:
//   sink.copy(bytes, size)   bytes of other lines, unchanged, line ends included
//                            (runs of whole lines together where they fit);
//   sink.coordinate(pair)    each texture-coordinate line, as the pass reads it;
//                            its line end and any text after its numbers are dropped.
// The pair starts at (0, 0) for every pass. Answers false on a read error.
// `buffer` must hold at least 2 bytes; a line longer than it is still one line.
template <typename Sink> bool forEachLine(std::FILE* mesh, std::span<char> buffer, Sink& sink);

namespace detail {

// The buffer and the bytes in it not yet handed on.
class MeshReader {
  public:
    MeshReader(std::FILE* mesh, std::span<char> buffer)
        : mesh_(mesh), start_(buffer.data()), limit_(buffer.data() + buffer.size()), p(start_),
          end(start_)
    {
    }

    // Moves the bytes not yet handled to the front and reads more after them.
    // Answers false when nothing more came (end of file or read error).
    bool fill()
    {
        std::size_t kept = static_cast<std::size_t>(end - p);
        std::memmove(start_, p, kept);
        p = start_;
        end = start_ + kept;
        std::size_t got = std::fread(end, 1, static_cast<std::size_t>(limit_ - end), mesh_);
        end += got;
        if (got == 0) {
            finished = true;
            failed = std::ferror(mesh_) != 0;
        }
        return got != 0;
    }

    bool full() const { return p == start_ && end == limit_; }

    // The rest of a texture-coordinate line that does not fit into the buffer,
    // read byte by byte across refills; it ends at the line end or at a NUL.
    class LongLine {
      public:
        explicit LongLine(MeshReader& reader) : reader_(reader) {}
        int peek()
        {
            if (reader_.p == reader_.end && !reader_.fill())
                return -1;
            char c = *reader_.p;
            return c == '\n' || c == '\0' ? -1 : static_cast<unsigned char>(c);
        }
        void next() { ++reader_.p; }

      private:
        MeshReader& reader_;
    };

    // Skips to just past the next line end (or to the end of the file).
    void skipLine()
    {
        for (;;) {
            if (auto* lineEnd = static_cast<char*>(std::memchr(p, '\n', end - p))) {
                p = lineEnd + 1;
                return;
            }
            p = end;
            if (!fill())
                return;
        }
    }

  private:
    std::FILE* mesh_;
    char* start_;
    char* limit_;

  public:
    char* p;   // first byte not yet handed on
    char* end; // end of the bytes read
    bool finished = false;
    bool failed = false;
};

} // namespace detail

template <typename Sink> bool forEachLine(std::FILE* mesh, std::span<char> buffer, Sink& sink)
{
    detail::MeshReader in(mesh, buffer);
    Pair pair;
    bool insideLine = false; // within a line that passes unchanged
    for (;;) {
        // Gather the run of unchanged bytes up to the next texture-coordinate
        // line or the end of what has been read.
        char* run = in.p;
        for (;;) {
            if (insideLine) {
                auto* lineEnd = static_cast<char*>(std::memchr(in.p, '\n', in.end - in.p));
                if (!lineEnd) {
                    in.p = in.end;
                    break;
                }
                in.p = lineEnd + 1;
                insideLine = false;
            }
            if (in.p == in.end)
                break;
            if (in.p[0] != 'v') {
                insideLine = true;
                continue;
            }
            if (in.end - in.p < 2)
                break; // "v" alone so far: the next read tells
            if (in.p[1] != 't') {
                insideLine = true;
                continue;
            }
            break; // a texture-coordinate line starts here
        }
        if (in.p > run)
            sink.copy(run, static_cast<std::size_t>(in.p - run));

        if (!insideLine && in.end - in.p >= 2) {
            char* numbers = in.p + 2;
            auto* lineEnd = static_cast<char*>(std::memchr(numbers, '\n', in.end - numbers));
            if (lineEnd || in.finished) {
                char* textEnd = lineEnd ? lineEnd : in.end;
                scanCoordinateText(
                    std::string_view(numbers, static_cast<std::size_t>(textEnd - numbers)), pair);
                sink.coordinate(pair);
                in.p = lineEnd ? lineEnd + 1 : in.end;
                continue;
            }
            if (in.full()) {
                // Longer than the buffer: read it in a stream and drop the rest.
                in.p = numbers;
                detail::MeshReader::LongLine rest(in);
                scanCoordinates(rest, pair);
                in.skipLine();
                if (in.failed)
                    return false;
                sink.coordinate(pair);
                continue;
            }
        }
        if (in.finished) {
            // A last "v" without a line end is an ordinary last line.
            if (in.p < in.end)
                sink.copy(in.p, static_cast<std::size_t>(in.end - in.p));
            return !in.failed;
        }
        if (!in.fill() && in.failed)
            return false;
    }
}

} // namespace quarnel::tiles
