// pack_bench: quarnel-pack's time and peak memory on a generated mesh of
// textured materials, beside copying the mesh once.
//
//   pack_bench [--folder DIR] [--mb 200] [--materials 8] [--runs 5] [--threads N]
//
// Generates a mesh of about the size asked (objects of vertices, texture
// coordinates in 0..1, normals and triangles, each object a material of
// its own with a map; about 150 bytes a face, so 200 MB hold 1.4 M faces),
// then times, interleaved and with the file system flushed before each run,
// each in a process of its own (this program again, with --measure):
//   pack    quarnel-pack's work (all but reading its command line), timed
//           inside its process, the textures linked;
//   copy    the mesh copied once as the platform copies: a `cp` process on
//           POSIX, CopyFile on Windows.
// Prints the medians of the times, the median of each round's ratio
// pack / copy, and the median peak resident memory of the pack's process
// (whole, and above its start). Put DIR on tmpfs (/dev/shm) to time the
// work, not the disk.
#include "bench/bench_platform.h"
#include "bench/measured_run.h"
#include "bench/median.h"
#include "pack/pack_run.h"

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

// Writes the mesh, `materials` objects together about `mb` MB, and its MTL
// and images. Answers its face count.
std::size_t generateMesh(const fs::path& folder, double mb, int materials)
{
    constexpr double kBytesPerFace = 146;
    const auto faces = static_cast<std::size_t>(mb * 1e6 / kBytesPerFace / materials);
    std::mt19937 draw(1);
    std::uniform_real_distribution<double> position(-50, 50), inTile(0.01, 0.99), normal(-1, 1);
    std::FILE* out = std::fopen((folder / "mesh.obj").string().c_str(), "wb");
    std::fprintf(out, "mtllib mesh.mtl\n");
    std::ofstream mtl(folder / "mesh.mtl");
    std::size_t base = 0;
    for (int m = 0; m < materials; ++m) {
        std::fprintf(out, "o part%d\nusemtl mat%d\n", m, m);
        mtl << "newmtl mat" << m << "\nKd 0.8 0.8 0.8\nmap_Kd mat" << m << ".png\n";
        std::ofstream(folder / ("mat" + std::to_string(m) + ".png")) << "image " << m;
        for (std::size_t i = 0; i < faces; ++i)
            std::fprintf(out, "v %.6f %.6f %.6f\n", position(draw), position(draw), position(draw));
        for (std::size_t i = 0; i < faces; ++i)
            std::fprintf(out, "vt %.6f %.6f\n", inTile(draw), inTile(draw));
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
    return faces * static_cast<std::size_t>(materials);
}

int measure(const std::string& method, const fs::path& folder, unsigned threads)
{
    const std::string mesh = (folder / "mesh.obj").string();
    return quarnel::bench::measureHere(folder, [&] {
        if (method != "pack")
            return quarnel::bench::copyAsThePlatformDoes(mesh, (folder / "copy.obj").string());
        quarnel::pack::PackOptions options;
        options.mesh = mesh;
        options.out = (folder / "out").string();
        options.quiet = true;
        options.threads = threads;
        return quarnel::pack::runPack(options) == quarnel::pack::kWritten;
    });
}

Measure timedRun(const std::string& program, const std::string& method, const fs::path& folder,
                 unsigned threads)
{
    fs::remove_all(folder / "out");
    fs::remove(folder / "copy.obj");
    return quarnel::bench::measureIn(
        program, {"--measure", method, folder.string(), std::to_string(threads)}, folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    fs::path folder = fs::temp_directory_path() / "quarnel-pack-bench";
    double mb = 200;
    int materials = 8, runs = 5;
    unsigned threads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--folder")
            folder = fs::path(value) / "quarnel-pack-bench";
        else if (option == "--mb")
            mb = std::atof(value.c_str());
        else if (option == "--materials")
            materials = std::atoi(value.c_str());
        else if (option == "--runs")
            runs = std::atoi(value.c_str());
        else if (option == "--threads")
            threads = static_cast<unsigned>(std::atoi(value.c_str()));
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::size_t faces = generateMesh(folder, mb, materials);
    std::printf("mesh: %.1f MB, %zu faces, %d materials; %u threads (0: the default); %d runs\n",
                fs::file_size(folder / "mesh.obj") / 1e6, faces, materials, threads, runs);
    std::vector<double> pack, copy, ratio, peak, peakAboveStart;
    for (int run = 0; run < runs; ++run) {
        const Measure p = timedRun(argv[0], "pack", folder, threads);
        const Measure c = timedRun(argv[0], "copy", folder, threads);
        if (!p.ok || !c.ok) {
            std::fprintf(stderr, "pack_bench: a run failed\n");
            return 1;
        }
        pack.push_back(p.seconds);
        copy.push_back(c.seconds);
        ratio.push_back(p.seconds / c.seconds);
        peak.push_back(p.peakMiB);
        peakAboveStart.push_back(p.peakAboveStartMiB);
    }
    using quarnel::bench::median;
    std::printf("pack    %.3f s, peak %.1f MiB (%.1f MiB above the process's start)\n",
                median(pack), median(peak), median(peakAboveStart));
    std::printf("copy    %.3f s (%s)\n", median(copy), quarnel::bench::platformCopyName());
    std::printf("pack / copy: %.1fx (median of the rounds' ratios)\n", median(ratio));
    fs::remove_all(folder);
    return 0;
}
