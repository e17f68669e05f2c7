// unpack_bench: quarnel-unpack's time and peak memory on a generated UDIM
// mesh, beside copying the mesh once.
//
//   unpack_bench [--folder DIR] [--mb 200] [--tiles 10] [--runs 5] [--layout materials|files]
//                [--threads N] [--keep]
//
// Generates two meshes of about the size asked (objects of vertices, texture
// coordinates, normals and triangles; about 150 bytes a face, so 200 MB hold
// 1.4 M faces): in the first each object's coordinates lie in a tile of its
// own; in the second a fifth of the objects are spread over two tiles, their
// coordinates used by faces of both (so that elements do not keep their
// indices). Then it times, interleaved and with the file system flushed
// before each run, each in a process of its own (this program again, with
// --measure):
//   unpack  quarnel-unpack's work (all but reading its command line) on each
//           mesh, timed inside its process;
//   copy    the first mesh copied once as the platform copies: a `cp` process
//           on POSIX (timed from its start to its end), CopyFile on Windows.
// Run it under `taskset -c 0,1` for two cores: the default threads follow.
// --keep leaves the meshes in DIR/quarnel-unpack-bench, for a profiler.
// quarnel-unpack reads the mesh with N threads (default: as it does when not
// told, one a processor up to 8). Prints the medians of the time on the clock, the median of each
// round's ratio unpack / copy, and the median peak resident memory of the unpack's process (whole,
// and above its start). Put DIR on tmpfs (/dev/shm) to time the work, not the disk.
#include "bench/bench_platform.h"
#include "bench/measured_run.h"
#include "bench/median.h"
#include "programs/processors.h"
#include "unpack/unpack_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using quarnel::bench::Measure;

// Writes the mesh: `tiles` objects, five tiles a row, together about `mb` MB.
// Where `shared`, every fifth object's coordinates lie in its tile and the
// next one's in turn, each used by faces of both. Answers its face count.
std::size_t generateMesh(const fs::path& path, double mb, int tiles, bool shared)
{
    constexpr double kBytesPerFace = 146;
    const auto faces = static_cast<std::size_t>(mb * 1e6 / kBytesPerFace / tiles);
    std::mt19937 draw(1);
    std::uniform_real_distribution<double> position(-50, 50), inTile(0.01, 0.99), normal(-1, 1);
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    std::fprintf(out, "mtllib mesh.mtl\n");
    std::size_t base = 0;
    for (int tile = 0; tile < tiles; ++tile) {
        std::fprintf(out, "o part%d\nusemtl mat%d\n", tile, tile % 3);
        for (std::size_t i = 0; i < faces; ++i)
            std::fprintf(out, "v %.6f %.6f %.6f\n", position(draw), position(draw), position(draw));
        const bool spread = shared && tile % 5 == 4;
        for (std::size_t i = 0; i < faces; ++i)
            std::fprintf(out, "vt %.6f %.6f\n", tile % 5 + inTile(draw),
                         tile / 5 + (spread && i % 2) + inTile(draw));
        for (std::size_t i = 0; i < faces; ++i)
            std::fprintf(out, "vn %.4f %.4f %.4f\n", normal(draw), normal(draw), normal(draw));
        for (std::size_t i = 0; i < faces; ++i) {
            const std::size_t a = base + i + 1, b = base + (i + 1) % faces + 1,
                              c = base + (i + 2) % faces + 1;
            std::fprintf(out, "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n", a, a, a, b, b, b, c, c, c);
        }
        base += faces;
    }
    std::fclose(out);
    std::ofstream(path.parent_path() / "mesh.mtl") << "newmtl mat0\nmap_Kd mat0.<UDIM>.png\n"
                                                   << "newmtl mat1\nKd 1 0 0\nnewmtl mat2\n";
    // The maps the MTL names, so that no run warns of a missing one.
    for (int udim = 1001; udim <= 1030; ++udim)
        std::ofstream(path.parent_path() / ("mat0." + std::to_string(udim) + ".png"));
    return faces * static_cast<std::size_t>(tiles);
}

// The child's side: one run of `method` on the mesh in `folder`.
int measure(const std::string& method, const fs::path& folder, const std::string& layout,
            unsigned threads)
{
    const std::string mesh = (folder / (method == "shared" ? "shared.obj" : "mesh.obj")).string();
    return quarnel::bench::measureHere(folder, [&] {
        if (method == "copy")
            return quarnel::bench::copyAsThePlatformDoes(mesh, (folder / "copy.obj").string());
        quarnel::unpack::UnpackOptions options;
        options.mesh = mesh;
        options.out = (folder / "out").string();
        options.layout =
            quarnel::unpack::layoutNamed(layout).value_or(quarnel::unpack::Layout::materials);
        options.quiet = true;
        options.threads = threads;
        return quarnel::unpack::runUnpack(options) == quarnel::unpack::kWritten;
    });
}

Measure timedRun(const std::string& program, const std::string& method, const fs::path& folder,
                 const std::string& layout, unsigned threads)
{
    fs::remove_all(folder / "out");
    fs::remove(folder / "copy.obj");
    return quarnel::bench::measureIn(
        program, {"--measure", method, folder.string(), layout, std::to_string(threads)}, folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3], argv[4], static_cast<unsigned>(std::atoi(argv[5])));
    fs::path folder = fs::temp_directory_path() / "quarnel-unpack-bench";
    double mb = 200;
    int tiles = 10, runs = 5;
    unsigned threads = 0;
    std::string layout = "materials";
    bool keep = false;
    for (int i = 1; i < argc; i += 2) {
        if (std::string(argv[i]) == "--keep") {
            keep = true;
            --i;
            continue;
        }
        if (i + 1 == argc)
            break;
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--folder")
            folder = fs::path(value) / "quarnel-unpack-bench";
        else if (option == "--mb")
            mb = std::atof(value.c_str());
        else if (option == "--tiles")
            tiles = std::atoi(value.c_str());
        else if (option == "--runs")
            runs = std::atoi(value.c_str());
        else if (option == "--layout")
            layout = value;
        else if (option == "--threads")
            threads = static_cast<unsigned>(std::atoi(value.c_str()));
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::size_t faces = generateMesh(folder / "mesh.obj", mb, tiles, false);
    generateMesh(folder / "shared.obj", mb, tiles, true);
    std::printf("mesh: %.1f MB, %zu faces, %d tiles; layout %s; %u threads; %d runs\n",
                fs::file_size(folder / "mesh.obj") / 1e6, faces, tiles, layout.c_str(),
                threads ? threads : quarnel::programs::defaultThreads(), runs);
    // Each mesh's unpack, and the copy, a run of each a round.
    struct Series {
        const char* method;
        const char* label;
        std::vector<double> seconds, ratio, peak, peakAboveStart;
    };
    Series series[] = {{"unpack", "unpack, no coordinate shared", {}, {}, {}, {}},
                       {"shared", "unpack, coordinates shared by two tiles", {}, {}, {}, {}}};
    std::vector<double> copy;
    for (int run = 0; run < runs; ++run) {
        Measure measured[2];
        for (int i = 0; i < 2; ++i)
            measured[i] = timedRun(argv[0], series[i].method, folder, layout, threads);
        const Measure c = timedRun(argv[0], "copy", folder, layout, threads);
        if (!measured[0].ok || !measured[1].ok || !c.ok) {
            std::fprintf(stderr, "unpack_bench: a run failed\n");
            return 1;
        }
        copy.push_back(c.seconds);
        for (int i = 0; i < 2; ++i) {
            series[i].seconds.push_back(measured[i].seconds);
            series[i].ratio.push_back(measured[i].seconds / c.seconds);
            series[i].peak.push_back(measured[i].peakMiB);
            series[i].peakAboveStart.push_back(measured[i].peakAboveStartMiB);
        }
    }
    using quarnel::bench::median;
    if (runs < 1) {
        std::printf("no runs\n");
    } else {
        std::printf("copy    %.3f s (%s)\n", median(copy), quarnel::bench::platformCopyName());
        for (Series& s : series)
            std::printf("%s: %.3f s, %.2fx a copy (median of the rounds' ratios), peak %.1f MiB "
                        "(%.1f MiB above the process's start)\n",
                        s.label, median(s.seconds), median(s.ratio), median(s.peak),
                        median(s.peakAboveStart));
    }
    if (!keep)
        fs::remove_all(folder);
    return 0;
}
