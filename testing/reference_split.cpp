/*
 * Splits a folder's output.obj into one OBJ file per occupied tile. A first pass over the mesh
 * marks the occupied tiles in a grid; the mesh is then read again from the start for each marked
 * tile. Lines other than texture coordinates are copied byte for byte, and coordinates of other
 * tiles become zeros. Progress and errors are appended to the caller's console text, and the first
 * failure ends the run, leaving the tiles already finished in place.
 */
#include "testing/reference_split.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace quarnel::reference {

namespace {

constexpr int kTilesPerAxis = 512;

// Reads one whole line, line end included, byte by byte (NUL bytes too).
// Answers false at the end of the file with nothing read; `failed` reports a
// read error.
bool readLine(std::FILE* file, std::string& line, bool& failed)
{
    line.clear();
    int c;
    while ((c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    // The stream's error flag stays set, so callers can test `failed` once after their loop, even
    // when the error cut a line short and that part was still returned.
    failed = std::ferror(file) != 0;
    return !line.empty();
}

bool isCoordinateLine(const std::string& line)
{
    return line.size() >= 2 && line[0] == 'v' && line[1] == 't';
}

// The tile of (u, v), or -1 outside the grid.
int tileOf(float u, float v)
{
    float fu = std::floor(u), fv = std::floor(v);
    // Written as a negation so that NaN, which fails each comparison, counts as outside. The test
    // also has to come before the casts, since converting a float too large for int is undefined.
    // Example: (1.25, 0.5) gives 1 * 512 + 0 = 512.
    if (!(fu >= 0 && fu < kTilesPerAxis && fv >= 0 && fv < kTilesPerAxis))
        return -1;
    return static_cast<int>(fu) * kTilesPerAxis + static_cast<int>(fv);
}

std::FILE* openMesh(const std::string& path)
{
    std::error_code error;
    // fopen can succeed on a directory on some systems, so anything but a regular file is turned
    // away first.
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    std::FILE* mesh = std::fopen(path.c_str(), "r");
    if (!mesh)
        return nullptr;
    // One byte is read ahead so that a file that opens but cannot be read is refused here. An
    // empty mesh is still accepted.
    int first = std::fgetc(mesh);
    if (first == EOF && std::ferror(mesh)) {
        std::fclose(mesh);
        return nullptr;
    }
    if (first != EOF)
        std::ungetc(first, mesh);
    return mesh;
}

// Whether a tile file may be replaced: nothing there, a link, or a regular
// file with write permission for someone.
bool replaceable(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The link itself is looked at, not its target, because the later rename replaces the link.
    // Write permission is checked here since a POSIX rename asks only for rights on the folder.
    fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::symlink)
        return true;
    const fs::perms anyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return status.type() == fs::file_type::regular &&
           (status.permissions() & anyWrite) != fs::perms::none;
}

std::string tileName(int u, int v, bool numbered)
{
    char name[64];
    // Tile (2, 1) is 1001 + 2 + 10 = 1013. From u = 10 on the number would repeat another tile's,
    // as (10, 0) and (0, 1) both give 1011, so those tiles get the u and v form.
    if (numbered && u <= 9)
        std::snprintf(name, sizeof name, "tile_%d.obj", 1001 + u + 10 * v);
    else
        std::snprintf(name, sizeof name, "tile_u%d_v%d.obj", u, v);
    return name;
}

} // namespace

// `folder` is joined to the file names as it stands, so it must end in a separator.
bool splitMeshByTile(const std::string& folder, bool numbered, std::string& console)
{
    const std::string meshPath = folder + "output.obj";
    std::vector<unsigned char> grid(kTilesPerAxis * kTilesPerAxis);
    std::string line;
    bool readFailed = false;

    std::FILE* mesh = openMesh(meshPath);
    if (!mesh) {
        console += "\nCannot open the file: " + meshPath;
        return false;
    }
    console += "Opening file:" + meshPath + "\n";
    // These live outside the loop because sscanf leaves a value alone when it cannot read it: a
    // malformed line keeps the coordinates of the line before.
    float u = 0, v = 0;
    while (readLine(mesh, line, readFailed)) {
        if (!isCoordinateLine(line))
            continue;
        std::sscanf(line.c_str(), "vt %f %f", &u, &v);
        int tile = tileOf(u, v);
        if (tile >= 0)
            grid[static_cast<std::size_t>(tile)] = 1;
    }
    std::fclose(mesh);
    if (readFailed) {
        console += "\nCannot open the file: " + meshPath;
        return false;
    }

    for (int tu = 0; tu < kTilesPerAxis; ++tu) {
        for (int tv = 0; tv < kTilesPerAxis; ++tv) {
            const int tile = tu * kTilesPerAxis + tv;
            if (!grid[static_cast<std::size_t>(tile)])
                continue;
            const std::string tilePath = folder + tileName(tu, tv, numbered);
            console += "writing: " + tilePath + "\n";
            // Reading the mesh anew for each tile keeps only one line in memory, at the price of
            // one full pass per tile.
            mesh = openMesh(meshPath);
            if (!mesh) {
                console += "\nCannot open the file: " + meshPath;
                return false;
            }
            // Written whole under a temporary name, then renamed over the tile.
            const std::string temporaryPath = tilePath + ".partial";
            std::FILE* out =
                replaceable(tilePath) ? std::fopen(temporaryPath.c_str(), "w+") : nullptr;
            if (!out) {
                console += "\nCannot open the file: " + tilePath;
                std::fclose(mesh);
                return false;
            }
            bool written = true;
            // Start from the same values as the marking pass, so that malformed lines fall into
            // the same tile in both.
            u = v = 0;
            while (written && readLine(mesh, line, readFailed)) {
                if (!isCoordinateLine(line)) {
                    written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
                    continue;
                }
                std::sscanf(line.c_str(), "vt %f %f", &u, &v);
                bool kept = tileOf(u, v) == tile;
                // A coordinate of another tile keeps its line, as zeros, because faces refer to vt
                // lines by their position. For tile (1, 0), "vt 1.25 0.5" becomes "vt 1.250000
                // 0.500000", and "vt 0.5 0.5" becomes "vt 0.000000 0.000000".
                written = std::fprintf(out, "vt %f %f\n", kept ? static_cast<double>(u) : 0.0,
                                       kept ? static_cast<double>(v) : 0.0) > 0;
            }
            // fclose comes first so that it runs even after a failed write. It flushes the last
            // bytes, so its own failure counts as a failed write.
            written = std::fclose(out) == 0 && written;
            std::fclose(mesh);
            std::error_code renameError;
            // Only a complete copy takes the tile's name; after a failed read or write the old
            // tile file is left as it was.
            if (!readFailed && written)
                std::filesystem::rename(temporaryPath, tilePath, renameError);
            else
                std::remove(temporaryPath.c_str());
            if (readFailed) {
                console += "\nCannot open the file: " + meshPath;
                return false;
            }
            if (!written) {
                console += "\nCannot write the file: " + tilePath;
                return false;
            }
            if (renameError) {
                std::remove(temporaryPath.c_str());
                console += "\nCannot open the file: " + tilePath;
                return false;
            }
        }
    }
    return true;
}

} // namespace quarnel::reference
