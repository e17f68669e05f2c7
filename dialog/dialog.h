// The platform's open-file dialog. Each platform has one backend file
// implementing it, chosen by the build; the tests link a scripted one.
#pragma once

#include <string>
#include <vector>

namespace quarnel::dialog {

enum class Outcome {
    Failed,    // the dialog could not be shown or read
    Confirmed, // the user chose files
    Cancelled, // the user closed the dialog without choosing
};

struct Selection {
    Outcome outcome = Outcome::Failed;
    // The chosen paths as UTF-8 texts, in the order the dialog reports them;
    // none unless confirmed.
    std::vector<std::string> paths;
};

// Shows the dialog for choosing several files to open, with the file types
// given by `filterList` (see filter_list.h; an empty text sets none), and
// blocks until the user closes it.
Selection openForMultipleSelection(const std::string& filterList);

} // namespace quarnel::dialog
