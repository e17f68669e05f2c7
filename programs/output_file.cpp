#include "programs/output_file.h"

#include "programs/file_system.h"
#include "tiles/text_mode.h"

#include <algorithm>
#include <cstring>

namespace quarnel::programs {

namespace {

constexpr std::size_t kBufferSize = 256 << 10;

} // namespace

bool Temporaries::create(tiles::HeldFile& file, const std::string& folder, std::string& path,
                         std::string& failure)
{
    // A name drawn twice, or taken by another run's temporary: draw again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = draw(folder);
        if (file.create(path))
            return true;
        if (file.failure() != tiles::CreateFailure::nameTaken) {
            failure = paths::lastSystemError();
            return false;
        }
    }
    failure = "every temporary name drawn is taken";
    return false;
}

bool Temporaries::isOne(std::string_view name) const
{
    return name.size() == prefix_.size() + tiles::kTemporaryDraws &&
           name.substr(0, prefix_.size()) == prefix_ &&
           name.find_first_not_of(tiles::kTemporaryLetters, prefix_.size()) ==
               std::string_view::npos;
}

OutputFile::OutputFile(Temporaries& temporaries, std::string folder, std::string name)
    : temporaries_(temporaries), folder_(std::move(folder)), name_(std::move(name)),
      crLf_(tiles::textFilesEndLinesWithCrLf())
{
}

bool OutputFile::create()
{
    std::string path;
    if (!temporaries_.create(file_, folder_, path, failure_))
        return false;
    buffer_.resize(kBufferSize);
    if (crLf_)
        translated_.resize(2 * kBufferSize);
    return true;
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
    return file_.replace(path(), temporaries_.draw(folder_), bytes_, wait);
}

} // namespace quarnel::programs
