// quarnel-unpack's work once its command line is read: the unpack, what it
// tells and its exit status. A library of its own, so that the benchmark
// times it in-process.
#pragma once

#include <functional>
#include <string>

namespace quarnel::unpack {

enum Status {
    kWritten = 0,
    kMeshUnreadable = 1,
    kBadCommandLine = 2,
    kOutputFailed = 3,
    kCrossingFaces = 4,
};

struct UnpackOptions {
    std::string mesh;
    std::string out;
    std::string layout = "materials";
    std::string material = "<MATERIAL>_<UDIM>";
    std::string names = "<NAME>_<UDIM>.obj";
    std::string crossing = "keep";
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

// Writes "quarnel-unpack: " and `message` to standard error; answers `status`.
int fail(int status, const std::string& message);

extern const char kHelp[];

} // namespace quarnel::unpack
