// The programs' texts in JSON: the manifests of quarnel-tiles, quarnel-split
// and quarnel-unpack are always UTF-8, while a path or a text of the mesh is
// whatever bytes it holds.
#pragma once

#include "programs/failure_kind.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::programs {

// The version of every program's manifest, so one reader serves them all:
// raised when a field changes meaning or goes away.
inline constexpr int kManifestSchema = 1;

// A text of the program (a path, a name, a reason) as a JSON string, quotes
// included: in UTF-8 (on Windows from the file functions' code page), and
// where its bytes are not UTF-8 (a Latin-1 name on Linux), each byte outside
// a character written as \udcXX (U+DC80 to U+DCFF), which Python's json and
// os.fsencode (or bytes with "surrogateescape") turn back into that byte.
std::string jsonString(const std::string& text);

// Texts of the program as a JSON array of strings.
std::string jsonStrings(const std::vector<std::string>& texts);

// A manifest's `failure`: null when `reason` is empty (nothing failed), else
// its kind and reason, on one line.
std::string jsonFailure(const std::string& reason, FailureKind kind);

// The start of a program's manifest: "{", the schema, the mesh and the
// folder of the outputs (`out`), each on a line of its own ending in a
// comma; the program's own fields follow.
void writeManifestStart(std::ostream& out, const std::string& mesh, const std::string& folder);

// A name inside the mesh or an MTL (a material's) as a JSON string, quotes
// included: the file's bytes, not a path, so UTF-8 where they are (as most
// exporters write names) on every platform, and each other byte as \udcXX,
// as jsonString writes it.
std::string jsonNameString(std::string_view text);

// A text read from the mesh (a tile's name, an index, a warning) as a JSON
// string, quotes included: a byte outside every UTF-8 character becomes
// U+FFFD.
std::string jsonMeshString(std::string_view text);

} // namespace quarnel::programs
