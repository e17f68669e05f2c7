// The mesh quarnel-unpack and quarnel-pack read: opened once for every pass,
// with its stamp as it was then, which the last pass compares with.
#pragma once

#include "programs/failure_kind.h"
#include "tiles/tile_files.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace quarnel::programs {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, CloseFile>;

// Why the mesh cannot be read, as a run tells it.
struct MeshFailure {
    std::string message; // meshFailure()'s
    FailureKind kind;    // missing or unreadable
};

// Opens the mesh at `path` as a regular file into `file`, with its stamp and
// its size in bytes (0 where the system tells none); why not where it cannot.
std::optional<MeshFailure> openMesh(const std::string& path, FilePointer& file,
                                    tiles::FileStamp& stamp, std::uint64_t& bytes);

} // namespace quarnel::programs
