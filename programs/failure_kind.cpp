/*
 * Gives each kind of failure its fixed word for the manifest. Wrappers compare these words, so
 * changing one breaks them, while an enumerator can be renamed without their noticing.
 */
#include "programs/failure_kind.h"

namespace quarnel::programs {

const char* failureKindWord(FailureKind kind)
{
    // No default, so that a compiler's check of enum switches can point out a new kind without a
    // word.
    switch (kind) {
    case FailureKind::badCommandLine:
        return "bad_command_line";
    case FailureKind::namingRefused:
        return "naming_refused";
    case FailureKind::meshMissing:
        return "mesh_missing";
    case FailureKind::meshUnreadable:
        return "mesh_unreadable";
    case FailureKind::meshInvalid:
        return "mesh_invalid";
    case FailureKind::meshChanged:
        return "mesh_changed";
    case FailureKind::noTiles:
        return "no_tiles";
    case FailureKind::crossingFaces:
        return "crossing_faces";
    case FailureKind::wrappingFaces:
        return "wrapping_faces";
    case FailureKind::nameTaken:
        return "name_taken";
    case FailureKind::noSpace:
        return "no_space";
    case FailureKind::permissionDenied:
        return "permission_denied";
    case FailureKind::readOnly:
        return "read_only";
    case FailureKind::outputFailed:
        return "output_failed";
    case FailureKind::interrupted:
        return "interrupted";
    case FailureKind::outputLost:
        return "output_lost";
    }
    // Reached only by a value that is none of the enumerators.
    return "output_failed";
}

} // namespace quarnel::programs
