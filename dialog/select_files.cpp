#include "dialog/dialog.h"
#include "files/file_list.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <cstdint>
#include <utility>

namespace {

using namespace quarnel;

// Refills the file list with what the user picks; answers how many paths it stored.
float fillFileListFromDialog(const char* filterText)
{
    const std::string filterList = entryText(filterText);
    fileListClear();

    dialog::Selection chosen = dialog::openForMultipleSelection(filterList);
    if (chosen.outcome != dialog::Outcome::Confirmed)
        return 0.0f;
    try {
        for (std::string& path : chosen.paths)
            fileListAppend(std::move(path));
    } catch (...) {
        // A partial list would disagree with the failure result.
        fileListClear();
        throw;
    }
    return static_cast<float>(static_cast<std::int32_t>(chosen.paths.size()));
}

} // namespace

extern "C" float selectFiles(char*, double, char* buffer)
{
    return quarnel::guarded(0.0f, [&] { return fillFileListFromDialog(buffer); });
}
