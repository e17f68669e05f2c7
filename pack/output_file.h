// quarnel-pack's outputs: each written under a temporary name beside its
// place through the tiles library's held files, and put in place whole
// once every output is complete. A texture of a tile is a hard link of the
// material's own file where it can be, else a copy.
#pragma once

#include "programs/output_file.h"
#include "tiles/tile_files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::pack {

// A text output (the mesh, the MTL), written in the platform's text mode.
using programs::OutputFile;

// The temporaries quarnel-pack writes its outputs under.
programs::Temporaries& packTemporaries();

// How a texture of a tile gets its bytes.
enum class TextureWay { link, copy };

// A texture file of a tile, made under a temporary name and put in place.
class TextureOutput {
  public:
    TextureOutput(std::string folder, std::string name, std::string source);
    ~TextureOutput();
    TextureOutput(const TextureOutput&) = delete;
    TextureOutput& operator=(const TextureOutput&) = delete;
    // Makes the temporary, a link of the source where `way` is link and the
    // file systems let it be (else a copy); false, with the reason in
    // failure(), when it cannot.
    bool make(TextureWay way);
    const std::string& failure() const { return failure_; }
    // What it was made as: "link" or "copy".
    const char* madeAs() const { return linked_ ? "link" : "copy"; }
    // Puts it in place; false when it cannot (the name taken meanwhile).
    bool putInPlace();
    std::string path() const { return folder_ + name_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    bool copy();

    std::string folder_;
    std::string name_;
    std::string source_;
    std::string temporary_; // a link's
    tiles::HeldFile copy_;
    std::string failure_;
    std::uint64_t bytes_ = 0;
    bool linked_ = false;
};

// Whether `name` is one of the temporaries quarnel-pack writes.
bool isPackTemporary(std::string_view name);

// Whether the files at `a` and `b` hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b);

} // namespace quarnel::pack
