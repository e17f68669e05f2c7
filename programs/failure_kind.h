// The kinds of failure every program's manifest names in `failure.kind`:
// stable words a wrapper branches on (the reason beside it is for people
// and may change from release to release).
#pragma once

namespace quarnel::programs {

enum class FailureKind {
    badCommandLine,   // an unknown option, a missing value
    namingRefused,    // names that two outputs would share, no file could have, or that would
                      // replace the mesh
    meshMissing,      // no file at the mesh's path
    meshUnreadable,   // there, but not readable: permission, a folder, a device, an I/O error
    meshInvalid,      // read, but not an OBJ the program can use (an element's index out of range)
    meshChanged,      // changed while the run read it
    noTiles,          // --strict: the mesh occupies no tile
    crossingFaces,    // quarnel-unpack --crossing fail: faces across a tile border
    wrappingFaces,    // quarnel-pack --wrapping fail: a material's faces outside 0..1
    nameTaken,        // an output's name is another file's, which is never replaced
    noSpace,          // an output cannot be written: the disk is full, or no inode is left
    permissionDenied, // an output cannot be written: the user may not
    readOnly,         // an output cannot be written: it, or its file system, is read-only
    outputFailed,     // an output cannot be written for another reason (a folder in its place)
    interrupted,      // stopped by a signal, Ctrl-C or the console closing
    outputLost,       // all was written, but standard output could not be
};

// The word of a kind, as the manifest gives it: "mesh_missing", "no_space".
const char* failureKindWord(FailureKind kind);

} // namespace quarnel::programs
