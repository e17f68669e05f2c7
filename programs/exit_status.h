// The exit statuses every program gives, so that a pipeline reads one table:
// the same outcome is the same number in each.
#pragma once

namespace quarnel::programs {

enum ExitStatus {
    kWritten = 0,        // everything asked for was written (or, for a report, told)
    kMeshUnreadable = 1, // the mesh cannot be read
    kBadCommandLine = 2, // a bad command line, or a naming refused: nothing written
    kOutputFailed = 3,   // an output (a tile file) could not be written
    // 4 is each program's own refusal of the mesh as it is (quarnel-unpack's
    // faces across a tile border with --crossing fail).
    kStandardOutputFailed = 5, // every output was written, but not what standard output was to get
    kNoTiles = 6,              // --strict: the mesh occupies no tile, so there is nothing to write
};

} // namespace quarnel::programs
