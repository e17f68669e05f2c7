// quarnel-pack's work once its command line is read: the pack, what it
// tells and its exit status. A library of its own, so that the benchmark
// times it in-process.
#pragma once

#include "programs/exit_status.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::pack {

using programs::kBadCommandLine;
using programs::kMeshUnreadable;
using programs::kOutputFailed;
using programs::kWritten;
// Faces that wrap with --wrapping fail: nothing written.
inline constexpr int kWrappingFaces = 4;

struct PackOptions {
    std::string mesh;
    std::string out;
    std::string material = "<NAME>";
    std::vector<std::string> tiles; // MATERIAL=UDIM, as given
    std::string start = "1001";
    std::string textures = "link";
    std::string wrapping = "leave";
    unsigned threads = 0; // 0: the machine's
    // The least part of the mesh a thread reads (0: the usual), for tests
    // that read a small mesh in parts.
    std::uint64_t leastPart = 0;
    bool json = false;
    bool quiet = false;
    // Called between the pass that reads the mesh and the one that writes,
    // for tests that change the mesh there.
    std::function<void()> betweenPasses;
};

// Packs as the options say, tells what it did (progress on a terminal,
// lines or the manifest on standard output, warnings and errors on standard
// error) and answers the exit status.
int runPack(const PackOptions& options);

// Refuses a bad command line for `message`, as runPack refuses a bad value
// (the manifest too with --json); answers kBadCommandLine.
int refuseCommandLine(const PackOptions& options, const std::string& message);

extern const char kHelp[];

} // namespace quarnel::pack
