// Text files read and written in binary mode, with the line-end translation
// of the C runtime's text mode done here. Doing it ourselves keeps 0x1A an
// ordinary byte (the runtime's text mode ends a file there) and lets the
// split translate each run of bytes once for all its tile files.
#pragma once

#include <cstddef>
#include <cstdio>

namespace quarnel::tiles {

// Whether text files on this platform end their lines with CR LF, so that
// text mode turns CR LF into LF when reading and LF into CR LF when writing
// (Windows), or passes bytes unchanged (POSIX). One file per platform.
bool textFilesEndLinesWithCrLf();

// Reads a file opened in binary mode as text mode reads it. With `crLf`: a
// CR LF becomes LF, also when a read ends between the two; any other CR
// stays, also one at the very end of the file. Without it, bytes pass as
// they are. 0x1A is data either way.
class TextModeReader {
  public:
    TextModeReader(std::FILE* file, bool crLf) : file_(file), crLf_(crLf) {}

    // Fills `out` with up to `size` bytes (`size` at least 2) and answers how
    // many; 0 only at the end of the file or after a read error.
    std::size_t read(char* out, std::size_t size);
    bool failed() const { return failed_; }

  private:
    std::FILE* file_;
    bool crLf_;
    bool heldCr_ = false; // a CR ended the last read; the next byte decides
    bool failed_ = false;
};

// Puts into `out` (room for 2 * `size` bytes) what `text` becomes in a file
// written in text mode and answers its size: with `crLf` each LF becomes
// CR LF, whatever comes before it; without, the bytes are copied as they are.
std::size_t toTextModeFile(const char* text, std::size_t size, char* out, bool crLf);

} // namespace quarnel::tiles
