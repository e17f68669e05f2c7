/*
 * Holds one Temporaries object, made on first use, and tests names against it.
 */
#include "unpack/output_file.h"

namespace quarnel::unpack {

programs::Temporaries& unpackTemporaries()
{
    static programs::Temporaries temporaries{".~unpack."};
    return temporaries;
}

bool isUnpackTemporary(std::string_view name)
{
    return unpackTemporaries().isOne(name);
}

} // namespace quarnel::unpack
