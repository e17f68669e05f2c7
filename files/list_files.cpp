#include "files/directory_entries.h"
#include "files/file_list.h"
#include "files/path_queries.h"
#include "files/system_path.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>

namespace {

namespace fs = boost::filesystem;

enum class EntryForm { fullPath, fileName };

// A file name is the entry's last element, in the host's texts; a full path
// joins it to the folder text as the host gave it, so every entry of one
// listing has the same folder part (not the path the iteration holds, whose
// separators change after the first entry).
std::string listEntryText(EntryForm form, const std::string& directoryText,
                          const fs::path& entryPath)
{
    std::string name = quarnel::hostName(entryPath);
    return form == EntryForm::fileName ? name : quarnel::hostPathIn(directoryText, name);
}

// Refills the file list with the regular files (or links to them) directly in
// `directoryText`. Answers their number, or -1 when the directory is missing
// or cannot be listed to the end; the caller then empties the list.
std::int32_t listDirectory(EntryForm form, const std::string& directoryText)
{
    quarnel::fileListClear();

    const fs::path directory = quarnel::systemPath(directoryText);
    if (quarnel::pathExistence(directory) != quarnel::Existence::exists)
        return -1;

    std::int32_t count = 0;
    const bool listed = quarnel::forEachEntry(directory, [&](const fs::directory_entry& entry) {
        // The kind follows links; a broken link reads as not found and is skipped.
        boost::system::error_code error;
        const fs::file_type kind = entry.status(error).type();
        if (kind == fs::status_error)
            return false;
        if (kind == fs::regular_file) {
            quarnel::fileListAppend(listEntryText(form, directoryText, entry.path()));
            ++count;
        }
        return true;
    });
    return listed ? count : -1;
}

} // namespace

extern "C" float listFiles(char* text, double value, char*)
{
    const EntryForm form =
        quarnel::readInteger(value) == 1 ? EntryForm::fileName : EntryForm::fullPath;
    const float count = quarnel::guarded(
        -1.0f, [&] { return static_cast<float>(listDirectory(form, quarnel::entryText(text))); });
    // A listing that failed, or ran out of memory half-way, leaves no half
    // listing behind.
    if (count < 0.0f)
        quarnel::fileListClear();
    return count;
}
