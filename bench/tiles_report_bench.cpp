// tiles_report_bench: how long quarnel-tiles' survey of a mesh takes, and how
// much memory it needs, beside the split itself on the same mesh.
//
//   tiles_report_bench [--folder DIR] [--size MB] [--runs N]
//
// Generates a mesh of about MB megabytes in DIR (default /dev/shm, 200 MB):
// four objects, each a grid of quads in its own tile with vertices, texture
// coordinates, normals and "f v/vt/vn" faces. Then runs, interleaved, each in
// a child process of its own and timed inside it:
//   first pass  the split's reader handing each texture coordinate to its
//               tile rule, as the split's first pass does;
//   survey      the report's survey (faces, edges, bytes, warnings);
//   split       the whole split, writing the tile files.
// Prints medians, the survey's ratio to the first pass and to the split, and
// peak resident memory above the child's start, per million coordinates.
// Linux only.
#include "bench/bench_platform.h"
#include "bench/median.h"
#include "report/mesh_survey.h"
#include "tiles/mesh_reader.h"
#include "tiles/tile_split.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quarnel::bench::median;

namespace fs = std::filesystem;

constexpr int kObjects = 4;

// Answers the number of texture coordinates written.
long generateMesh(const std::string& path, int megabytes)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const double bytesPerPoint = 150.0;
    const int side = static_cast<int>(std::sqrt(megabytes * 1e6 / bytesPerPoint / kObjects));
    std::fprintf(out, "# tiles_report_bench: %d grids of %d x %d points\n", kObjects, side, side);
    long base = 1;
    for (int object = 0; object < kObjects; ++object) {
        const int tileU = object % 2, tileV = object / 2;
        std::fprintf(out, "o grid%d\nusemtl m%d\n", object, object);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                std::fprintf(out, "v %.6f %.6f %.6f\n", object * 1.5 + i * 0.001, j * 0.001,
                             0.05 * std::sin(i * 0.05 + j * 0.07));
        // The grid spans its tile from edge to edge: its first row and column
        // lie on the tile's edges.
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                std::fprintf(out, "vt %.6f %.6f\n", tileU + i * 0.999 / (side - 1),
                             tileV + j * 0.999 / (side - 1));
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                std::fprintf(out, "vn %.4f %.4f %.4f\n", 0.01 * std::cos(i * 0.1), 0.0, 1.0);
        for (int i = 0; i + 1 < side; ++i)
            for (int j = 0; j + 1 < side; ++j) {
                long a = base + i * side + j, b = a + side;
                std::fprintf(out, "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld\n", a, a, a, b,
                             b, b, b + 1, b + 1, b + 1, a + 1, a + 1, a + 1);
            }
        base += static_cast<long>(side) * side;
    }
    std::fclose(out);
    return base - 1;
}

struct Run {
    double seconds;
    double peakMiB; // above the child's start
};

// Runs `work` in a child process, timed inside it.
Run inChild(const std::function<bool()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        std::exit(1);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        quarnel::bench::startMemoryMeasure();
        auto begin = std::chrono::steady_clock::now();
        bool ok = work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        Run run{ok ? seconds : -1.0, quarnel::bench::peakMiBAboveStart()};
        ssize_t written = write(channel[1], &run, sizeof run);
        _exit(written == sizeof run ? 0 : 1);
    }
    close(channel[1]);
    Run run{-1.0, 0.0};
    ssize_t got = read(channel[0], &run, sizeof run);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof run || run.seconds < 0) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return run;
}

// The split's first pass: each coordinate's tile marked, nothing else.
struct FirstPass {
    std::vector<unsigned char> occupied = std::vector<unsigned char>(quarnel::tiles::kTileCount);
    void copy(const char*, std::size_t) {}
    void coordinate(const quarnel::tiles::Pair& pair)
    {
        int tile = quarnel::tiles::tileOf(pair);
        if (tile >= 0)
            occupied[static_cast<std::size_t>(tile)] = 1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string folder = "/dev/shm";
    int megabytes = 200;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--folder")
            folder = argv[i + 1];
        else if (option == "--size")
            megabytes = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr,
                         "usage: tiles_report_bench [--folder DIR] [--size MB] [--runs N]\n");
            return 1;
        }
    }
    const std::string work =
        folder + "/quarnel-tiles-report-bench-" + std::to_string(getpid()) + "/";
    fs::create_directories(work);
    const std::string mesh = work + quarnel::tiles::kMeshName;
    long coordinates = generateMesh(mesh, megabytes);
    const double meshMB = static_cast<double>(fs::file_size(mesh)) / 1e6;
    std::printf("mesh: %.1f MB, %ld texture coordinates, %d tiles, %d runs each\n", meshMB,
                coordinates, kObjects, runs);

    std::map<std::string, std::function<bool()>> programs{
        {"1 first pass",
         [&] {
             std::FILE* file = std::fopen(mesh.c_str(), "rb");
             std::vector<char> buffer(1 << 20);
             FirstPass pass;
             bool ok =
                 file && quarnel::tiles::readRunsAndCoordinates(file, std::span(buffer), pass);
             if (file)
                 std::fclose(file);
             return ok;
         }},
        {"2 survey",
         [&] {
             quarnel::report::MeshSurvey survey;
             std::string error;
             return quarnel::report::surveyMesh(mesh, survey, error) &&
                    survey.coordinates.count == static_cast<std::uint64_t>(coordinates);
         }},
        {"3 split",
         [&] {
             std::ostringstream console;
             return quarnel::tiles::splitMeshByTile(work, true, console);
         }},
    };
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, double> peakMiB;
    for (int run = 0; run < runs; ++run) {
        for (const auto& [name, program] : programs) {
            Run result = inChild(program);
            seconds[name].push_back(result.seconds);
            peakMiB[name] = std::max(peakMiB[name], result.peakMiB);
        }
    }

    const double perMillion = static_cast<double>(coordinates) / 1e6;
    std::printf("%-14s %10s %10s %14s %18s\n", "", "median s", "MB/s", "peak MiB",
                "MiB per million vt");
    for (const auto& [name, values] : seconds) {
        double peak = peakMiB[name];
        std::printf("%-14s %10.3f %10.0f %14.1f %18.2f\n", name.c_str() + 2, median(values),
                    meshMB / median(values), peak, peak / perMillion);
    }
    std::printf("survey / first pass: %.2f   survey / split: %.2f\n",
                median(seconds["2 survey"]) / median(seconds["1 first pass"]),
                median(seconds["2 survey"]) / median(seconds["3 split"]));
    fs::remove_all(work);
    return 0;
}
