// A program's text output (quarnel-unpack's, quarnel-pack's): written under
// a temporary name beside its place through the tiles library's held files,
// in the platform's text mode, and put in place whole once every output is
// complete. Open, with its buffer, only from create() to finish(), so that
// the outputs of one pass are the only ones open.
#pragma once

#include "obj/short_copy.h"
#include "tiles/temporary_names.h"
#include "tiles/tile_files.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::programs {

// The temporaries one program writes its outputs under: its prefix (a
// constant's) and six letters or digits drawn at random.
class Temporaries {
  public:
    explicit Temporaries(std::string_view prefix) : prefix_(prefix), names_(prefix) {}
    // A name of `folder`'s, drawn at random.
    std::string draw(const std::string& folder) { return folder + names_.next(); }
    // Creates a held temporary in `folder`, drawing again for a name taken;
    // false, with the system's reason in `failure`, when it cannot.
    bool create(tiles::HeldFile& file, const std::string& folder, std::string& path,
                std::string& failure);
    // Whether `name` is one of these temporaries.
    bool isOne(std::string_view name) const;

  private:
    std::string_view prefix_;
    tiles::TemporaryNames names_;
};

class OutputFile {
  public:
    // Texts up to this long are copied without a call.
    static constexpr std::size_t kShortText = 64;

    // `folder` is a prefix ending with a separator, `name` the file's name in it.
    OutputFile(Temporaries& temporaries, std::string folder, std::string name);

    // Creates the temporary; false, with the system's reason in failure(),
    // when it cannot.
    bool create();
    const std::string& failure() const { return failure_; }
    void write(std::string_view text)
    {
        // Most writes are a line or a run of lines: a copy into the buffer.
        if (text.size() <= buffer_.size() - used_) {
            if (text.size() <= kShortText)
                obj::copyShort(buffer_.data() + used_, text.data(), text.size());
            else
                std::memcpy(buffer_.data() + used_, text.data(), text.size());
            used_ += text.size();
            return;
        }
        writeSlowly(text);
    }
    // Room for up to `size` bytes after what is buffered, for text written
    // straight into the buffer and then counted by wrote(); null when the
    // buffer is smaller than that.
    char* room(std::size_t size)
    {
        if (size > buffer_.size() - used_)
            flush();
        return size <= buffer_.size() ? buffer_.data() + used_ : nullptr;
    }
    void wrote(std::size_t size) { used_ += size; }
    // Writes `size` bytes at `offset` of the temporary, in the file's bytes
    // and past the buffer (threads may write parts of it at once); false
    // when not all were written.
    bool writeAt(std::uint64_t offset, const char* bytes, std::size_t size)
    {
        return file_.writeAt(offset, bytes, size);
    }
    // The temporary holds `size` bytes, written with writeAt alone.
    void wroteAtOffsets(std::uint64_t size) { bytes_ = size; }
    // Not all of what was written with writeAt is there: finish() fails.
    void failWrites() { failed_ = true; }
    // Writes what is buffered and closes the temporary, keeping it; false
    // when anything could not be written.
    bool finish();
    // Puts the complete file in its place; false when it keeps what it had.
    // Held files are waited for while `wait` has time left.
    bool putInPlace(tiles::HeldWait& wait);

    const std::string& name() const { return name_; }
    std::string path() const { return folder_ + name_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    void writeSlowly(std::string_view text);
    void flush();
    void writeToFile(const char* text, std::size_t size);

    Temporaries& temporaries_;
    std::string folder_;
    std::string name_;
    tiles::HeldFile file_;
    std::vector<char> buffer_;     // the text as written to this
    std::vector<char> translated_; // and in text mode, where lines end in CR LF
    std::size_t used_ = 0;
    std::uint64_t bytes_ = 0;
    std::string failure_;
    bool failed_ = false;
    bool crLf_ = false;
};

} // namespace quarnel::programs
