#include "report/mesh_survey.h"

#include "obj/element_stream.h"
#include "programs/utf8.h"
#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"
#include "tiles/text_mode.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace quarnel::report {

namespace {

using tiles::Pair;

constexpr std::size_t kMaxDrawnPoints = 10 * kMaxDrawnFaces;
constexpr std::size_t kMaxEdgePoints = 5000;
// The bytes of a bad index that a report shows.
constexpr std::size_t kShownIndexBytes = 32;

// Every texture coordinate read so far, in blocks, so that growing never
// copies what is there or needs twice the room for a moment.
class CoordinateStore {
  public:
    void push(const Pair& pair)
    {
        if (size_ % kBlock == 0)
            blocks_.push_back(std::make_unique<Pair[]>(kBlock));
        blocks_.back()[size_ % kBlock] = pair;
        ++size_;
    }
    const Pair& operator[](std::uint64_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    std::uint64_t size() const { return size_; }

  private:
    static constexpr std::uint64_t kBlock = 1 << 16;
    std::vector<std::unique_ptr<Pair[]>> blocks_;
    std::uint64_t size_ = 0;
};

// On the left or lower edge of its tile where the tile before ends: an
// integer u or v of 1 or more, which may have been meant for that tile. Zero
// starts the grid and ends no tile.
bool onSharedTileEdge(const Pair& pair)
{
    return (pair.u >= 1 && pair.u == std::floor(pair.u)) ||
           (pair.v >= 1 && pair.v == std::floor(pair.v));
}

// The sink the split's reader feeds: the statistics of the coordinates it
// hands on whole, and of the faces the face reader finds in the runs.
class SurveySink {
  public:
    explicit SurveySink(MeshSurvey& survey) : survey_(survey) {}

    void copy(const char* bytes, std::size_t size)
    {
        survey_.copiedBytes += size;
        reader_.read(bytes, bytes + size);
    }

    // The texture-coordinate line handed on next is one from which no
    // number can be read.
    void noNumber() { withoutNumber_ = true; }

    // `written`: the line as its tile's file writes it, when it stands so in
    // the mesh (see readRunsAndCoordinates).
    void coordinate(const Pair& pair, std::string_view written)
    {
        const std::uint64_t line = reader_.coordinateLine();
        if (withoutNumber_) {
            survey_.withoutNumber.add(line);
            withoutNumber_ = false;
        }
        coordinates_.push(pair);
        survey_.coordinates.add(line);
        int tile = tiles::tileOf(pair);
        if (tile < 0) {
            survey_.outside.add(line);
            return;
        }
        TileSurvey& stats = tileStats(tile);
        stats.coordinates.add(line);
        if (onSharedTileEdge(pair)) {
            stats.onEdge.add(line);
            if (survey_.edgePoints.size() < kMaxEdgePoints)
                survey_.edgePoints.push_back(pair);
        }
        stats.keptLineBytes += writtenSize(pair, written);
    }

    // The end of the mesh: a last face without a line end, and the tiles in order.
    void finish()
    {
        survey_.lines = reader_.finish();
        survey_.lineEnds = reader_.lineEnds();
        std::sort(survey_.tiles.begin(), survey_.tiles.end(),
                  [](const TileSurvey& a, const TileSurvey& b) {
                      return a.u != b.u ? a.u < b.u : a.v < b.v;
                  });
    }

    // The face reader's calls.
    void beginFace(std::uint64_t line)
    {
        faceLine_ = line;
        cornerCount_ = 0;
        cornersWithout_ = 0;
        faceBad_ = false;
        faceOutside_ = false;
        faceTiles_.clear();
        facePoints_.clear();
        if (++faceNumber_ == 0) {
            std::fill(faceMarks_.begin(), faceMarks_.end(), 0);
            faceNumber_ = 1;
        }
    }

    void corner(const obj::Corner& corner, std::uint64_t line)
    {
        ++cornerCount_;
        if (corner.vt == 0) {
            ++cornersWithout_;
            return;
        }
        const std::uint64_t defined = coordinates_.size();
        std::uint64_t at = 0;
        if (!resolveIndex(corner.vt, defined, at)) {
            noteBad(std::to_string(corner.vt), line, defined);
            return;
        }
        const Pair& pair = coordinates_[at];
        int tile = tiles::tileOf(pair);
        if (tile < 0)
            faceOutside_ = true;
        else if (std::exchange(faceMarks_[static_cast<std::size_t>(tile)], faceNumber_) !=
                 faceNumber_)
            faceTiles_.push_back(tile);
        if (survey_.facesDrawn && facePoints_.size() < kMaxDrawnPoints)
            facePoints_.push_back(pair);
    }

    // A corner the element grammar refuses: the face is left out, as one
    // with an index out of range.
    void badCorner(std::string_view written, std::uint64_t line)
    {
        ++cornerCount_;
        noteBad(programs::shortened(written, kShownIndexBytes), line, coordinates_.size());
    }

    void finishFace()
    {
        ++survey_.faces;
        bool crossing = faceOutside_ || faceTiles_.size() > 1;
        if (faceBad_) {
            ++survey_.facesWithBadIndex;
        } else if (cornersWithout_ > 0 || cornerCount_ == 0) {
            survey_.facesWithoutCoordinates.add(faceLine_);
        } else if (faceTiles_.empty()) {
            survey_.facesOutside.add(faceLine_);
        } else if (!crossing) {
            ++tileStats(faceTiles_[0]).wholeFaces;
        } else {
            for (int tile : faceTiles_)
                tileStats(tile).crossingFaces.add(faceLine_);
        }
        if (survey_.facesDrawn && !faceBad_ && cornersWithout_ == 0 && cornerCount_ > 0)
            keepForPicture(crossing);
    }

  private:
    // The size of the line the pair's own tile file writes, with its LF.
    static std::uint64_t writtenSize(const Pair& pair, std::string_view written)
    {
        if (!written.empty())
            return written.size() + 1;
        char text[tiles::kMaxLineSize];
        return tiles::formatCoordinateLine(pair, text);
    }

    TileSurvey& tileStats(int tile)
    {
        std::int32_t& slot = slots_[static_cast<std::size_t>(tile)];
        if (slot < 0) {
            slot = static_cast<std::int32_t>(survey_.tiles.size());
            TileSurvey& added = survey_.tiles.emplace_back();
            added.u = tile / tiles::kTilesPerAxis;
            added.v = tile % tiles::kTilesPerAxis;
        }
        return survey_.tiles[static_cast<std::size_t>(slot)];
    }

    // A 1-based index, or a negative one counting back from the last
    // coordinate read; answers the 0-based position.
    static bool resolveIndex(std::int64_t index, std::uint64_t defined, std::uint64_t& at)
    {
        const std::uint64_t value =
            index < 0 ? 0 - static_cast<std::uint64_t>(index) : static_cast<std::uint64_t>(index);
        if (value > defined)
            return false;
        at = index < 0 ? defined - value : value - 1;
        return true;
    }

    void noteBad(std::string shown, std::uint64_t line, std::uint64_t defined)
    {
        if (!faceBad_ && survey_.badIndices.size() < kExampleLines)
            survey_.badIndices.push_back({line, std::move(shown), defined});
        faceBad_ = true;
    }

    void keepForPicture(bool crossing)
    {
        if (survey_.drawnFaces.size() == kMaxDrawnFaces || facePoints_.size() < cornerCount_ ||
            survey_.drawnPoints.size() + facePoints_.size() > kMaxDrawnPoints) {
            survey_.facesDrawn = false;
            std::vector<DrawnFace>().swap(survey_.drawnFaces);
            std::vector<Pair>().swap(survey_.drawnPoints);
            return;
        }
        survey_.drawnFaces.push_back({static_cast<std::uint32_t>(survey_.drawnPoints.size()),
                                      static_cast<std::uint32_t>(facePoints_.size()), crossing});
        survey_.drawnPoints.insert(survey_.drawnPoints.end(), facePoints_.begin(),
                                   facePoints_.end());
    }

    MeshSurvey& survey_;
    obj::ElementStream<SurveySink> reader_{*this};
    CoordinateStore coordinates_;
    std::vector<std::int32_t> slots_ = std::vector<std::int32_t>(tiles::kTileCount, -1);

    // The face being read.
    std::uint64_t faceLine_ = 0;
    std::uint64_t cornerCount_ = 0;
    std::uint64_t cornersWithout_ = 0;
    bool faceBad_ = false;
    bool faceOutside_ = false;
    std::vector<int> faceTiles_; // the distinct tiles of its corners
    // The number of the last face that had a corner in each tile, so a face
    // of any number of corners finds its distinct tiles in one step each.
    std::vector<std::uint32_t> faceMarks_ = std::vector<std::uint32_t>(tiles::kTileCount);
    std::uint32_t faceNumber_ = 0;
    std::vector<Pair> facePoints_;
    bool withoutNumber_ = false; // the next coordinate's line has no number
};

// The survey counts the runs as text mode reads them, and each coordinate
// line's written form.
static_assert(tiles::TakesRuns<SurveySink> && tiles::TakesWrittenCoordinates<SurveySink> &&
              !tiles::TakesFileText<SurveySink>);
// A shown index is cut between characters, so a few bytes past it are kept.
static_assert(obj::ElementStream<SurveySink>::kCornerRoom >= kShownIndexBytes + 4);

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool surveyMesh(const std::string& path, MeshSurvey& survey, std::string& error,
                std::size_t bufferSize)
{
    // Opened as the split opens it: binary mode, with the reader doing the
    // platform's text mode, and only a regular file (a FIFO or a device is
    // refused at once rather than read forever).
    errno = 0;
    std::unique_ptr<std::FILE, CloseFile> mesh(tiles::openRegularFile(path));
    if (!mesh) {
        error = "cannot open the mesh " + path + ": " +
                (errno ? std::strerror(errno) : "not a regular file");
        return false;
    }
    std::vector<char> buffer(std::max<std::size_t>(bufferSize, 2));
    SurveySink sink(survey);
    errno = 0;
    if (!tiles::readRunsAndCoordinates(mesh.get(), std::span(buffer), sink)) {
        error = "cannot read the mesh " + path +
                (errno ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    sink.finish();
    return true;
}

std::uint64_t tileFileBytes(const MeshSurvey& survey, const TileSurvey& tile)
{
    // Every other tile's coordinate line is a line of zeros in this file.
    std::uint64_t zeroLines = survey.coordinates.count - tile.coordinates.count;
    // The split writes in the platform's text mode: a CR before each line
    // end where that mode writes CR LF.
    std::uint64_t addedCrs = tiles::textFilesEndLinesWithCrLf() ? survey.lineEnds : 0;
    return survey.copiedBytes + zeroLines * tiles::kZeroLine.size() + tile.keptLineBytes + addedCrs;
}

std::string numberedName(const TileSurvey& tile)
{
    return tiles::tileFileName(tile.u, tile.v, true);
}

std::string uvName(const TileSurvey& tile)
{
    return tiles::tileFileName(tile.u, tile.v, false);
}

namespace {

// Whether numbered mode gives the tile a number of its own.
bool isNumbered(const TileSurvey& tile)
{
    return tiles::tileNumber(tile.u, tile.v).has_value();
}

// The coordinates of the tiles `chosen` picks, with the first lines among them all.
template <typename Choice> Occurrences coordinatesOfTiles(const MeshSurvey& survey, Choice chosen)
{
    Occurrences all;
    for (const TileSurvey& tile : survey.tiles) {
        if (!chosen(tile))
            continue;
        all.count += tile.coordinates.count;
        all.firstLines.insert(all.firstLines.end(), tile.coordinates.firstLines.begin(),
                              tile.coordinates.firstLines.end());
    }
    std::sort(all.firstLines.begin(), all.firstLines.end());
    if (all.firstLines.size() > kExampleLines)
        all.firstLines.resize(kExampleLines);
    return all;
}

} // namespace

std::vector<Warning> warningsOf(const MeshSurvey& survey)
{
    std::vector<Warning> warnings;
    auto subject = [](const TileSurvey& tile) {
        return numberedName(tile) + " (u" + std::to_string(tile.u) + " v" + std::to_string(tile.v) +
               ")";
    };
    for (const TileSurvey& tile : survey.tiles) {
        if (tile.onEdge.count == tile.coordinates.count)
            warnings.push_back({"edge-only", subject(tile),
                                "reached only by coordinates on its left or lower edge: an "
                                "integer u or v belongs to the tile it starts, not to the one "
                                "it ends",
                                tile.onEdge.count, tile.onEdge.firstLines, &tile});
        if (survey.faces > 0 && tile.wholeFaces == 0) {
            if (tile.crossingFaces.count > 0)
                warnings.push_back({"no-whole-face", subject(tile),
                                    "holds no whole face: its faces cross into other tiles, and "
                                    "in its file their other corners are written as (0, 0)",
                                    tile.crossingFaces.count, tile.crossingFaces.firstLines,
                                    &tile});
            else
                warnings.push_back({"no-whole-face", subject(tile),
                                    "holds no whole face: no face uses its coordinates, yet it "
                                    "gets a full copy of the mesh",
                                    tile.coordinates.count, tile.coordinates.firstLines, &tile});
        }
    }
    if (survey.withoutNumber.count > 0)
        warnings.push_back({"no-number", "texture-coordinate lines without a number",
                            "no number can be read from them (vt banana 0.5): each takes the "
                            "coordinates of the line before it, as the split reads them",
                            survey.withoutNumber.count, survey.withoutNumber.firstLines});
    if (survey.outside.count > 0)
        warnings.push_back({"outside", "coordinates outside every tile",
                            "negative, 512 or more, or NaN: every tile file writes them as "
                            "vt 0.000000 0.000000",
                            survey.outside.count, survey.outside.firstLines});

    // Numbered mode names tiles with u of 10 or more by u and v.
    bool anyNumbered = std::ranges::any_of(survey.tiles, isNumbered);
    Occurrences uvNamed =
        coordinatesOfTiles(survey, [](const TileSurvey& tile) { return !isNumbered(tile); });
    if (anyNumbered && uvNamed.count > 0)
        warnings.push_back({"mixed-names", "numbered mode",
                            "mixes tile_NNNN and tile_uU_vV names: a tile with u of 10 or more "
                            "has no number of its own and keeps its u/v name",
                            uvNamed.count, uvNamed.firstLines});
    Occurrences above1100 = coordinatesOfTiles(
        survey, [](const TileSurvey& tile) { return isNumbered(tile) && tile.v >= 10; });
    if (above1100.count > 0)
        warnings.push_back({"above-1100", "numbered mode",
                            "numbers tiles with v of 10 or more above 1100: many tools that "
                            "read numbered tile sets stop at 1100",
                            above1100.count, above1100.firstLines});

    if (survey.facesWithBadIndex > 0) {
        std::vector<std::uint64_t> lines;
        for (const BadIndex& bad : survey.badIndices)
            lines.push_back(bad.line);
        warnings.push_back({"bad-index", "faces with a texture-coordinate index out of range",
                            "an index names no coordinate read before the face, or a corner "
                            "is not one the OBJ element grammar reads: the face is "
                            "left out of the counts",
                            survey.facesWithBadIndex, lines});
    }
    return warnings;
}

} // namespace quarnel::report
