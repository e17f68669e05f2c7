#include "files/exclusive_open.h"
#include "frame/windows_paths.h"

#include <windows.h>

namespace quarnel {

bool createOrEmptyExclusively(const std::string& text)
{
    // What the C runtime's "w+" opens, with no sharing: the system refuses the
    // open while another handle holds the file, and every other open while
    // this one does. No security attributes: the handle is not inheritable.
    HANDLE file = CreateFileW(windows::systemPath(text).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A device name ("nul", "con", "...\nul") opens the device and makes no file.
    const bool isFile = GetFileType(file) == FILE_TYPE_DISK;
    return CloseHandle(file) && isFile;
}

} // namespace quarnel
