#include "report/uv_picture.h"

#include "programs/utf8.h"
#include "tiles/tile_split.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace quarnel::report {

namespace {

const char kFaceColour[] = "#1f4e8c";
const char kTileColour[] = "#4a90d9";
const char kWarningColour[] = "#d0021b";
const char kEdgeColour[] = "#f5a623";
const char kOutsideColour[] = "#9b9b9b";
// Keeps a label readable over the faces drawn under it.
const char kHalo[] = " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"";

// Occupied tiles drawn one by one up to this many; beyond it they are shaded
// in square blocks of tiles, at most kMaxBlocksPerAxis on each axis, so that
// the picture stays a size a renderer takes whatever the mesh.
constexpr std::size_t kMaxTilesDrawn = 4096;
constexpr int kMaxBlocksPerAxis = 64;
// Tile labels are drawn only where their cell holds them readably.
constexpr double kSmallestLabelledCell = 54;
// Grid lines only where they leave room between them.
constexpr double kSmallestGridCell = 6;

std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : programs::validUtf8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control bytes are not allowed in XML at all.
            out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Texture space to picture space: the occupied tiles' range, one cell per
// tile, v upwards, with a band below and left of the grid for what lies
// outside it.
struct Frame {
    int minU = 0, maxU = 0, minV = 0, maxV = 0;
    double cell = 0; // a tile's side, in pixels
    double band = 0; // the band's width, in pixels
    double left = 20, top = 70;
    int block = 1; // tiles on each side of a drawn block

    double x(double u) const { return left + band + (u - minU) * cell; }
    double y(double v) const { return top + (maxV + 1 - v) * cell; }
    double gridRight() const { return x(maxU + 1); }
    double gridBottom() const { return y(minV); }
    double width() const { return std::max(gridRight() + band + 20, 840.0); }
    double height() const { return gridBottom() + band + 70; }
    double font() const { return std::clamp(cell / 9, 6.0, 15.0); }
    bool labelsTiles() const { return block == 1 && cell >= kSmallestLabelledCell; }

    // A corner's place, with what lies beyond the grid kept in the band.
    double clampedX(float u) const
    {
        const double beyond = band / 2 / cell;
        if (std::isnan(u))
            return x(minU - beyond);
        return x(std::clamp<double>(u, minU - beyond, maxU + 1 + beyond));
    }
    double clampedY(float v) const
    {
        const double beyond = band / 2 / cell;
        if (std::isnan(v))
            return y(minV - beyond);
        return y(std::clamp<double>(v, minV - beyond, maxV + 1 + beyond));
    }
};

Frame frameOf(const MeshSurvey& survey)
{
    Frame frame;
    if (!survey.tiles.empty()) {
        frame.minU = frame.maxU = survey.tiles[0].u;
        frame.minV = frame.maxV = survey.tiles[0].v;
    }
    for (const TileSurvey& tile : survey.tiles) {
        frame.minU = std::min(frame.minU, tile.u);
        frame.maxU = std::max(frame.maxU, tile.u);
        frame.minV = std::min(frame.minV, tile.v);
        frame.maxV = std::max(frame.maxV, tile.v);
    }
    const int side = std::max(frame.maxU - frame.minU, frame.maxV - frame.minV) + 1;
    frame.cell = std::min(960.0 / side, 240.0);
    frame.band = std::max(0.4 * frame.cell, 24.0);
    if (survey.tiles.size() > kMaxTilesDrawn)
        frame.block = (side + kMaxBlocksPerAxis - 1) / kMaxBlocksPerAxis;
    return frame;
}

// The tiles a warning is about, drawn with a warning border.
std::set<std::pair<int, int>> tilesWithWarnings(const MeshSurvey& survey)
{
    std::set<std::pair<int, int>> marked;
    for (const Warning& warning : warningsOf(survey))
        if (warning.tile)
            marked.insert({warning.tile->u, warning.tile->v});
    return marked;
}

// The tile's label: its number, or its u and v where it has none of its own.
std::string tileLabel(const TileSurvey& tile)
{
    if (const std::optional<int> number = tiles::tileNumber(tile.u, tile.v))
        return std::to_string(*number);
    return "u" + std::to_string(tile.u) + "_v" + std::to_string(tile.v);
}

void writeHeading(std::ostream& out, const Frame& frame, const std::string& title,
                  const MeshSurvey& survey)
{
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(frame.width())
        << "\" height=\"" << number(frame.height()) << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"20\" y=\"24\" font-size=\"15\">" << xmlText(title) << "</text>\n"
        << "<text x=\"20\" y=\"46\" font-size=\"12\">";
    if (survey.facesDrawn)
        out << "faces drawn one by one (" << survey.faces << " faces)";
    else
        out << "per-tile density: " << survey.faces << " faces, more than " << kMaxDrawnFaces
            << " are not drawn one by one";
    if (frame.block > 1)
        out << "; " << survey.tiles.size() << " tiles, shaded in blocks of " << frame.block
            << " by " << frame.block;
    out << "</text>\n";
}

// The region left of u = 0 and below v = 0 where outside coordinates lie
// (and where those of 512 or more, or NaN, are drawn too); its caption goes
// with the labels, over the faces.
void writeOutsideBand(std::ostream& out, std::ostream& labels, const Frame& frame,
                      const MeshSurvey& survey)
{
    if (survey.outside.count == 0)
        return;
    const double bottom = frame.gridBottom() + frame.band;
    out << "<path d=\"M" << number(frame.left) << "," << number(frame.top) << " h"
        << number(frame.band) << " V" << number(frame.gridBottom()) << " H"
        << number(frame.gridRight() + frame.band) << " V" << number(bottom) << " H"
        << number(frame.left) << " Z\" fill=\"" << kOutsideColour << "\" fill-opacity=\"0.3\"/>\n";
    labels << "<text x=\"" << number(frame.x(frame.minU) + 4) << "\" y=\"" << number(bottom - 6)
           << "\" font-size=\"11\"" << kHalo << ">outside every tile: " << survey.outside.count
           << " coordinates, written as (0, 0) in every file</text>\n";
}

// The grid of tiles over the occupied range: one path, and only its border
// where the cells are too small for lines between them.
void writeGrid(std::ostream& out, const Frame& frame)
{
    out << "<path d=\"M" << number(frame.x(frame.minU)) << "," << number(frame.y(frame.maxV + 1))
        << " H" << number(frame.gridRight()) << " V" << number(frame.gridBottom()) << " H"
        << number(frame.x(frame.minU)) << " Z";
    if (frame.cell >= kSmallestGridCell) {
        for (int u = frame.minU + 1; u <= frame.maxU; ++u)
            out << " M" << number(frame.x(u)) << "," << number(frame.y(frame.maxV + 1)) << " V"
                << number(frame.gridBottom());
        for (int v = frame.minV + 1; v <= frame.maxV; ++v)
            out << " M" << number(frame.x(frame.minU)) << "," << number(frame.y(v)) << " H"
                << number(frame.gridRight());
    }
    out << "\" fill=\"none\" stroke=\"#cccccc\"/>\n";
}

// One square of the picture's tiles: a tile, or a block of them.
void writeSquare(std::ostream& out, const Frame& frame, int u, int v, int side, double shade,
                 bool warned)
{
    const double right = frame.x(std::min(u + side, frame.maxU + 1));
    const double top = frame.y(std::min(v + side, frame.maxV + 1));
    char opacity[16];
    std::snprintf(opacity, sizeof opacity, "%.2f", shade);
    out << "<rect x=\"" << number(frame.x(u)) << "\" y=\"" << number(top) << "\" width=\""
        << number(right - frame.x(u)) << "\" height=\"" << number(frame.y(v) - top) << "\" fill=\""
        << kTileColour << "\" fill-opacity=\"" << opacity << "\" stroke=\""
        << (warned ? kWarningColour : "#555555") << "\" stroke-width=\"" << (warned ? 3 : 1)
        << "\"/>\n";
}

// The tile's name and counts, in its top left corner.
void writeTileLabel(std::ostream& labels, const Frame& frame, const TileSurvey& tile)
{
    const double x = frame.x(tile.u) + frame.font() / 2, y = frame.y(tile.v + 1);
    labels << "<text x=\"" << number(x) << "\" y=\"" << number(y + frame.font() * 1.3)
           << "\" font-size=\"" << number(frame.font()) << "\" font-weight=\"bold\"" << kHalo << ">"
           << tileLabel(tile) << "</text>\n";
    const std::string counts[] = {
        std::to_string(tile.coordinates.count) + " vt",
        std::to_string(tile.wholeFaces) + " whole",
        std::to_string(tile.crossingFaces.count) + " crossing",
    };
    for (std::size_t i = 0; i < std::size(counts); ++i)
        labels << "<text x=\"" << number(x) << "\" y=\""
               << number(y + frame.font() * (2.4 + 0.95 * static_cast<double>(i)))
               << "\" font-size=\"" << number(frame.font() * 0.8) << "\"" << kHalo << ">"
               << counts[i] << "</text>\n";
}

// The occupied tiles, or blocks of them, shaded by their coordinates where
// the faces are not drawn, and bordered in the warning colour where a
// warning is about them.
void writeTiles(std::ostream& out, std::ostream& labels, const Frame& frame,
                const MeshSurvey& survey)
{
    struct Square {
        std::uint64_t coordinates = 0;
        bool warned = false;
    };
    const auto marked = tilesWithWarnings(survey);
    std::map<std::pair<int, int>, Square> squares; // by the block's first tile
    for (const TileSurvey& tile : survey.tiles) {
        const int u = frame.minU + (tile.u - frame.minU) / frame.block * frame.block;
        const int v = frame.minV + (tile.v - frame.minV) / frame.block * frame.block;
        Square& square = squares[{u, v}];
        square.coordinates += tile.coordinates.count;
        square.warned = square.warned || marked.count({tile.u, tile.v}) > 0;
        if (frame.labelsTiles())
            writeTileLabel(labels, frame, tile);
    }
    std::uint64_t densest = 1;
    for (const auto& [place, square] : squares)
        densest = std::max(densest, square.coordinates);
    for (const auto& [place, square] : squares) {
        const double shade = survey.facesDrawn
                                 ? 0.12
                                 : 0.1 + 0.75 * static_cast<double>(square.coordinates) /
                                             static_cast<double>(densest);
        writeSquare(out, frame, place.first, place.second, frame.block, shade, square.warned);
    }
}

// The faces kept for the picture, and the coordinates on tile edges.
void writeFaces(std::ostream& out, const Frame& frame, const MeshSurvey& survey)
{
    if (survey.facesDrawn) {
        for (const DrawnFace& face : survey.drawnFaces) {
            out << "<polygon points=\"";
            for (std::uint32_t i = 0; i < face.pointCount; ++i) {
                const tiles::Pair& point = survey.drawnPoints[face.firstPoint + i];
                out << (i ? " " : "") << number(frame.clampedX(point.u)) << ","
                    << number(frame.clampedY(point.v));
            }
            const char* colour = face.crossing ? kWarningColour : kFaceColour;
            out << "\" fill=\"" << colour << "\" fill-opacity=\"0.15\" stroke=\"" << colour
                << "\" stroke-width=\"0.6\"/>\n";
        }
    }
    for (const tiles::Pair& point : survey.edgePoints)
        out << "<circle cx=\"" << number(frame.clampedX(point.u)) << "\" cy=\""
            << number(frame.clampedY(point.v)) << "\" r=\"2.5\" fill=\"" << kEdgeColour << "\"/>\n";
}

void writeLegend(std::ostream& out, const Frame& frame)
{
    struct Entry {
        const char* colour;
        const char* text;
    } entries[] = {
        {kFaceColour, "face within one tile"},
        {kWarningColour, "face crossing tiles; tile with a warning"},
        {kEdgeColour, "coordinate on a tile edge"},
        {kOutsideColour, "outside every tile"},
    };
    double x = 20;
    const double y = frame.height() - 40;
    for (const Entry& entry : entries) {
        out << "<rect x=\"" << number(x) << "\" y=\"" << number(y)
            << "\" width=\"12\" height=\"12\" fill=\"" << entry.colour << "\"/>\n"
            << "<text x=\"" << number(x + 16) << "\" y=\"" << number(y + 10)
            << "\" font-size=\"11\">" << entry.text << "</text>\n";
        x += 40 + 6.2 * static_cast<double>(std::string(entry.text).size());
    }
}

} // namespace

void writePicture(std::ostream& out, const std::string& title, const MeshSurvey& survey)
{
    const Frame frame = frameOf(survey);
    std::ostringstream labels; // drawn last, over the faces
    writeHeading(out, frame, title, survey);
    writeOutsideBand(out, labels, frame, survey);
    writeGrid(out, frame);
    writeTiles(out, labels, frame, survey);
    writeFaces(out, frame, survey);
    out << labels.str();
    writeLegend(out, frame);
    out << "</svg>\n";
}

} // namespace quarnel::report
