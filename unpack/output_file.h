// quarnel-unpack's outputs: the programs' text outputs (put in place whole
// once every output is complete), under temporaries named ".~unpack." and
// six letters or digits.
#pragma once

#include "programs/output_file.h"

#include <string_view>

namespace quarnel::unpack {

using programs::OutputFile;

// The temporaries an unpack writes its outputs under.
programs::Temporaries& unpackTemporaries();

// Whether `name` is one of the temporaries an unpack writes.
bool isUnpackTemporary(std::string_view name);

} // namespace quarnel::unpack
