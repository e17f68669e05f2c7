// One pass over the mesh: the bytes that pass unchanged and the
// texture-coordinate lines, read through one fixed buffer whatever the
// length of the file or of its lines, and through the platform's text mode.
#pragma once

#include "tiles/find_byte.h"
#include "tiles/scanf_float.h"
#include "tiles/text_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace quarnel::tiles {

// Reads `mesh` (opened in binary mode) to its end as the platform's text mode
// reads it (see text_mode.h; `crLf` chooses another platform's), and hands
// `sink`, in file order:
//   sink.copy(bytes, size)   runs of unchanged bytes: the lines that are not
//                            texture-coordinate lines, line ends included
//                            (runs of whole lines together where they fit);
//   sink.coordinate(pair)    each texture-coordinate line, as the pass reads it;
//                            its line end and any text after its numbers are dropped.
// A sink that writes the pairs back may have sink.coordinate(pair, written)
// instead: `written` is the line without its line end when it stands in the
// mesh exactly as formatCoordinateLine writes the pair, line end included
// (see scanWrittenCoordinates), or so with a CR before its LF, else empty:
// the pair's line as written is then `written` and an LF, the line without
// its CR (which text mode reads away, where lines end with CR LF). A sink that also wants to know
// where the line stands in the file has sink.coordinate(pair, written,
// place) (a LinePlace); `place.size` is 0 for a line longer than the buffer,
// whose place is not kept.
// A sink that writes the runs back in text mode may take them as they stand
// in the file instead, by having sink.copyFileText(bytes, size, unchanged) in
// place of copy: it then gets them untranslated (never split between a CR and
// its LF), and `unchanged` tells that text mode writes the run back exactly
// as it stands (every LF has its CR, or the platform has no CR LF), which
// spares translating them in and out again.
// A sink that keeps pointers to the bytes it was handed, to write them out
// together, has sink.releaseHandedBytes(): called before the buffer is
// used again, those bytes are then done with.
// A sink with coordinate() alone gets the coordinates alone.
// A sink that checks what was read may also have sink.fileBytes(bytes, size):
// it gets every byte read from the file, in file order, as it stands there,
// once for each read, and a size of 0 when a read found the end of the file.
// A texture-coordinate line is any whole line whose first two bytes are "v"
// and "t". The pair starts at (0, 0) for every pass. Answers false on a read
// error. `buffer` must hold at least 2 bytes; a line longer than it is still
// one line.
template <typename Sink>
bool readRunsAndCoordinates(std::FILE* mesh, std::span<char> buffer, Sink& sink,
                            bool crLf = textFilesEndLinesWithCrLf());

// What a sink provides, one concept per method above. The reader chooses by
// them, so a misspelt method would silently mean another pass (no runs, or
// no written form): each sink states with static_assert what it provides.
template <typename Sink>
concept TakesCoordinates = requires(Sink& sink, const Pair& pair)
{
    sink.coordinate(pair);
};
template <typename Sink>
concept TakesWrittenCoordinates = requires(Sink& sink, const Pair& pair, std::string_view written)
{
    sink.coordinate(pair, written);
};
template <typename Sink>
concept TakesRuns = requires(Sink& sink, const char* bytes, std::size_t size)
{
    sink.copy(bytes, size);
};
template <typename Sink>
concept TakesFileText = requires(Sink& sink, const char* bytes, std::size_t size, bool unchanged)
{
    sink.copyFileText(bytes, size, unchanged);
};
template <typename Sink>
concept TakesFileBytes = requires(Sink& sink, const char* bytes, std::size_t size)
{
    sink.fileBytes(bytes, size);
};
// Where a line stands in the file: its first byte, and its size with its
// line end.
struct LinePlace {
    std::uint64_t at = 0;
    std::size_t size = 0;
};
template <typename Sink>
concept TakesPlacedCoordinates = requires(Sink& sink, const Pair& pair, std::string_view written,
                                          LinePlace place)
{
    sink.coordinate(pair, written, place);
};
// Told of a texture-coordinate line from which no number could be read
// (`vt banana 0.5`), before the line itself: its coordinates are the last
// line's, as scanf leaves them.
template <typename Sink>
concept TakesLinesWithoutNumbers = requires(Sink& sink)
{
    sink.noNumber();
};
template <typename Sink>
concept HoldsHandedBytes = requires(Sink& sink)
{
    sink.releaseHandedBytes();
};
// Every sink takes the coordinates, in one form or the other.
template <typename Sink>
concept MeshSink =
    TakesCoordinates<Sink> || TakesWrittenCoordinates<Sink> || TakesPlacedCoordinates<Sink>;

namespace detail {

// The buffer, the bytes in it not yet handed on, and the pass over them.
class MeshReader {
  public:
    MeshReader(TextModeReader& mesh, std::span<char> buffer)
        : mesh_(mesh), start_(buffer.data()), limit_(buffer.data() + buffer.size()), p_(start_),
          end_(start_)
    {
    }

    template <typename Sink> bool pass(Sink& sink);

    // `sink` gets every read's bytes (see TakesFileBytes): one call a read,
    // through a pointer, so that the reading stays the same for every sink.
    template <typename Sink> void showReadsTo(Sink& sink)
    {
        readsSeenBy_ = &sink;
        seeReads_ = [](void* seer, const char* bytes, std::size_t size) {
            static_cast<Sink*>(seer)->fileBytes(bytes, size);
        };
    }

  private:
    enum class Step { done, needMore, failed };
    template <typename Sink> Step coordinateLine(Sink& sink, Pair& pair);
    template <typename Sink> bool writtenLine(Sink& sink, Pair& pair);

    // Hands on the run [from, to): as it stands in the file where the sink
    // takes that, else as text mode reads it. A run never starts between a
    // CR and its LF (see fill).
    template <typename Sink> void handRun(Sink& sink, char* from, char* to)
    {
        const auto size = static_cast<std::size_t>(to - from);
        if constexpr (TakesFileText<Sink>)
            sink.copyFileText(from, size, writesBackUnchanged(from, size, mesh_.crLf()));
        else
            sink.copy(from, textFromFile(from, size, mesh_.crLf()));
    }

    // Hands on a texture-coordinate line, with its text when that is how
    // "vt %f %f" writes it back and the sink takes it, and where it stands:
    // from p_ to `end`, its line end included (none: not known).
    template <typename Sink>
    void handCoordinate(Sink& sink, const Pair& pair, std::string_view written,
                        const char* end = nullptr) const
    {
        if constexpr (TakesPlacedCoordinates<Sink>)
            sink.coordinate(pair, written,
                            {startAt_ + static_cast<std::uint64_t>(p_ - start_),
                             end ? static_cast<std::size_t>(end - p_) : 0});
        else if constexpr (TakesWrittenCoordinates<Sink>)
            sink.coordinate(pair, written);
        else
            sink.coordinate(pair);
    }

    // What the sink was handed is overwritten by the next fill.
    template <typename Sink> static void release(Sink& sink)
    {
        if constexpr (HoldsHandedBytes<Sink>)
            sink.releaseHandedBytes();
    }

    // Moves the bytes not yet handled to the front and reads more after them;
    // a read never ends between a CR and its LF (TextModeReader). Answers
    // false when nothing more came (end of file or read error).
    bool fill()
    {
        std::size_t kept = static_cast<std::size_t>(end_ - p_);
        startAt_ += static_cast<std::uint64_t>(p_ - start_);
        std::memmove(start_, p_, kept);
        p_ = start_;
        end_ = start_ + kept;
        std::size_t got = mesh_.read(end_, static_cast<std::size_t>(limit_ - end_));
        if (got == 0) {
            finished_ = true;
            failed_ = mesh_.failed();
        }
        if (seeReads_ && !failed_)
            seeReads_(readsSeenBy_, end_, got);
        end_ += got;
        return got != 0;
    }

    bool full() const { return p_ == start_ && end_ == limit_; }

    // The rest of a texture-coordinate line that does not fit into the buffer,
    // read byte by byte across refills; it ends at the line end or at a NUL.
    class LongLine {
      public:
        explicit LongLine(MeshReader& reader) : reader_(reader) {}
        int peek()
        {
            if (reader_.p_ == reader_.end_ && !reader_.fill())
                return -1;
            char c = *reader_.p_;
            return c == '\n' || c == '\0' ? -1 : static_cast<unsigned char>(c);
        }
        void next() { ++reader_.p_; }

      private:
        MeshReader& reader_;
    };

    // Skips to just past the next line end (or to the end of the file).
    void skipLine()
    {
        for (;;) {
            if (char* lineEnd = findByte(p_, end_, '\n'); lineEnd != end_) {
                p_ = lineEnd + 1;
                return;
            }
            p_ = end_;
            if (!fill())
                return;
        }
    }

    TextModeReader& mesh_;
    char* start_;
    char* limit_;
    char* p_;                   // first byte not yet handed on
    char* end_;                 // end of the bytes read
    std::uint64_t startAt_ = 0; // where in the file start_ stands
    void (*seeReads_)(void*, const char*, std::size_t) = nullptr;
    void* readsSeenBy_ = nullptr;
    bool finished_ = false;
    bool failed_ = false;
};

// The quick way for a texture-coordinate line at p_ in the written form: its
// line end lies where that form puts it, so it is not searched for. False,
// with nothing done, for any other line.
template <typename Sink> bool MeshReader::writtenLine(Sink& sink, Pair& pair)
{
    constexpr std::size_t kNumbers = kWrittenLineSize - 2; // after "vt"
    char* numbers = p_ + 2;
    if (end_ - numbers < static_cast<std::ptrdiff_t>(kNumbers + 2))
        return false;
    // Also where text mode keeps the CR: the line as written is then the
    // line without it.
    char* lineEnd = numbers + kNumbers + (numbers[kNumbers] == '\r' ? 1 : 0);
    if (*lineEnd != '\n' || !scanWrittenCoordinates(std::string_view(numbers, kNumbers), pair))
        return false;
    handCoordinate(sink, pair, std::string_view(p_, kWrittenLineSize), lineEnd + 1);
    p_ = lineEnd + 1;
    return true;
}

// Hands on the texture-coordinate line that starts at p_ and moves past it;
// needMore when its line end is not read yet.
template <typename Sink> MeshReader::Step MeshReader::coordinateLine(Sink& sink, Pair& pair)
{
    if (writtenLine(sink, pair))
        return Step::done;
    char* numbers = p_ + 2;
    char* lineEnd = findByte(numbers, end_, '\n');
    if (lineEnd != end_ || finished_) {
        // Text mode reads a CR LF as LF: the CR is not part of the text.
        char* textEnd = lineEnd;
        if (lineEnd != end_ && mesh_.crLf() && textEnd > numbers && textEnd[-1] == '\r')
            --textEnd;
        const std::string_view afterVt(numbers, static_cast<std::size_t>(textEnd - numbers));
        // A last line without its line end is written back with one, so it
        // is not as the writer writes it, though its numbers are.
        if (lineEnd != end_ && scanWrittenCoordinates(afterVt, pair)) {
            handCoordinate(sink, pair, std::string_view(p_, static_cast<std::size_t>(textEnd - p_)),
                           lineEnd + 1);
        } else {
            const int read = scanCoordinateText(afterVt, pair);
            if constexpr (TakesLinesWithoutNumbers<Sink>)
                if (read == 0)
                    sink.noNumber();
            handCoordinate(sink, pair, {}, lineEnd != end_ ? lineEnd + 1 : end_);
        }
        p_ = lineEnd != end_ ? lineEnd + 1 : end_;
        return Step::done;
    }
    if (!full())
        return Step::needMore;
    // Longer than the buffer: read it in a stream and drop the rest. A CR
    // before its line end stops the numbers as the line end does.
    release(sink);
    p_ = numbers;
    LongLine rest(*this);
    const int read = scanCoordinates(rest, pair);
    skipLine();
    if (failed_)
        return Step::failed;
    if constexpr (TakesLinesWithoutNumbers<Sink>)
        if (read == 0)
            sink.noNumber();
    handCoordinate(sink, pair, {});
    return Step::done;
}

// Rather than find every line end, look for the "t" of each "vt" and check
// that its "v" starts a line: most lines of a mesh hold no "t" at all, so
// the pass goes over them sixteen bytes at a time, and everything before a
// texture-coordinate line is one run.
template <typename Sink> bool MeshReader::pass(Sink& sink)
{
    constexpr bool kWantsRuns = TakesFileText<Sink> || TakesRuns<Sink>;
    Pair pair;
    bool atLineStart = true; // whether p_ starts a line
    for (;;) {
        // A coordinate line right after another (they mostly come together)
        // is taken without a search.
        char* found = atLineStart && end_ - p_ >= 2 && p_[0] == 'v' && p_[1] == 't' ? p_ : nullptr;
        for (char* t = p_ + 1; !found && end_ - p_ >= 2 && t < end_; ++t) {
            t = findByte(t, end_, 't');
            if (t == end_)
                break;
            if (t[-1] == 'v' && (t - 1 == p_ ? atLineStart : t[-2] == '\n')) {
                found = t - 1;
                break;
            }
        }
        // Without a "vt", a last "v" waits: the next read may bring its "t".
        char* runEnd = found;
        if (!found)
            runEnd = !finished_ && end_ > p_ && end_[-1] == 'v' ? end_ - 1 : end_;
        if (runEnd > p_) {
            if constexpr (kWantsRuns)
                handRun(sink, p_, runEnd);
            atLineStart = runEnd[-1] == '\n';
            p_ = runEnd;
        }
        if (found) {
            Step step = coordinateLine(sink, pair);
            if (step == Step::failed)
                return false;
            atLineStart = true;
            if (step == Step::done)
                continue;
        }
        if (finished_)
            return !failed_;
        release(sink);
        if (!fill() && failed_)
            return false;
    }
}

} // namespace detail

template <typename Sink>
bool readRunsAndCoordinates(std::FILE* mesh, std::span<char> buffer, Sink& sink, bool crLf)
{
    static_assert(MeshSink<Sink>,
                  "a mesh sink takes coordinate(pair), or with written, or with written and place");
    TextModeReader text(mesh, crLf);
    detail::MeshReader reader(text, buffer);
    if constexpr (TakesFileBytes<Sink>)
        reader.showReadsTo(sink);
    return reader.pass(sink);
}

} // namespace quarnel::tiles
