#include "unpack/mesh_scan.h"

#include "unpack/decimal_text.h"
#include "unpack/obj_lines.h"

#include <cmath>

namespace quarnel::unpack {

namespace {

// Tiles further out than this are no tile: a face so placed has coordinates
// that are not UDIM texture space.
constexpr double kTileLimit = 1 << 30;

// A number of a `vt` line as the tile of a face is found from: a missing
// one is 0.
double coordinateValue(std::string_view text)
{
    double value = 0.0;
    if (text.empty() || quickDecimalValue(text, value))
        return value;
    return decimalValue(text);
}

class Scanner {
  public:
    Scanner(bool perFile, MeshScan& scan) : perFile_(perFile), scan_(scan) {}

    // False, with scan.error, for a line that cannot be read.
    bool line(std::string_view line, std::uint64_t number);

  private:
    bool element(std::string_view keyword, Words& words, std::uint64_t number);
    std::uint32_t faceOutput(std::uint64_t number);
    std::uint32_t outputOf(int u, int v);
    std::uint32_t materialOf(std::string_view name);
    bool fail(std::uint64_t number, const std::string& why)
    {
        scan_.error = "line " + std::to_string(number) + ": " + why;
        return false;
    }

    bool perFile_;
    MeshScan& scan_;
    ChunkedArray<double> u_, v_; // each texture coordinate's numbers, as doubles
    std::size_t vertexCount_ = 0, normalCount_ = 0;
    std::uint32_t material_ = 0;
    std::map<std::pair<int, int>, std::uint32_t> outputs_;
    std::map<std::string, std::uint32_t, std::less<>> materialNumbers_{{kDefaultMaterial, 0}};
    std::vector<Corner> corners_;
    std::vector<std::size_t> faceCoordinates_;
    std::uint64_t* lastFaces_ = nullptr; // the count of the last face's output and material
    std::pair<std::uint32_t, std::uint32_t> lastKey_;
};

bool Scanner::line(std::string_view line, std::uint64_t number)
{
    Words words(line);
    const std::string_view keyword = readKeyword(words);
    if (keyword == "v") {
        ++vertexCount_;
        if (perFile_)
            scan_.vertices.append();
    } else if (keyword == "vt") {
        double u = 0.0, v = 0.0;
        if (!readCoordinateValuesQuickly(line, words.position(), u, v)) {
            const CoordinateText text = readCoordinateText(words);
            u = coordinateValue(text.u);
            v = coordinateValue(text.v);
        }
        u_.push_back(u);
        v_.push_back(v);
        scan_.coordinates.append();
    } else if (keyword == "vn") {
        ++normalCount_;
        if (perFile_)
            scan_.normals.append();
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        return element(keyword, words, number);
    } else if (keyword == "usemtl") {
        material_ = materialOf(trimmed(line.substr(words.position())));
    } else if (keyword == "mtllib") {
        scan_.hasMaterialFiles = true;
        for (std::string_view name = words.next(); !name.empty() && name[0] != '#';
             name = words.next())
            scan_.materialFiles.emplace_back(name);
    }
    return true;
}

bool Scanner::element(std::string_view keyword, Words& words, std::uint64_t number)
{
    if (!readCorners(words, corners_))
        return fail(number, "an element's corner is not v, v/vt, v//vn or v/vt/vn");
    faceCoordinates_.clear();
    for (Corner& corner : corners_) {
        scan_.relativeIndices =
            scan_.relativeIndices || corner.v < 0 || corner.vt < 0 || corner.vn < 0;
        std::size_t index = 0;
        if (!resolveIndex(corner.v, vertexCount_, index))
            return fail(number, "vertex " + std::to_string(corner.v) + " is not defined before it");
        corner.v = static_cast<std::int64_t>(index);
        if (corner.vt) {
            if (!resolveIndex(corner.vt, u_.size(), index))
                return fail(number, "texture coordinate " + std::to_string(corner.vt) +
                                        " is not defined before it");
            faceCoordinates_.push_back(index);
        }
        if (corner.vn && !resolveIndex(corner.vn, normalCount_, index))
            return fail(number,
                        "normal " + std::to_string(corner.vn) + " is not defined before it");
        corner.vn = corner.vn ? static_cast<std::int64_t>(index) : -1;
    }
    const bool textured = keyword == "f" && !faceCoordinates_.empty();
    const std::uint32_t output = textured ? faceOutput(number) : 0;
    if (keyword == "f")
        scan_.faceOutputs.push_back(output);
    const std::pair<std::uint32_t, std::uint32_t> key{output, material_};
    if (!lastFaces_ || lastKey_ != key) {
        lastFaces_ = &scan_.faces[key];
        lastKey_ = key;
    }
    ++*lastFaces_;
    for (std::size_t coordinate : faceCoordinates_)
        scan_.coordinates.add(coordinate, output);
    if (perFile_)
        for (const Corner& corner : corners_) {
            scan_.vertices.add(static_cast<std::size_t>(corner.v), output);
            if (corner.vn >= 0)
                scan_.normals.add(static_cast<std::size_t>(corner.vn), output);
        }
    return true;
}

// The tile holding the mean of the face's coordinates, as an output; 0 when
// that mean is no number or far outside texture space. A corner the move
// leaves outside 0..1 makes the face one that crosses a tile border.
std::uint32_t Scanner::faceOutput(std::uint64_t number)
{
    double sumU = 0.0, sumV = 0.0;
    for (std::size_t coordinate : faceCoordinates_) {
        sumU += u_[coordinate];
        sumV += v_[coordinate];
    }
    const double count = static_cast<double>(faceCoordinates_.size());
    const double tileU = std::floor(sumU / count), tileV = std::floor(sumV / count);
    if (!(std::fabs(tileU) < kTileLimit && std::fabs(tileV) < kTileLimit)) {
        ++scan_.untiledFaces;
        return 0;
    }
    for (std::size_t coordinate : faceCoordinates_) {
        const double u = u_[coordinate] - tileU, v = v_[coordinate] - tileV;
        if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0) {
            if (scan_.crossingLines.size() < kCrossingLinesKept)
                scan_.crossingLines.push_back(number);
            ++scan_.crossingFaces;
            break;
        }
    }
    return outputOf(static_cast<int>(tileU), static_cast<int>(tileV));
}

std::uint32_t Scanner::outputOf(int u, int v)
{
    const auto [at, fresh] = outputs_.emplace(std::make_pair(u, v), scan_.tiles.size());
    if (fresh)
        scan_.tiles.push_back({u, v});
    return at->second;
}

std::uint32_t Scanner::materialOf(std::string_view name)
{
    if (name.empty())
        name = kDefaultMaterial;
    const auto found = materialNumbers_.find(name);
    if (found != materialNumbers_.end())
        return found->second;
    const auto number = static_cast<std::uint32_t>(scan_.materials.size());
    scan_.materials.emplace_back(name);
    materialNumbers_.emplace(std::string(name), number);
    return number;
}

} // namespace

bool scanMesh(std::FILE* mesh, bool perFile, MeshScan& scan, const PassProgress& progress)
{
    Scanner scanner(perFile, scan);
    LineReader reader(mesh);
    std::string_view line;
    for (std::uint64_t count = 1; reader.next(line); ++count) {
        if (!scanner.line(line, reader.lineNumber()))
            return false;
        if (progress && count % 65536 == 0)
            progress(reader.bytesRead());
    }
    if (reader.failed()) {
        scan.error = "a read error";
        return false;
    }
    scan.meshBytes = reader.bytesRead();
    return true;
}

} // namespace quarnel::unpack
