#include "unpack/mesh_scan.h"

#include "obj/decimal_text.h"
#include "obj/lines.h"
#include "programs/mesh_parts.h"
#include "programs/processors.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"
#include "unpack/face_tile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// The first pass reads the mesh in parts, each on a thread, twice: first
// counting each part's vertices, texture coordinates (keeping their numbers),
// normals, faces, lines and materials, so that each part knows what came
// before it; then placing each part's elements. What the parts found is put
// together as one reading in order would have found it.

namespace quarnel::unpack {

// The OBJ text this pass reads, by the programs' readers (obj/).
using obj::CoordinateText;
using obj::Corner;
using obj::LineReader;
using obj::readCoordinateText;
using obj::readCoordinateValuesQuickly;
using obj::readCorners;
using obj::readKeyword;
using obj::trimmed;
using obj::Words;
using programs::defaultThreads;
using programs::PartBounds;
using programs::partsOf;
using programs::runOnThreads;

namespace {

// A number of a `vt` line as the tile of a face is found from: a missing
// one is 0.
double coordinateValue(std::string_view text)
{
    double value = 0.0;
    if (text.empty() || obj::quickDecimalValue(text, value))
        return value;
    return obj::decimalValue(text);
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

// A usemtl line's material name.
std::string_view materialName(std::string_view line, const Words& words)
{
    const std::string_view name = trimmed(line.substr(words.position()));
    return name.empty() ? std::string_view(kDefaultMaterial) : name;
}

// A face whose tile the kept numbers could not tell: what it waits with for
// the doubles of its coordinates.
struct WaitingFace {
    std::uint64_t line = 0;
    std::uint32_t material = 0;
    std::size_t slot = 0; // in faceOutputs
    std::vector<std::size_t> coordinates, vertices, normals;
};

// Coordinates whose double is a whole number that their text is not
// (1.00000000000000001): kAbove or kBelow for u, shifted by 2 for v. A tile
// border is a whole number: these alone can lie on one as doubles and
// outside it as written.
constexpr std::uint8_t kAbove = 1, kBelow = 2;

// An element that an output uses after another one did, found by a part's
// placing and added once every part is placed.
struct LaterUse {
    ElementUse* elements;
    std::size_t element;
    std::uint32_t output;
};

// What placing faces finds: by the part, then for the whole mesh.
struct Placed {
    std::vector<LaterUse> laterUses;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> faces;
    std::uint64_t crossingFaces = 0, untiledFaces = 0, numberlessFaces = 0;
    std::vector<std::uint64_t> crossingLines, untiledLines, numberlessLines; // of the first few
    std::vector<WaitingFace> waiting;
};

// A part of the mesh and what its readings found.
struct PartReading {
    PartBounds bounds;
    std::atomic<std::uint64_t> bytesDone{0}; // by both readings, for the progress line

    // Counted by the first reading.
    std::uint64_t vertices = 0, normals = 0, faces = 0, lines = 0, text = 0;
    // Its coordinates' numbers, kept (keepNumber): one a coordinate. A part
    // is small, so these are held exactly (a chunked array would round each
    // part up to its chunks).
    std::vector<float> u, v;
    std::vector<std::pair<std::size_t, std::uint8_t>> rounded; // by its coordinate
    std::vector<std::string> materials;                        // in the order of first use
    std::string lastMaterial; // the last usemtl line's, where materials holds any
    std::vector<std::string> materialFiles;
    bool hasMaterialFiles = false;
    bool otherLines = false; // any but v, vt, vn, f, usemtl and mtllib
    bool readFailed = false;
    std::uint64_t bytes = 0;

    // What came before it.
    std::uint64_t firstVertex = 0, firstCoordinate = 0, firstNormal = 0, firstFace = 0;
    std::uint64_t firstLine = 1, firstText = 0;
    std::uint32_t material = 0; // at its start

    // Found by the second reading.
    Placed placed;
    std::vector<LineRange> ranges;
    bool rangesKnown = true;
    bool relativeIndices = false;
    std::string error;
};

// The side of the whole number `value` on which its text `number` lies,
// shifted by `shift`: 0 when the text is the number itself.
std::uint8_t roundedSide(std::string_view number, double value, int shift)
{
    if (number.empty() || value != std::floor(value) || !(std::fabs(value) < kTileLimit))
        return 0;
    const int sign = obj::signMinusInteger(number, static_cast<std::int64_t>(value));
    return sign ? static_cast<std::uint8_t>((sign > 0 ? kAbove : kBelow) << shift) : 0;
}

// The rounded sides of a `vt` line whose numbers' doubles are `u` and `v`.
std::uint8_t roundedSides(std::string_view line, double u, double v)
{
    auto whole = [](double x) {
        return std::fabs(x) < kTileLimit && static_cast<double>(static_cast<std::int64_t>(x)) == x;
    };
    // Only a whole number can be a border its text is off.
    if (!whole(u) && !whole(v))
        return 0;
    Words words(line);
    readKeyword(words);
    const CoordinateText text = readCoordinateText(words);
    return roundedSide(text.u, u, 0) | roundedSide(text.v, v, 2);
}

// Whether a tile has a UDIM number: u 0..9, v 0 or more.
bool hasUdimNumber(int u, int v)
{
    return tiles::tileNumber(u, v).has_value() && v >= 0;
}

// The first reading of a part, recorded in `record`.
void countPart(std::FILE* mesh, PartReading& part, tiles::MeshContent& record,
               const std::atomic<bool>& stop)
{
    LineReader reader(mesh, part.bounds.begin, part.bounds.end, 1);
    tiles::PartContent seen(record, part.bounds.begin);
    reader.watch(&seen);
    reader.passOverLongLines(); // what the pass reads of a line is its first words
    std::unordered_set<std::string> used;
    std::string_view line;
    for (std::uint64_t count = 1; reader.next(line); ++count) {
        Words words(line);
        const std::string_view keyword = readKeyword(words);
        if (keyword == "v") {
            ++part.vertices;
        } else if (keyword == "vt") {
            double u = 0.0, v = 0.0;
            readCoordinateValues(line, words, u, v);
            part.u.push_back(keepNumber(u));
            part.v.push_back(keepNumber(v));
            if (const std::uint8_t sides = roundedSides(line, u, v))
                part.rounded.emplace_back(part.u.size() - 1, sides);
        } else if (keyword == "vn") {
            ++part.normals;
        } else if (keyword == "f") {
            ++part.faces;
        } else if (keyword == "usemtl") {
            part.lastMaterial = materialName(line, words);
            if (used.insert(part.lastMaterial).second)
                part.materials.push_back(part.lastMaterial);
        } else if (keyword == "mtllib") {
            part.hasMaterialFiles = true;
            for (std::string_view name = words.next(); !name.empty() && name[0] != '#';
                 name = words.next())
                part.materialFiles.emplace_back(name);
        } else {
            part.otherLines = true;
        }
        if (count % 65536 == 0) {
            part.bytesDone = reader.bytesRead();
            if (stop)
                return;
        }
    }
    part.u.shrink_to_fit();
    part.v.shrink_to_fit();
    part.lines = reader.linesRead();
    part.text = reader.textPosition();
    part.readFailed = reader.failed();
    part.bytes = reader.bytesRead();
    part.bytesDone = part.bytes;
}

// What the parts' placings share: the kept numbers of every coordinate, the
// outputs' numbers and which outputs use each element (both taken under a
// lock where they change; nearly every face finds them as they were).
class Shared {
  public:
    Shared(MeshScan& scan, const std::vector<std::unique_ptr<PartReading>>& parts)
        : scan(scan), parts_(parts)
    {
    }

    MeshScan& scan;
    std::vector<bool> moves;       // by material: whether its textured faces move
    bool tilesNeedNumbers = false; // FaceRule's
    std::map<std::string, std::uint32_t, std::less<>> materialNumbers;
    std::unordered_map<std::size_t, std::uint8_t> rounded; // by coordinate
    std::vector<std::uint64_t> firstLines{0};              // each output's first face's

    // The part holding `coordinate`, looked for from `hint`.
    const PartReading& partOf(std::size_t coordinate, std::size_t& hint) const
    {
        const PartReading* part = parts_[hint].get();
        if (coordinate < part->firstCoordinate ||
            coordinate >= part->firstCoordinate + part->u.size()) {
            hint = static_cast<std::size_t>(
                std::upper_bound(parts_.begin(), parts_.end(), coordinate,
                                 [](std::size_t c, const std::unique_ptr<PartReading>& p) {
                                     return c < p->firstCoordinate;
                                 }) -
                parts_.begin() - 1);
            part = parts_[hint].get();
        }
        return *part;
    }

    // The output of a tile, numbered as first met (numbered again in the
    // faces' order once every part is placed).
    std::uint32_t output(int u, int v, std::uint64_t line)
    {
        std::lock_guard<std::mutex> lock(outputsLock_);
        const auto [at, fresh] = outputs_.emplace(std::make_pair(u, v), scan.tiles.size());
        if (fresh) {
            scan.tiles.push_back({u, v});
            firstLines.push_back(line);
        }
        firstLines[at->second] = std::min(firstLines[at->second], line);
        return at->second;
    }

  private:
    const std::vector<std::unique_ptr<PartReading>>& parts_;
    std::mutex outputsLock_;
    std::map<std::pair<int, int>, std::uint32_t> outputs_;
};

// The second reading of a part, and the placing of the faces that waited.
class Placer {
  public:
    Placer(Shared& shared, bool perFile, Placed& placed)
        : shared_(shared), scan_(shared.scan), perFile_(perFile), placed_(placed)
    {
    }

    // Places the elements of `part`; false, with part.error, for a line
    // that cannot be read.
    bool placePart(std::FILE* mesh, PartReading& part, const std::atomic<bool>& stop);
    // Places the waiting faces from the doubles of their coordinates, read
    // again; false, with scan.error, when they cannot be.
    bool settle(std::FILE* mesh, const std::vector<WaitingFace>& waiting);

  private:
    bool line(std::string_view line, std::uint64_t number, std::uint64_t offset);
    bool element(std::string_view keyword, Words& words, std::uint64_t number);
    void wait(std::uint64_t number);
    std::uint32_t outputOf(const FaceTile& tile, std::uint64_t number);
    std::uint32_t outputOf(int u, int v, std::uint64_t number);
    void count(std::uint32_t output, std::uint32_t material,
               const std::vector<std::size_t>& coordinates);
    void use(ElementUse& elements, std::size_t element, std::uint32_t output);
    void rewritten(std::uint64_t offset, std::string_view line, std::uint64_t faces);
    void noteElement(std::uint64_t offset, std::string_view line, std::uint64_t faces,
                     std::uint32_t output, bool waits);
    bool crossesAsWritten(std::size_t coordinate, double u, double v, const FaceTile& tile) const;
    template <typename Number>
    FaceTile asWritten(FaceTile tile, const std::vector<std::size_t>& coordinates,
                       const std::vector<Number>& u, const std::vector<Number>& v) const;
    bool fail(std::uint64_t number, const std::string& why)
    {
        part_->error = "line " + std::to_string(number) + ": " + why;
        return false;
    }
    bool changed(std::uint64_t number)
    {
        return fail(number, "the mesh changed while it was read");
    }

    Shared& shared_;
    MeshScan& scan_;
    bool perFile_;
    Placed& placed_;
    PartReading* part_ = nullptr;
    std::uint64_t vertices_ = 0, coordinates_ = 0, normals_ = 0, faces_ = 0; // defined so far
    // Where the part's vertices, coordinates, normals and faces end.
    std::uint64_t vertexEnd_ = 0, coordinateEnd_ = 0, normalEnd_ = 0, faceEnd_ = 0;
    std::uint32_t material_ = 0;
    std::size_t hint_ = 0; // the part of the last coordinate looked up
    std::map<std::pair<int, int>, std::uint32_t> outputs_; // met in this part
    std::pair<int, int> lastTile_{0, 0};
    std::uint32_t lastOutput_ = 0; // lastTile_'s, once a face has had a tile
    std::vector<Corner> corners_;
    std::vector<std::size_t> faceCoordinates_;
    std::vector<float> keptU_, keptV_; // the face's
    bool settling_ = false;            // the waiting faces' crossing lines kept too, to be sorted
    // The later uses noted last, so that one seen again is noted once.
    std::array<LaterUse, 64> recentLater_{};
    std::uint64_t* lastFaces_ = nullptr; // the count of the last face's output and material
    std::pair<std::uint32_t, std::uint32_t> lastKey_;
    // The output and material of the last element, unless a g or o line or
    // a waiting face came since: an element like it needs no usemtl line.
    std::pair<std::uint32_t, std::uint32_t> lastElement_;
    bool lastElementKnown_ = false;
    bool waited_ = false; // whether the element just read waits
};

bool Placer::placePart(std::FILE* mesh, PartReading& part, const std::atomic<bool>& stop)
{
    part_ = &part;
    vertices_ = part.firstVertex;
    coordinates_ = part.firstCoordinate;
    normals_ = part.firstNormal;
    faces_ = part.firstFace;
    material_ = part.material;
    vertexEnd_ = vertices_ + part.vertices;
    coordinateEnd_ = coordinates_ + part.u.size();
    normalEnd_ = normals_ + part.normals;
    faceEnd_ = faces_ + part.faces;
    LineReader reader(mesh, part.bounds.begin, part.bounds.end, part.firstLine);
    reader.passOverLongLines();
    std::string_view line;
    for (std::uint64_t count = 1; reader.next(line); ++count) {
        if (!this->line(line, reader.lineNumber(), part.firstText + reader.textOffset(line)))
            return false;
        if (count % 65536 == 0) {
            part.bytesDone = part.bytes + reader.bytesRead();
            if (stop)
                return true;
        }
    }
    part.bytesDone = 2 * part.bytes;
    return true;
}

[[gnu::always_inline]] inline bool Placer::line(std::string_view line, std::uint64_t number,
                                                std::uint64_t offset)
{
    Words words(line);
    const std::string_view keyword = readKeyword(words);
    const std::uint64_t faces = faces_;
    // More of anything than the first reading counted means the mesh changed.
    if (keyword == "v") {
        if (vertices_++ == vertexEnd_)
            return changed(number);
    } else if (keyword == "vt") {
        rewritten(offset, line, faces);
        if (coordinates_++ == coordinateEnd_)
            return changed(number);
    } else if (keyword == "vn") {
        if (normals_++ == normalEnd_)
            return changed(number);
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        if (keyword == "f" && faces_ == faceEnd_)
            return changed(number);
        waited_ = false;
        if (!element(keyword, words, number))
            return false;
        const std::uint32_t output = keyword == "f" ? scan_.faceOutputs[faces] : 0;
        noteElement(offset, line, faces, output, waited_);
    } else if (keyword == "usemtl") {
        rewritten(offset, line, faces);
        const auto material = shared_.materialNumbers.find(materialName(line, words));
        if (material == shared_.materialNumbers.end())
            return changed(number);
        material_ = material->second;
    } else if (keyword == "g" || keyword == "o") {
        rewritten(offset, line, faces);
        lastElementKnown_ = false;
    } else if (keyword == "mtllib") {
        rewritten(offset, line, faces);
    }
    return true;
}

bool Placer::element(std::string_view keyword, Words& words, std::uint64_t number)
{
    if (!readCorners(words, corners_))
        return fail(number, "an element's corner is not v, v/vt, v//vn or v/vt/vn");
    faceCoordinates_.clear();
    for (Corner& corner : corners_) {
        part_->relativeIndices =
            part_->relativeIndices || corner.v < 0 || corner.vt < 0 || corner.vn < 0;
        std::size_t index = 0;
        if (!resolveIndex(corner.v, vertices_, index))
            return fail(number, "vertex " + std::to_string(corner.v) + " is not defined before it");
        corner.v = static_cast<std::int64_t>(index);
        if (corner.vt) {
            if (!resolveIndex(corner.vt, coordinates_, index))
                return fail(number, "texture coordinate " + std::to_string(corner.vt) +
                                        " is not defined before it");
            faceCoordinates_.push_back(index);
        }
        if (corner.vn && !resolveIndex(corner.vn, normals_, index))
            return fail(number,
                        "normal " + std::to_string(corner.vn) + " is not defined before it");
        corner.vn = corner.vn ? static_cast<std::int64_t>(index) : -1;
    }
    const bool face = keyword == "f";
    std::uint32_t output = 0;
    if (face && !faceCoordinates_.empty() && shared_.moves[material_]) {
        keptU_.clear();
        keptV_.clear();
        for (std::size_t coordinate : faceCoordinates_) {
            const PartReading& holder = shared_.partOf(coordinate, hint_);
            keptU_.push_back(holder.u[coordinate - holder.firstCoordinate]);
            keptV_.push_back(holder.v[coordinate - holder.firstCoordinate]);
        }
        const FaceTile tile =
            asWritten(faceTileFromKept(keptU_, keptV_), faceCoordinates_, keptU_, keptV_);
        if (tile.kind == FaceTile::unknown) {
            wait(number);
            return true;
        }
        output = outputOf(tile, number);
    }
    if (face)
        scan_.faceOutputs[faces_++] = output;
    count(output, material_, faceCoordinates_);
    if (perFile_)
        for (const Corner& corner : corners_) {
            use(scan_.vertices, static_cast<std::size_t>(corner.v), output);
            if (corner.vn >= 0)
                use(scan_.normals, static_cast<std::size_t>(corner.vn), output);
        }
    return true;
}

// Notes a line the second pass of one mesh must read, from `offset`, after
// `faces` faces.
void Placer::rewritten(std::uint64_t offset, std::string_view line, std::uint64_t faces)
{
    if (!part_->rangesKnown)
        return;
    std::vector<LineRange>& ranges = part_->ranges;
    if (!ranges.empty() && ranges.back().end == offset) {
        ranges.back().end = offset + line.size();
        return;
    }
    if (ranges.size() == kMostLineRanges) {
        part_->rangesKnown = false;
        ranges.clear();
        ranges.shrink_to_fit();
        return;
    }
    ranges.push_back({offset, offset + line.size(), coordinates_, faces});
}

// An element needs reading again where a usemtl line may go before it: where
// its output or material is not the last element's, or not known yet.
void Placer::noteElement(std::uint64_t offset, std::string_view line, std::uint64_t faces,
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
void Placer::wait(std::uint64_t number)
{
    WaitingFace face;
    face.line = number;
    face.material = material_;
    face.slot = faces_;
    face.coordinates = faceCoordinates_;
    if (perFile_)
        for (const Corner& corner : corners_) {
            face.vertices.push_back(static_cast<std::size_t>(corner.v));
            if (corner.vn >= 0)
                face.normals.push_back(static_cast<std::size_t>(corner.vn));
        }
    scan_.faceOutputs[faces_++] = 0;
    placed_.waiting.push_back(std::move(face));
    waited_ = true;
}

// The output of a textured face of that tile; 0 when it has none. A face
// with a corner outside it crosses a tile border.
std::uint32_t Placer::outputOf(const FaceTile& tile, std::uint64_t number)
{
    if (tile.kind == FaceTile::untiled) {
        if (placed_.untiledLines.size() < kCrossingLinesKept || settling_)
            placed_.untiledLines.push_back(number);
        ++placed_.untiledFaces;
        return 0;
    }
    if (shared_.tilesNeedNumbers && !hasUdimNumber(tile.u, tile.v)) {
        if (placed_.numberlessLines.size() < kCrossingLinesKept || settling_)
            placed_.numberlessLines.push_back(number);
        ++placed_.numberlessFaces;
        return 0;
    }
    if (tile.crossing) {
        if (placed_.crossingLines.size() < kCrossingLinesKept || settling_)
            placed_.crossingLines.push_back(number);
        ++placed_.crossingFaces;
    }
    return outputOf(tile.u, tile.v, number);
}

std::uint32_t Placer::outputOf(int u, int v, std::uint64_t number)
{
    // Faces come in long runs of one tile, and a part meets a tile first on
    // its first face there: only a tile new to the part is looked up.
    const std::pair<int, int> tile{u, v};
    if (lastOutput_ && !settling_ && lastTile_ == tile)
        return lastOutput_;
    const auto known = outputs_.find(tile);
    const std::uint32_t output =
        known != outputs_.end() && !settling_ ? known->second : shared_.output(u, v, number);
    outputs_[tile] = output;
    lastTile_ = tile;
    lastOutput_ = output;
    return output;
}

// Whether the coordinate, whose doubles are `u` and `v`, lies outside
// `tile` as written though its doubles lie on the tile's border.
bool Placer::crossesAsWritten(std::size_t coordinate, double u, double v,
                              const FaceTile& tile) const
{
    const auto found = shared_.rounded.find(coordinate);
    if (found == shared_.rounded.end())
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
FaceTile Placer::asWritten(FaceTile tile, const std::vector<std::size_t>& coordinates,
                           const std::vector<Number>& u, const std::vector<Number>& v) const
{
    if (tile.kind != FaceTile::tiled || tile.crossing || shared_.rounded.empty())
        return tile;
    for (std::size_t i = 0; i < coordinates.size() && !tile.crossing; ++i)
        tile.crossing = crossesAsWritten(coordinates[i], static_cast<double>(u[i]),
                                         static_cast<double>(v[i]), tile);
    return tile;
}

// Counts an element of `output` and `material` and the coordinates it uses.
void Placer::count(std::uint32_t output, std::uint32_t material,
                   const std::vector<std::size_t>& coordinates)
{
    const std::pair<std::uint32_t, std::uint32_t> key{output, material};
    if (!lastFaces_ || lastKey_ != key) {
        lastFaces_ = &placed_.faces[key];
        lastKey_ = key;
    }
    ++*lastFaces_;
    for (std::size_t coordinate : coordinates)
        use(scan_.coordinates, coordinate, output);
}

// Notes that `output` uses the element: at once where it is the element's
// first output (or, while settling, when no other thread places), else once
// every part is placed. Placing takes no lock: elements that two outputs
// use are a few of a mesh, or else (on a border all along) many times over.
void Placer::use(ElementUse& elements, std::size_t element, std::uint32_t output)
{
    if (settling_) {
        elements.add(element, output);
        return;
    }
    if (elements.addFirst(element, output))
        return;
    // Neighbouring faces share their elements: a use just noted is noted once.
    LaterUse& recent = recentLater_[(element * 31 + output) % recentLater_.size()];
    if (recent.elements == &elements && recent.element == element && recent.output == output)
        return;
    recent = {&elements, element, output};
    placed_.laterUses.push_back(recent);
}

bool Placer::settle(std::FILE* mesh, const std::vector<WaitingFace>& waiting)
{
    std::vector<std::size_t> needed;
    for (const WaitingFace& face : waiting)
        needed.insert(needed.end(), face.coordinates.begin(), face.coordinates.end());
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    std::vector<double> u(needed.size()), v(needed.size());
    std::rewind(mesh);
    LineReader reader(mesh);
    reader.passOverLongLines();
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
    for (const WaitingFace& face : waiting) {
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
            use(scan_.vertices, vertex, output);
        for (std::size_t normal : face.normals)
            use(scan_.normals, normal, output);
    }
    return true;
}

// Numbers the outputs in the order of their first faces, as one reading in
// order numbers them (the MTL and a coordinate written for several tiles
// follow that order).
void renumberOutputs(MeshScan& scan, const std::vector<std::uint64_t>& firstLines)
{
    std::vector<std::uint32_t> order(scan.tiles.size());
    for (std::uint32_t output = 0; output < order.size(); ++output)
        order[output] = output;
    std::sort(order.begin() + 1, order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return firstLines[a] < firstLines[b]; });
    std::vector<std::uint32_t> to(order.size());
    bool same = true;
    for (std::uint32_t number = 0; number < order.size(); ++number) {
        to[order[number]] = number;
        same = same && order[number] == number;
    }
    if (same)
        return;
    std::vector<Tile> tiles(scan.tiles.size());
    for (std::uint32_t output = 0; output < tiles.size(); ++output)
        tiles[to[output]] = scan.tiles[output];
    scan.tiles = tiles;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> faces;
    for (const auto& [key, count] : scan.faces)
        faces[{to[key.first], key.second}] = count;
    scan.faces = faces;
    for (std::size_t face = 0; face < scan.faceOutputs.size(); ++face)
        scan.faceOutputs[face] = to[scan.faceOutputs[face]];
    scan.coordinates.renumber(to);
    scan.vertices.renumber(to);
    scan.normals.renumber(to);
}

// Gives each part what came before it, and the mesh what the first reading
// of every part found: the materials in the order of first use, the
// material files, room for the elements' uses and the faces' outputs.
void gatherCounts(std::vector<std::unique_ptr<PartReading>>& parts, Shared& shared, bool perFile)
{
    MeshScan& scan = shared.scan;
    shared.materialNumbers.emplace(kDefaultMaterial, 0);
    std::uint64_t vertices = 0, coordinates = 0, normals = 0, faces = 0, lines = 0, text = 0;
    std::uint32_t material = 0;
    for (std::unique_ptr<PartReading>& part : parts) {
        part->firstVertex = vertices;
        part->firstCoordinate = coordinates;
        part->firstNormal = normals;
        part->firstFace = faces;
        part->firstLine = lines + 1;
        part->firstText = text;
        part->material = material;
        MeshPart meshPart;
        meshPart.begin = part->bounds.begin;
        meshPart.end = part->bounds.end;
        meshPart.firstText = text;
        meshPart.text = part->text;
        meshPart.material = material;
        meshPart.materialFilesBefore = scan.hasMaterialFiles;
        meshPart.otherLines = part->otherLines;
        meshPart.first = {vertices, coordinates, normals, faces};
        meshPart.count = {part->vertices, part->u.size(), part->normals, part->faces};
        scan.parts.push_back(meshPart);
        for (const std::string& name : part->materials)
            if (shared.materialNumbers.emplace(name, scan.materials.size()).second)
                scan.materials.push_back(name);
        if (!part->materials.empty())
            material = shared.materialNumbers.find(part->lastMaterial)->second;
        for (const auto& [coordinate, sides] : part->rounded)
            shared.rounded[coordinates + coordinate] |= sides;
        scan.materialFiles.insert(scan.materialFiles.end(), part->materialFiles.begin(),
                                  part->materialFiles.end());
        scan.hasMaterialFiles = scan.hasMaterialFiles || part->hasMaterialFiles;
        vertices += part->vertices;
        coordinates += part->u.size();
        normals += part->normals;
        faces += part->faces;
        lines += part->lines;
        text += part->text;
        scan.meshBytes += part->bytes;
    }
    scan.coordinates.growTo(coordinates);
    if (perFile) {
        scan.vertices.growTo(vertices);
        scan.normals.growTo(normals);
    }
    scan.faceOutputs.resize(faces, 0);
}

// Puts together what the parts' placings found, in the parts' order; the
// waiting faces go to `waiting`. False, with scan.error, where a part found
// a line it cannot read (the first such part's).
bool gatherPlacings(std::vector<std::unique_ptr<PartReading>>& parts, MeshScan& scan, Placed& all)
{
    bool rangesKnown = true;
    for (std::unique_ptr<PartReading>& part : parts) {
        if (!part->error.empty()) {
            scan.error = part->error;
            return false;
        }
        Placed& placed = part->placed;
        for (const auto& [key, count] : placed.faces)
            all.faces[key] += count;
        all.crossingFaces += placed.crossingFaces;
        all.untiledFaces += placed.untiledFaces;
        all.crossingLines.insert(all.crossingLines.end(), placed.crossingLines.begin(),
                                 placed.crossingLines.end());
        all.untiledLines.insert(all.untiledLines.end(), placed.untiledLines.begin(),
                                placed.untiledLines.end());
        all.numberlessFaces += placed.numberlessFaces;
        all.numberlessLines.insert(all.numberlessLines.end(), placed.numberlessLines.begin(),
                                   placed.numberlessLines.end());
        for (WaitingFace& face : placed.waiting)
            all.waiting.push_back(std::move(face));
        for (const LaterUse& use : placed.laterUses)
            use.elements->add(use.element, use.output);
        placed.laterUses = {};
        scan.relativeIndices = scan.relativeIndices || part->relativeIndices;
        rangesKnown = rangesKnown && part->rangesKnown;
        // A part's ranges stay its own, for a second pass in parts.
        rangesKnown =
            rangesKnown && scan.rewrittenLines.size() + part->ranges.size() <= kMostLineRanges;
        if (rangesKnown)
            scan.rewrittenLines.insert(scan.rewrittenLines.end(), part->ranges.begin(),
                                       part->ranges.end());
        part->ranges = {};
    }
    for (std::vector<std::uint64_t>* lines :
         {&all.crossingLines, &all.untiledLines, &all.numberlessLines})
        if (lines->size() > kCrossingLinesKept)
            lines->resize(kCrossingLinesKept);
    scan.rewrittenLinesKnown = rangesKnown;
    if (!rangesKnown)
        std::vector<LineRange>().swap(scan.rewrittenLines);
    return true;
}

} // namespace

bool scanMesh(std::FILE* mesh, bool perFile, MeshScan& scan, const PassProgress& progress,
              const ScanThreads& threads, const FaceRule& rule)
{
    const tiles::FileStamp stamp = tiles::openFileStamp(mesh);
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(stamp.size, 0));
    const unsigned count = threads.threads ? threads.threads : defaultThreads();
    // Small parts, many more than threads: both passes take them in turn, and
    // the second holds a few of them written in memory at once.
    const std::uint64_t partCount = std::clamp<std::uint64_t>(
        size / std::max<std::uint64_t>(threads.leastPart, 1), 1, kMostParts);
    std::vector<std::unique_ptr<PartReading>> parts;
    std::vector<std::uint64_t> begins;
    for (const PartBounds& bounds : partsOf(mesh, size, static_cast<std::size_t>(partCount))) {
        parts.push_back(std::make_unique<PartReading>());
        parts.back()->bounds = bounds;
        begins.push_back(bounds.begin);
    }
    scan.content.cut(std::move(begins), size);
    auto show = [&] {
        if (!progress)
            return;
        std::uint64_t done = 0;
        for (const std::unique_ptr<PartReading>& part : parts)
            done += part->bytesDone;
        progress(done / 2); // both readings, as the mesh's bytes read once
    };
    runOnThreads(
        count, parts.size(),
        [&](std::size_t i, const std::atomic<bool>& stop) {
            countPart(mesh, *parts[i], scan.content.part(i), stop);
        },
        show);
    for (const std::unique_ptr<PartReading>& part : parts)
        if (part->readFailed) {
            scan.error = "a read error";
            return false;
        }
    Shared shared(scan, parts);
    gatherCounts(parts, shared, perFile);
    shared.moves = rule.moves ? rule.moves(scan) : std::vector<bool>();
    shared.moves.resize(scan.materials.size(), true);
    shared.tilesNeedNumbers = rule.tilesNeedNumbers;
    runOnThreads(
        count, parts.size(),
        [&](std::size_t i, const std::atomic<bool>& stop) {
            PartReading& part = *parts[i];
            Placer(shared, perFile, part.placed).placePart(mesh, part, stop);
        },
        show);
    Placed all;
    if (!gatherPlacings(parts, scan, all))
        return false;
    parts.clear();
    if (!all.waiting.empty() && !Placer(shared, perFile, all).settle(mesh, all.waiting))
        return false;
    // The first crossing and untiled faces by line, those that waited among them.
    for (std::vector<std::uint64_t>* lines :
         {&all.crossingLines, &all.untiledLines, &all.numberlessLines}) {
        std::sort(lines->begin(), lines->end());
        if (lines->size() > kCrossingLinesKept)
            lines->resize(kCrossingLinesKept);
    }
    scan.faces = std::move(all.faces);
    scan.crossingFaces = all.crossingFaces;
    scan.crossingLines = std::move(all.crossingLines);
    scan.untiledFaces = all.untiledFaces;
    scan.untiledLines = std::move(all.untiledLines);
    scan.numberlessFaces = all.numberlessFaces;
    scan.numberlessLines = std::move(all.numberlessLines);
    renumberOutputs(scan, shared.firstLines);
    return true;
}

} // namespace quarnel::unpack
