#include "files/exclusive_open.h"

#include <share.h>

namespace quarnel {

std::FILE* createOrEmptyExclusively(const std::string& path)
{
    // fopen_s asks for no sharing too, but not every runtime enforces it;
    // _SH_DENYRW makes the system refuse the open while another handle holds
    // the file, and every other open while this one does.
    return _fsopen(path.c_str(), "w+", _SH_DENYRW);
}

} // namespace quarnel
