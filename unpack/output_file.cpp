#include "unpack/output_file.h"

#include "programs/file_system.h"
#include "tiles/temporary_names.h"
#include "tiles/text_mode.h"

#include <algorithm>
#include <cstring>

namespace quarnel::unpack {

namespace {

// Temporaries are ".~unpack." and six letters or digits drawn at random.
constexpr std::string_view kPrefix = ".~unpack.";
constexpr std::size_t kBufferSize = 256 << 10;

std::string drawTemporaryName()
{
    static tiles::TemporaryNames names{kPrefix};
    return names.next();
}

} // namespace

bool isUnpackTemporary(std::string_view name)
{
    return name.size() == kPrefix.size() + tiles::kTemporaryDraws &&
           name.substr(0, kPrefix.size()) == kPrefix &&
           name.find_first_not_of(tiles::kTemporaryLetters, kPrefix.size()) ==
               std::string_view::npos;
}

OutputFile::OutputFile(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), crLf_(tiles::textFilesEndLinesWithCrLf())
{
}

std::string OutputFile::temporaryPath()
{
    return folder_ + drawTemporaryName();
}

bool OutputFile::create()
{
    // A name drawn twice, or taken by another unpack's temporary: draw again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (file_.create(temporaryPath())) {
            buffer_.resize(kBufferSize);
            if (crLf_)
                translated_.resize(2 * kBufferSize);
            return true;
        }
        if (file_.failure() != tiles::CreateFailure::nameTaken) {
            failure_ = paths::lastSystemError();
            return false;
        }
    }
    failure_ = "every temporary name drawn is taken";
    return false;
}

// Text too long for the room left: what is buffered goes first, then the
// text is buffered, or written as it stands when it would fill most of the
// buffer (a run of lines copied as they are needs no copy of its own).
void OutputFile::writeSlowly(std::string_view text)
{
    flush();
    if (text.size() < buffer_.size() / 2) {
        write(text);
        return;
    }
    writeToFile(text.data(), text.size());
}

void OutputFile::flush()
{
    writeToFile(buffer_.data(), used_);
    used_ = 0;
}

// Text goes to the file in text mode a buffer's worth at a time.
void OutputFile::writeToFile(const char* text, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece = crLf_ ? std::min(size, translated_.size() / 2) : size;
        const char* bytes = text;
        std::size_t count = piece;
        if (crLf_) {
            count = tiles::textToFile(text, piece, translated_.data(), true);
            bytes = translated_.data();
        }
        if (std::fwrite(bytes, 1, count, file_.stream()) != count)
            failed_ = true;
        bytes_ += count;
        text += piece;
        size -= piece;
    }
}

bool OutputFile::finish()
{
    flush();
    std::vector<char>().swap(buffer_); // "= {}" would keep its room
    std::vector<char>().swap(translated_);
    return file_.release() && !failed_;
}

bool OutputFile::putInPlace(tiles::HeldWait& wait)
{
    if (!tiles::mayReplace(path()))
        return false;
    return file_.replace(path(), temporaryPath(), bytes_, wait);
}

} // namespace quarnel::unpack
