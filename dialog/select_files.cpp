#include "dialog/dialog.h"
#include "files/file_list.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <cstdint>
#include <memory>

namespace {

using namespace quarnel;

// Refills the file list with what the user picks; answers how many paths it stored.
float fillFileListFromDialog(const char* filterText)
{
    // A missing buffer is read as an empty filter list rather than followed.
    std::string filterList = filterText ? filterText : "";
    fileListClear();

    dialog::PathSet* chosen = nullptr;
    if (dialog::openForMultipleSelection(filterList, chosen) != dialog::Outcome::Confirmed)
        return 0.0f;
    // Freed exactly once, also when copying a path runs out of memory.
    std::unique_ptr<dialog::PathSet, void (*)(dialog::PathSet*)> owned(chosen, dialog::freePaths);

    std::size_t count = dialog::pathCount(chosen);
    try {
        for (std::size_t i = 0; i < count; ++i)
            fileListAppend(dialog::pathAt(chosen, i));
    } catch (...) {
        // A partial list would disagree with the failure result.
        fileListClear();
        throw;
    }
    return static_cast<float>(static_cast<std::int32_t>(count));
}

} // namespace

extern "C" float selectFiles(char*, double, char* buffer)
{
    return quarnel::guarded(0.0f, [&] { return fillFileListFromDialog(buffer); });
}
