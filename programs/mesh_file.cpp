/*
 * Opens a mesh and takes its stamp from the open file rather than the path, so both describe the
 * same file.
 */
#include "programs/mesh_file.h"

#include "programs/messages.h"

#include <algorithm>

namespace quarnel::programs {

std::optional<MeshFailure> openMesh(const std::string& path, FilePointer& file,
                                    tiles::FileStamp& stamp, std::uint64_t& bytes)
{
    file.reset(tiles::openRegularFile(path));
    // The reason is looked up after the failed open; if the mesh has become readable by then, the
    // kind falls back to unreadable.
    if (!file)
        return MeshFailure{meshFailure(path),
                           meshFailureKind(path).value_or(FailureKind::meshUnreadable)};
    stamp = tiles::openFileStamp(file.get());
    bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(stamp.size, 0));
    return std::nullopt;
}

} // namespace quarnel::programs
