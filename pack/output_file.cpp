/*
 * Makes a texture output in two steps, so that its place is touched only once the bytes are ready.
 * make() puts a hard link or a copy under a temporary name in the output folder, and putInPlace()
 * then gives it its final name; it must follow a make() that returned true. A link is tracked by
 * temporary_ and linked_, a copy by the held file copy_. Both draw their names from the one shared
 * packTemporaries().
 */
#include "pack/output_file.h"

#include "programs/file_system.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quarnel::pack {

namespace fs = std::filesystem;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// Temporaries are ".~pack." and six letters or digits drawn at random.
programs::Temporaries& packTemporaries()
{
    static programs::Temporaries temporaries{".~pack."};
    return temporaries;
}

bool isPackTemporary(std::string_view name)
{
    return packTemporaries().isOne(name);
}

// Compares in pieces of 64 KiB. A short piece means the end or an error, so ferror decides; for
// equal files of exactly 65536 bytes the second round reads 0 from both and gives true. A file
// that cannot be opened gives false.
bool sameBytes(const std::string& a, const std::string& b)
{
    std::unique_ptr<std::FILE, CloseFile> x(tiles::openRegularFile(a));
    std::unique_ptr<std::FILE, CloseFile> y(tiles::openRegularFile(b));
    if (!x || !y)
        return false;
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        const std::size_t got = std::fread(p.data(), 1, p.size(), x.get());
        if (std::fread(q.data(), 1, q.size(), y.get()) != got ||
            !std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(got), q.begin()))
            return false;
        if (got < p.size())
            return !std::ferror(x.get()) && !std::ferror(y.get());
    }
}

TextureOutput::TextureOutput(std::string folder, std::string name, std::string source)
    : folder_(std::move(folder)), name_(std::move(name)), source_(std::move(source))
{
}

TextureOutput::~TextureOutput()
{
    if (!temporary_.empty()) {
        std::error_code error;
        fs::remove(paths::asPath(temporary_), error);
    }
}

bool TextureOutput::make(TextureWay way)
{
    bytes_ = static_cast<std::uint64_t>(std::max<std::int64_t>(paths::fileSize(source_), 0));
    if (way == TextureWay::link) {
        // A link of the image where the file system takes one; across file
        // systems, or where links are refused, a copy.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string temporary = packTemporaries().draw(folder_);
            std::error_code error;
            fs::create_hard_link(paths::asPath(source_), paths::asPath(temporary), error);
            if (!error) {
                temporary_ = temporary;
                linked_ = true;
                return true;
            }
            // Only a taken name is worth another draw; any other refusal goes to the copy.
            if (error != std::errc::file_exists)
                break;
        }
    }
    return copy();
}

bool TextureOutput::copy()
{
    std::unique_ptr<std::FILE, CloseFile> source(tiles::openRegularFile(source_));
    if (!source) {
        failure_ = "cannot read " + source_;
        return false;
    }
    std::string temporary;
    if (!packTemporaries().create(copy_, folder_, temporary, failure_))
        return false;
    std::vector<char> piece(1 << 16);
    // Counted anew from the bytes written, as the source may have changed since make() took its
    // size; putInPlace() passes this count on.
    bytes_ = 0;
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), source.get())) > 0;) {
        if (std::fwrite(piece.data(), 1, got, copy_.stream()) != got) {
            failure_ = paths::lastSystemError();
            return false;
        }
        bytes_ += got;
    }
    // fread gives 0 at the end and on an error alike, so without this a read cut off would pass
    // for a whole copy.
    if (std::ferror(source.get())) {
        failure_ = "cannot read " + source_;
        return false;
    }
    if (!copy_.release()) {
        failure_ = paths::lastSystemError();
        return false;
    }
    return true;
}

bool TextureOutput::putInPlace()
{
    if (!linked_) {
        tiles::HeldWait wait;
        return copy_.replace(path(), packTemporaries().draw(folder_), bytes_, wait);
    }
    std::error_code error;
    fs::rename(paths::asPath(temporary_), paths::asPath(path()), error);
    if (error)
        return false;
    temporary_.clear();
    return true;
}

} // namespace quarnel::pack
