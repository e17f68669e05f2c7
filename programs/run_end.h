// How a run of quarnel-unpack or quarnel-pack ends, so that both tell alike:
// the warnings, then the manifest (--json) or, where all was written, the
// lines for a person, then why it failed. Each program's record has its
// warnings and its failure, and writeManifest and writeLines of its own.
#pragma once

#include "programs/exit_status.h"

#include <iostream>
#include <string>

namespace quarnel::programs {

struct RunTelling {
    const char* program; // "quarnel-pack", the messages' start
    bool json = false;
    bool quiet = false;
    bool seeHelp = false; // the command line itself was refused
};

// Tells what the run did and answers `status`.
template <typename Record> int tellRun(const RunTelling& telling, const Record& record, int status)
{
    for (const std::string& warning : record.warnings)
        std::cerr << telling.program << ": warning: " << warning << "\n";
    if (telling.json)
        writeManifest(std::cout, record);
    else if (!telling.quiet && status == kWritten)
        writeLines(std::cout, record);
    std::cout.flush();
    if (!record.failure.empty())
        std::cerr << telling.program << ": " << record.failure
                  << (telling.seeHelp ? " (see --help)" : "") << "\n";
    return status;
}

} // namespace quarnel::programs
