// quarnel-unpack's work once its command line is read: the unpack, what it
// tells and its exit status. A library of its own, so that the benchmark
// times it in-process.
#pragma once

#include "programs/exit_status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::unpack {

using programs::kBadCommandLine;
using programs::kMeshUnreadable;
using programs::kOutputFailed;
using programs::kWritten;
// Faces across a tile border with --crossing fail: nothing written.
inline constexpr int kCrossingFaces = 4;

// How the outputs are laid out: one mesh with a material a tile, or a file a tile.
enum class Layout { materials, files };
// What faces across a tile border do: kept (and reported), or fail the run.
enum class Crossing { keep, fail };

// The values as the command line and the manifest name them; none for
// another name.
std::optional<Layout> layoutNamed(std::string_view name);
std::optional<Crossing> crossingNamed(std::string_view name);
const char* nameOf(Layout layout);

struct UnpackOptions {
    std::string mesh;
    std::string out;
    Layout layout = Layout::materials;
    std::string material = "<MATERIAL>_<UDIM>";
    std::string names = "<NAME>_<UDIM>.obj";
    Crossing crossing = Crossing::keep;
    // Every material unpacked, also those whose maps are ordinary files.
    bool all = false;
    unsigned threads = 0; // for the first pass; 0: the machine's
    // The least part of the mesh a thread reads (0: the usual), for tests
    // that read a small mesh in parts.
    std::uint64_t leastPart = 0;
    bool json = false;
    bool quiet = false;
    // Called between the pass that reads the mesh and the one that writes,
    // for tests that change the mesh there.
    std::function<void()> betweenPasses;
};

// Unpacks as the options say, tells what it did (progress on a terminal,
// lines or the manifest on standard output, warnings and errors on standard
// error) and answers the exit status.
int runUnpack(const UnpackOptions& options);

// Refuses a bad command line for `message`: told as runUnpack tells a
// refusal (the manifest too with --json); answers kBadCommandLine.
int refuseCommandLine(const UnpackOptions& options, const std::string& message);

extern const char kHelp[];

} // namespace quarnel::unpack
