// Texts that every program's messages share, so that they say one thing one
// way.
#pragma once

#include "programs/failure_kind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::programs {

// "cannot read the mesh PATH: why", the why as far as the system tells it.
std::string meshFailure(const std::string& mesh);

// "the mesh PATH changed or could not be read again: nothing written", for
// a mesh that a later pass did not find as the first read it.
std::string meshChanged(const std::string& mesh);

// What became of a mesh that cannot be read: gone (no file at its path) or
// there but unreadable; none where it can be read now.
std::optional<FailureKind> meshFailureKind(const std::string& mesh);

// "line 12", "lines 12, 40, 41", "lines 12, 40, ...": the first lines of
// `count` that a message names.
std::string lineList(const std::vector<std::uint64_t>& lines, std::uint64_t count);

} // namespace quarnel::programs
