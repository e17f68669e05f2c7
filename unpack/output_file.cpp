#include "unpack/output_file.h"

#include "split/paths.h"
#include "tiles/text_mode.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace quarnel::unpack {

namespace {

// Temporaries are ".~unpack." and six letters or digits drawn at random.
constexpr std::string_view kPrefix = ".~unpack.";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kDraws = 6;
constexpr std::size_t kBufferSize = 256 << 10;

std::string drawTemporaryName()
{
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kDraws; ++i)
        name += kLetters[letter(draw)];
    return name;
}

} // namespace

bool isUnpackTemporary(std::string_view name)
{
    return name.size() == kPrefix.size() + kDraws && name.substr(0, kPrefix.size()) == kPrefix &&
           name.find_first_not_of(kLetters, kPrefix.size()) == std::string_view::npos;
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
            return true;
        }
        if (file_.failure() != tiles::CreateFailure::nameTaken) {
            failure_ = split::lastSystemError();
            return false;
        }
    }
    failure_ = "every temporary name drawn is taken";
    return false;
}

void OutputFile::write(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t piece = std::min(text.size(), kBufferSize / 2);
        if (used_ + 2 * piece > buffer_.size())
            flush();
        if (crLf_) {
            used_ += tiles::textToFile(text.data(), piece, buffer_.data() + used_, true);
        } else {
            std::memcpy(buffer_.data() + used_, text.data(), piece);
            used_ += piece;
        }
        text.remove_prefix(piece);
    }
}

void OutputFile::flush()
{
    if (used_ && std::fwrite(buffer_.data(), 1, used_, file_.stream()) != used_)
        failed_ = true;
    bytes_ += used_;
    used_ = 0;
}

bool OutputFile::finish()
{
    flush();
    std::vector<char>().swap(buffer_); // "= {}" would keep its room
    return file_.release() && !failed_;
}

bool OutputFile::putInPlace(tiles::HeldWait& wait)
{
    if (!tiles::mayReplace(path()))
        return false;
    return file_.replace(path(), temporaryPath(), bytes_, wait);
}

} // namespace quarnel::unpack
