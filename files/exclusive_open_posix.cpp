#include "files/exclusive_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {

bool createOrEmptyExclusively(const std::string& text)
{
    // What fopen(text, "w+") opens, but not inherited across exec.
    const int file = ::open(text.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    struct stat status {};
    const bool isFile = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    return ::close(file) == 0 && isFile;
}

} // namespace quarnel
