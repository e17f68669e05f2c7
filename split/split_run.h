// quarnel-split's work once its command line is read: the split, its
// output and its exit status. A library of its own, so that the benchmark
// times it in-process beside processUvTiles' split.
#pragma once

#include "programs/exit_status.h"

#include <string>

namespace quarnel::split {

using programs::kWritten;

struct SplitOptions {
    std::string mesh;
    std::string out;
    std::string names = "numbered";
    bool json = false;
    bool quiet = false;
    bool clean = false;        // remove the files named for tiles this mesh does not occupy
    bool dryRun = false;       // find the tiles and check the names, write nothing
    bool progressJson = false; // progress as JSON lines on standard error, for a program
    bool strict = false;       // a mesh that occupies no tile is a failure
    std::string ifChanged;     // a previous manifest: skip the split when its tiles are current
};

// Splits as the options say, tells what it did (progress on a terminal,
// the lines or the manifest on standard output, errors on standard error)
// and answers the exit status.
int runSplit(const SplitOptions& options);

// Tells why the command line is refused: the error on standard error and,
// with --json, a manifest that says it. Answers kBadCommandLine.
int refuseCommandLine(const SplitOptions& options, const std::string& message);

} // namespace quarnel::split
