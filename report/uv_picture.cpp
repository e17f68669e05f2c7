#include "report/uv_picture.h"

#include "report/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : validUtf8(text)) {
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
    double cell = 0;
    double band = 0.4; // in tiles
    double left = 0, top = 0;

    double x(double u) const { return left + (band + u - minU) * cell; }
    double y(double v) const { return top + (maxV + 1 - v) * cell; }
    // A corner's place, with what lies beyond the grid kept at its border.
    double clampedX(float u) const
    {
        if (std::isnan(u))
            return x(minU - band / 2);
        return x(std::clamp<double>(u, minU - band / 2, maxU + 1 + band / 2));
    }
    double clampedY(float v) const
    {
        if (std::isnan(v))
            return y(minV - band / 2);
        return y(std::clamp<double>(v, minV - band / 2, maxV + 1 + band / 2));
    }
};

// The tiles a warning is about, drawn with a warning border.
std::set<std::pair<int, int>> tilesWithWarnings(const MeshSurvey& survey)
{
    std::set<std::pair<int, int>> marked;
    for (const Warning& warning : warningsOf(survey))
        if (warning.tile)
            marked.insert({warning.tile->u, warning.tile->v});
    return marked;
}

// The tile's label: its numbered-mode name without "tile_" and ".obj", so its
// number, or its u and v where it has none of its own.
std::string tileLabel(const TileSurvey& tile)
{
    std::string name = numberedName(tile);
    return name.substr(5, name.size() - 9);
}

} // namespace

void writePicture(std::ostream& out, const std::string& title, const MeshSurvey& survey)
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
    int columns = frame.maxU - frame.minU + 1;
    int rows = frame.maxV - frame.minV + 1;
    frame.cell = std::clamp(960.0 / std::max(columns, rows), 4.0, 240.0);
    frame.left = 20;
    frame.top = 70;
    const double width = std::max(frame.x(frame.maxU + 1) + frame.band * frame.cell + 20, 840.0);
    const double gridBottom = frame.y(frame.minV) + frame.band * frame.cell;
    const double height = gridBottom + 70;
    const double font = std::clamp(frame.cell / 9, 6.0, 15.0);

    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width) << "\" height=\""
        << number(height) << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"20\" y=\"24\" font-size=\"15\">" << xmlText(title) << "</text>\n"
        << "<text x=\"20\" y=\"46\" font-size=\"12\">";
    if (survey.facesDrawn)
        out << "faces drawn one by one (" << survey.faces << " faces)";
    else
        out << "per-tile density: " << survey.faces << " faces, more than " << kMaxDrawnFaces
            << " are not drawn one by one";
    out << "</text>\n";

    if (survey.outside.count > 0) {
        // The region left of u = 0 and below v = 0 where outside coordinates lie
        // (and where those of 512 or more, or NaN, are drawn too).
        double bandWidth = frame.band * frame.cell;
        out << "<path d=\"M" << number(frame.left) << "," << number(frame.top) << " h"
            << number(bandWidth) << " V" << number(frame.y(frame.minV)) << " H"
            << number(frame.x(frame.maxU + 1) + bandWidth) << " V" << number(gridBottom) << " H"
            << number(frame.left) << " Z\" fill=\"" << kOutsideColour
            << "\" fill-opacity=\"0.3\"/>\n"
            << "<text x=\"" << number(frame.x(frame.minU) + 4) << "\" y=\""
            << number(gridBottom - 4) << "\" font-size=\"" << number(std::max(font, 9.0))
            << "\">outside every tile: " << survey.outside.count
            << " coordinates, written as (0, 0) in every file</text>\n";
    }

    std::uint64_t densest = 1;
    for (const TileSurvey& tile : survey.tiles)
        densest = std::max(densest, tile.coordinates.count);
    const auto marked = tilesWithWarnings(survey);
    std::ostringstream labels; // drawn last, over the faces
    std::size_t next = 0;      // survey.tiles is in u, v order
    for (int u = frame.minU; u <= frame.maxU; ++u) {
        for (int v = frame.minV; v <= frame.maxV; ++v) {
            double x = frame.x(u), y = frame.y(v + 1);
            const TileSurvey* tile = nullptr;
            if (next < survey.tiles.size() && survey.tiles[next].u == u &&
                survey.tiles[next].v == v)
                tile = &survey.tiles[next++];
            out << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\""
                << number(frame.cell) << "\" height=\"" << number(frame.cell) << "\"";
            if (!tile) {
                out << " fill=\"none\" stroke=\"#cccccc\"/>\n";
                continue;
            }
            double shade = survey.facesDrawn
                               ? 0.12
                               : 0.1 + 0.75 * static_cast<double>(tile->coordinates.count) /
                                           static_cast<double>(densest);
            bool warned = marked.count({u, v}) > 0;
            char opacity[16];
            std::snprintf(opacity, sizeof opacity, "%.2f", shade);
            out << " fill=\"" << kTileColour << "\" fill-opacity=\"" << opacity << "\""
                << " stroke=\"" << (warned ? kWarningColour : "#555555") << "\" stroke-width=\""
                << (warned ? 3 : 1) << "\"/>\n";
            labels << "<text x=\"" << number(x + font / 2) << "\" y=\"" << number(y + font * 1.3)
                   << "\" font-size=\"" << number(font) << "\" font-weight=\"bold\"" << kHalo << ">"
                   << tileLabel(*tile) << "</text>\n";
            const std::string counts[] = {
                std::to_string(tile->coordinates.count) + " vt",
                std::to_string(tile->wholeFaces) + " whole",
                std::to_string(tile->crossingFaces.count) + " crossing",
            };
            for (std::size_t i = 0; i < 3; ++i)
                labels << "<text x=\"" << number(x + font / 2) << "\" y=\""
                       << number(y + font * (2.4 + 0.95 * static_cast<double>(i)))
                       << "\" font-size=\"" << number(font * 0.8) << "\"" << kHalo << ">"
                       << counts[i] << "</text>\n";
        }
    }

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

    out << labels.str();

    // The legend.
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
    for (const Entry& entry : entries) {
        out << "<rect x=\"" << number(x) << "\" y=\"" << number(height - 40)
            << "\" width=\"12\" height=\"12\" fill=\"" << entry.colour << "\"/>\n"
            << "<text x=\"" << number(x + 16) << "\" y=\"" << number(height - 30)
            << "\" font-size=\"11\">" << entry.text << "</text>\n";
        x += 40 + 6.2 * static_cast<double>(std::string(entry.text).size());
    }
    out << "</svg>\n";
}

} // namespace quarnel::report
