#include "unpack/mesh_scan.h"

#include "unpack/decimal_text.h"
#include "unpack/face_tile.h"
#include "unpack/obj_lines.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quarnel::unpack {

namespace {

// A number of a `vt` line as the tile of a face is found from: a missing
// one is 0.
double coordinateValue(std::string_view text)
{
    double value = 0.0;
    if (text.empty() || quickDecimalValue(text, value))
        return value;
    return decimalValue(text);
}

// The numbers of a `vt` line after its keyword, as the tile of a face is
// found from them.
void readCoordinateValues(std::string_view line, Words& words, double& u, double& v)
{
    if (readCoordinateValuesQuickly(line, words.position(), u, v))
        return;
    const CoordinateText text = readCoordinateText(words);
    u = coordinateValue(text.u);
    v = coordinateValue(text.v);
}

// A face whose tile the kept numbers could not tell: what it waits with for
// the doubles of its coordinates.
struct WaitingFace {
    std::uint64_t line = 0;
    std::uint32_t material = 0;
    std::size_t slot = 0; // in faceOutputs
    std::vector<std::size_t> coordinates, vertices, normals;
};

constexpr std::uint8_t kAbove = 1, kBelow = 2;

class Scanner {
  public:
    Scanner(bool perFile, MeshScan& scan) : perFile_(perFile), scan_(scan) {}

    // False, with scan.error, for a line that cannot be read. `offset` is
    // where it starts in the text.
    bool line(std::string_view line, std::uint64_t number, std::uint64_t offset);
    // Reads the mesh again for the doubles the waiting faces need, and
    // counts those faces; false, with scan.error, when it cannot.
    bool settleWaitingFaces(std::FILE* mesh);

  private:
    bool element(std::string_view keyword, Words& words, std::uint64_t number);
    void rewritten(std::uint64_t offset, std::string_view line, std::uint64_t faces);
    void noteElement(std::uint64_t offset, std::string_view line, std::uint64_t faces,
                     std::uint32_t output, bool waits);
    void wait(std::uint64_t number);
    std::uint32_t outputOf(const FaceTile& tile, std::uint64_t number);
    void count(std::uint32_t output, std::uint32_t material,
               const std::vector<std::size_t>& coordinates);
    std::uint32_t outputOf(int u, int v, std::uint64_t number);
    void renumberOutputs();
    void noteRoundings(std::string_view line, double u, double v);
    void noteRounding(std::string_view text, double value, int shift);
    bool crossesAsWritten(std::size_t coordinate, double u, double v, const FaceTile& tile) const;
    template <typename Number>
    FaceTile asWritten(FaceTile tile, const std::vector<std::size_t>& coordinates,
                       const std::vector<Number>& u, const std::vector<Number>& v) const;
    std::uint32_t materialOf(std::string_view name);
    bool fail(std::uint64_t number, const std::string& why)
    {
        scan_.error = "line " + std::to_string(number) + ": " + why;
        return false;
    }

    bool perFile_;
    MeshScan& scan_;
    ChunkedArray<float> u_, v_; // each texture coordinate's numbers, kept (keepNumber)
    // The few coordinates whose double is a whole number that their text is
    // not (1.00000000000000001): by coordinate, kAbove or kBelow for u,
    // shifted by 2 for v. A tile border is a whole number: these alone can
    // lie on one as doubles and outside it as written.
    std::unordered_map<std::size_t, std::uint8_t> rounded_;
    std::size_t vertexCount_ = 0, normalCount_ = 0;
    std::uint32_t material_ = 0;
    std::map<std::pair<int, int>, std::uint32_t> outputs_;
    std::pair<int, int> lastTile_{0, 0};
    std::uint32_t lastOutput_ = 0; // lastTile_'s, once a face has had a tile
    std::vector<std::uint64_t> firstLines_{0}; // each output's first face's
    std::map<std::string, std::uint32_t, std::less<>> materialNumbers_{{kDefaultMaterial, 0}};
    std::vector<Corner> corners_;
    std::vector<std::size_t> faceCoordinates_;
    std::vector<float> keptU_, keptV_; // the face's
    std::vector<WaitingFace> waiting_;
    bool settling_ = false;              // the waiting faces' crossing lines kept too, to be sorted
    std::uint64_t* lastFaces_ = nullptr; // the count of the last face's output and material
    std::pair<std::uint32_t, std::uint32_t> lastKey_;
    // The output and material of the last element, unless a g or o line or
    // a waiting face came since: an element like it needs no usemtl line.
    std::pair<std::uint32_t, std::uint32_t> lastElement_;
    bool lastElementKnown_ = false;
    bool waited_ = false; // whether the element just read waits
};

[[gnu::always_inline]] inline bool Scanner::line(std::string_view line, std::uint64_t number,
                                                 std::uint64_t offset)
{
    Words words(line);
    const std::string_view keyword = readKeyword(words);
    const std::uint64_t faces = scan_.faceOutputs.size();
    if (keyword == "v") {
        ++vertexCount_;
        if (perFile_)
            scan_.vertices.append();
    } else if (keyword == "vt") {
        rewritten(offset, line, faces);
        double u = 0.0, v = 0.0;
        readCoordinateValues(line, words, u, v);
        u_.push_back(keepNumber(u));
        v_.push_back(keepNumber(v));
        noteRoundings(line, u, v);
        scan_.coordinates.append();
    } else if (keyword == "vn") {
        ++normalCount_;
        if (perFile_)
            scan_.normals.append();
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        waited_ = false;
        if (!element(keyword, words, number))
            return false;
        const std::uint32_t output = keyword == "f" ? scan_.faceOutputs[faces] : 0;
        noteElement(offset, line, faces, output, waited_);
    } else if (keyword == "usemtl") {
        rewritten(offset, line, faces);
        material_ = materialOf(trimmed(line.substr(words.position())));
    } else if (keyword == "g" || keyword == "o") {
        rewritten(offset, line, faces);
        lastElementKnown_ = false;
    } else if (keyword == "mtllib") {
        rewritten(offset, line, faces);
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
    std::uint32_t output = 0;
    if (textured) {
        keptU_.clear();
        keptV_.clear();
        for (std::size_t coordinate : faceCoordinates_) {
            keptU_.push_back(u_[coordinate]);
            keptV_.push_back(v_[coordinate]);
        }
        const FaceTile tile =
            asWritten(faceTileFromKept(keptU_, keptV_), faceCoordinates_, keptU_, keptV_);
        if (tile.kind == FaceTile::unknown) {
            wait(number);
            return true;
        }
        output = outputOf(tile, number);
    }
    if (keyword == "f")
        scan_.faceOutputs.push_back(output);
    count(output, material_, faceCoordinates_);
    if (perFile_)
        for (const Corner& corner : corners_) {
            scan_.vertices.add(static_cast<std::size_t>(corner.v), output);
            if (corner.vn >= 0)
                scan_.normals.add(static_cast<std::size_t>(corner.vn), output);
        }
    return true;
}

// Notes a line the second pass of one mesh must read, from `offset`, after
// `faces` faces.
void Scanner::rewritten(std::uint64_t offset, std::string_view line, std::uint64_t faces)
{
    if (!scan_.rewrittenLinesKnown)
        return;
    std::vector<LineRange>& ranges = scan_.rewrittenLines;
    if (!ranges.empty() && ranges.back().end == offset) {
        ranges.back().end = offset + line.size();
        return;
    }
    if (ranges.size() == kMostLineRanges) {
        scan_.rewrittenLinesKnown = false;
        ranges.clear();
        ranges.shrink_to_fit();
        return;
    }
    ranges.push_back({offset, offset + line.size(), u_.size(), faces});
}

// An element needs reading again where a usemtl line may go before it: where
// its output or material is not the last element's, or not known yet.
void Scanner::noteElement(std::uint64_t offset, std::string_view line, std::uint64_t faces,
                          std::uint32_t output, bool waits)
{
    const std::pair<std::uint32_t, std::uint32_t> key{output, material_};
    if (waits || !lastElementKnown_ || key != lastElement_)
        rewritten(offset, line, faces);
    lastElement_ = key;
    lastElementKnown_ = !waits;
}

// Keeps the face till the doubles of its coordinates are read, its place
// among the outputs held for it.
void Scanner::wait(std::uint64_t number)
{
    WaitingFace face;
    face.line = number;
    face.material = material_;
    face.slot = scan_.faceOutputs.size();
    face.coordinates = faceCoordinates_;
    if (perFile_)
        for (const Corner& corner : corners_) {
            face.vertices.push_back(static_cast<std::size_t>(corner.v));
            if (corner.vn >= 0)
                face.normals.push_back(static_cast<std::size_t>(corner.vn));
        }
    scan_.faceOutputs.push_back(0);
    waiting_.push_back(std::move(face));
    waited_ = true;
}

// The output of a textured face of that tile; 0 when it has none. A face
// with a corner outside it crosses a tile border.
std::uint32_t Scanner::outputOf(const FaceTile& tile, std::uint64_t number)
{
    if (tile.kind == FaceTile::untiled) {
        if (scan_.untiledLines.size() < kCrossingLinesKept || settling_)
            scan_.untiledLines.push_back(number);
        ++scan_.untiledFaces;
        return 0;
    }
    if (tile.crossing) {
        if (scan_.crossingLines.size() < kCrossingLinesKept || settling_)
            scan_.crossingLines.push_back(number);
        ++scan_.crossingFaces;
    }
    return outputOf(tile.u, tile.v, number);
}

// Notes a coordinate's number whose double is a whole number when its text
// is not, and on which side of it the text lies.
void Scanner::noteRounding(std::string_view text, double value, int shift)
{
    if (text.empty() || value != std::floor(value) || !(std::fabs(value) < kTileLimit))
        return;
    if (const int sign = signMinusInteger(text, static_cast<std::int64_t>(value)))
        rounded_[u_.size() - 1] |= static_cast<std::uint8_t>((sign > 0 ? kAbove : kBelow) << shift);
}

// Notes the roundings of a `vt` line whose numbers, `u` and `v`, hold a
// whole number: only then can the double lie on a border its text is off.
void Scanner::noteRoundings(std::string_view line, double u, double v)
{
    auto whole = [](double x) {
        return std::fabs(x) < kTileLimit && static_cast<double>(static_cast<std::int64_t>(x)) == x;
    };
    if (!whole(u) && !whole(v))
        return;
    Words words(line);
    readKeyword(words);
    const CoordinateText text = readCoordinateText(words);
    noteRounding(text.u, u, 0);
    noteRounding(text.v, v, 2);
}

// Whether the coordinate, whose doubles are `u` and `v`, lies outside
// `tile` as written though its doubles lie on the tile's border.
bool Scanner::crossesAsWritten(std::size_t coordinate, double u, double v,
                               const FaceTile& tile) const
{
    const auto found = rounded_.find(coordinate);
    if (found == rounded_.end())
        return false;
    const std::uint8_t side = found->second;
    const double tileU = tile.u, tileV = tile.v;
    return (u == tileU && (side & kBelow)) || (u == tileU + 1 && (side & kAbove)) ||
           (v == tileV && (side & kBelow << 2)) || (v == tileV + 1 && (side & kAbove << 2));
}

// `tile` of a face, crossing too where one of its `coordinates` does so as
// written. `u` and `v` are their doubles, or kept numbers that are exactly
// the doubles wherever a coordinate lies on a border (a tile found from the
// kept numbers has such a corner only where those are exact).
template <typename Number>
FaceTile Scanner::asWritten(FaceTile tile, const std::vector<std::size_t>& coordinates,
                            const std::vector<Number>& u, const std::vector<Number>& v) const
{
    if (tile.kind != FaceTile::tiled || tile.crossing || rounded_.empty())
        return tile;
    for (std::size_t i = 0; i < coordinates.size() && !tile.crossing; ++i)
        tile.crossing = crossesAsWritten(coordinates[i], static_cast<double>(u[i]),
                                         static_cast<double>(v[i]), tile);
    return tile;
}

// Counts an element of `output` and `material` and the coordinates it uses.
void Scanner::count(std::uint32_t output, std::uint32_t material,
                    const std::vector<std::size_t>& coordinates)
{
    const std::pair<std::uint32_t, std::uint32_t> key{output, material};
    if (!lastFaces_ || lastKey_ != key) {
        lastFaces_ = &scan_.faces[key];
        lastKey_ = key;
    }
    ++*lastFaces_;
    for (std::size_t coordinate : coordinates)
        scan_.coordinates.add(coordinate, output);
}

bool Scanner::settleWaitingFaces(std::FILE* mesh)
{
    if (waiting_.empty())
        return true;
    std::vector<std::size_t> needed;
    for (const WaitingFace& face : waiting_)
        needed.insert(needed.end(), face.coordinates.begin(), face.coordinates.end());
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    std::vector<double> u(needed.size()), v(needed.size());
    std::rewind(mesh);
    LineReader reader(mesh);
    std::string_view line;
    std::size_t coordinate = 0, found = 0;
    while (found < needed.size() && reader.next(line)) {
        Words words(line);
        if (readKeyword(words) != "vt")
            continue;
        if (coordinate++ == needed[found]) {
            readCoordinateValues(line, words, u[found], v[found]);
            ++found;
        }
    }
    if (found < needed.size()) {
        scan_.error = "the mesh changed while it was read";
        return false;
    }
    std::vector<double> faceU, faceV;
    settling_ = true;
    for (const WaitingFace& face : waiting_) {
        faceU.clear();
        faceV.clear();
        for (std::size_t index : face.coordinates) {
            const auto at = static_cast<std::size_t>(
                std::lower_bound(needed.begin(), needed.end(), index) - needed.begin());
            faceU.push_back(u[at]);
            faceV.push_back(v[at]);
        }
        const std::uint32_t output =
            outputOf(asWritten(faceTile(faceU, faceV), face.coordinates, faceU, faceV), face.line);
        scan_.faceOutputs[face.slot] = output;
        count(output, face.material, face.coordinates);
        for (std::size_t vertex : face.vertices)
            scan_.vertices.add(vertex, output);
        for (std::size_t normal : face.normals)
            scan_.normals.add(normal, output);
    }
    // The first crossing and untiled faces by line, those that waited among them.
    for (std::vector<std::uint64_t>* lines : {&scan_.crossingLines, &scan_.untiledLines}) {
        std::sort(lines->begin(), lines->end());
        if (lines->size() > kCrossingLinesKept)
            lines->resize(kCrossingLinesKept);
    }
    renumberOutputs();
    return true;
}

// Numbers the outputs in the order of their first faces, as they are where
// no face waits (the MTL and a coordinate written for several tiles follow
// that order): a tile first met on a face that waited is numbered again.
void Scanner::renumberOutputs()
{
    std::vector<std::uint32_t> order(scan_.tiles.size());
    for (std::uint32_t output = 0; output < order.size(); ++output)
        order[output] = output;
    std::sort(order.begin() + 1, order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return firstLines_[a] < firstLines_[b]; });
    std::vector<std::uint32_t> to(order.size());
    bool same = true;
    for (std::uint32_t number = 0; number < order.size(); ++number) {
        to[order[number]] = number;
        same = same && order[number] == number;
    }
    if (same)
        return;
    std::vector<Tile> tiles(scan_.tiles.size());
    for (std::uint32_t output = 0; output < tiles.size(); ++output)
        tiles[to[output]] = scan_.tiles[output];
    scan_.tiles = tiles;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> faces;
    for (const auto& [key, count] : scan_.faces)
        faces[{to[key.first], key.second}] = count;
    scan_.faces = faces;
    for (std::size_t face = 0; face < scan_.faceOutputs.size(); ++face)
        scan_.faceOutputs[face] = to[scan_.faceOutputs[face]];
    scan_.coordinates.renumber(to);
    scan_.vertices.renumber(to);
    scan_.normals.renumber(to);
    lastFaces_ = nullptr;
    lastOutput_ = 0;
}

std::uint32_t Scanner::outputOf(int u, int v, std::uint64_t number)
{
    // Faces come in long runs of one tile, and in the order of their lines
    // till the waiting ones are settled.
    if (lastOutput_ && !settling_ && lastTile_ == std::make_pair(u, v))
        return lastOutput_;
    const auto [at, fresh] = outputs_.emplace(std::make_pair(u, v), scan_.tiles.size());
    if (fresh) {
        scan_.tiles.push_back({u, v});
        firstLines_.push_back(number);
    }
    firstLines_[at->second] = std::min(firstLines_[at->second], number);
    lastTile_ = {u, v};
    lastOutput_ = at->second;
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
        if (!scanner.line(line, reader.lineNumber(), reader.textOffset(line)))
            return false;
        if (progress && count % 65536 == 0)
            progress(reader.bytesRead());
    }
    if (reader.failed()) {
        scan.error = "a read error";
        return false;
    }
    scan.meshBytes = reader.bytesRead();
    return scanner.settleWaitingFaces(mesh);
}

} // namespace quarnel::unpack
