// What tells whether a mesh is the one a manifest's tiles were split from:
// its size, the time it was last modified and the fingerprint of its bytes
// (which a rewrite that keeps the size and the time still changes).
#pragma once

#include "tiles/mesh_fingerprint.h"
#include "tiles/tile_files.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace quarnel::split {

struct MeshIdentity {
    std::uint64_t bytes = 0;
    std::string modified;    // UTC to the system's precision: "2027-01-03T11:47:15.123456789Z"
    std::string fingerprint; // 16 hexadecimal digits
    bool operator==(const MeshIdentity&) const = default;
};

// The identity of a mesh stamped so and read whole to that fingerprint.
MeshIdentity identityOf(const tiles::FileStamp& stamp, const tiles::MeshFingerprint& fingerprint);

// The identity of the open mesh `file`, read from its start to its end; none
// when it cannot be read or changes meanwhile.
std::optional<MeshIdentity> readIdentity(std::FILE* file);

// A time of a file stamp as UTC text with nine decimals of a second (one
// file a platform: the stamps count from different days in different units).
std::string stampTimeText(std::int64_t stampTime);

// A count of nanoseconds since 1970-01-01T00:00:00Z as that text.
std::string utcTimeText(std::int64_t nanoseconds);

} // namespace quarnel::split
