#include "pack/mesh_scan.h"

#include "obj/decimal_text.h"
#include "obj/elements.h"
#include "pack/mesh_lines.h"

#include <algorithm>

namespace quarnel::pack {

namespace {

constexpr std::uint64_t kProgressStep = 4 << 20;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class Scanner {
  public:
    explicit Scanner(MeshScan& scan) : scan_(scan) { scan_.materials.emplace_back(); }
    bool line(std::string_view text, std::uint64_t number);

  private:
    bool element(std::string_view text, std::size_t at, std::uint64_t number);
    void use(std::uint32_t coordinate);
    bool fail(std::uint64_t number, const std::string& why)
    {
        scan_.error = "line " + std::to_string(number) + ": " + why;
        return false;
    }

    MeshScan& scan_;
    std::unordered_map<std::string, std::uint32_t> byName_;
    std::uint32_t material_ = 0;
    std::vector<obj::Corner> read_;
    std::vector<std::uint32_t> corners_;
};

bool Scanner::line(std::string_view text, std::uint64_t number)
{
    Words words(text);
    const std::string_view keyword = words.next();
    if (keyword == "vt") {
        if (scan_.coordinates.size() >= kOutside - 1)
            return fail(number, "more texture coordinates than quarnel-pack takes");
        const std::string_view u = words.next();
        const std::string_view v = words.next();
        const bool inside = inUnitInterval(u) && (v.empty() || inUnitInterval(v));
        scan_.coordinates.push_back(inside ? 0 : kOutside);
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        return element(text, words.position(), number);
    } else if (keyword == "usemtl") {
        const std::string name(trimmed(
            text.substr(static_cast<std::size_t>(keyword.data() + keyword.size() - text.data()))));
        const auto [at, fresh] =
            byName_.emplace(name, static_cast<std::uint32_t>(scan_.materials.size()));
        if (fresh) {
            MaterialUse use;
            use.name = name;
            scan_.materials.push_back(use);
        }
        material_ = at->second;
    } else if (keyword == "mtllib") {
        for (std::string_view name = words.next(); !name.empty(); name = words.next())
            scan_.materialFiles.emplace_back(name);
    }
    return true;
}

bool Scanner::element(std::string_view text, std::size_t at, std::uint64_t number)
{
    corners_.clear();
    if (!obj::readCorners(text, at, read_))
        return fail(number, "an element's corner is not v, v/vt, v//vn or v/vt/vn");
    const auto count = static_cast<std::int64_t>(scan_.coordinates.size());
    for (const obj::Corner& corner : read_) {
        if (corner.vt == 0)
            continue;
        const std::int64_t resolved = corner.vt < 0 ? count + corner.vt : corner.vt - 1;
        if (resolved < 0 || resolved >= count)
            return fail(number, "an element refers to a texture coordinate not defined before it");
        corners_.push_back(static_cast<std::uint32_t>(resolved));
    }
    MaterialUse& material = scan_.materials[material_];
    ++scan_.elements;
    ++material.faces;
    if (material.firstFace == 0)
        material.firstFace = scan_.elements;
    if (corners_.empty())
        return true;
    ++material.facesWithCoordinates;
    bool outside = false;
    for (std::uint32_t coordinate : corners_) {
        outside = outside || (scan_.coordinates[coordinate] & kOutside);
        use(coordinate);
    }
    if (outside && material.wrappingFaces++ < kLinesTold)
        material.wrappingLines.push_back(number);
    return true;
}

// Counts `coordinate` as used by the current material's faces.
void Scanner::use(std::uint32_t coordinate)
{
    std::uint32_t& user = scan_.coordinates[coordinate];
    const std::uint32_t mine = material_ + 1;
    if ((user & ~kOutside) == 0) {
        user |= mine;
        return;
    }
    if ((user & ~kOutside) == mine)
        return;
    std::vector<std::uint32_t>& more = scan_.moreUsers[coordinate];
    if (std::find(more.begin(), more.end(), material_) == more.end())
        more.push_back(material_);
}

} // namespace

bool inUnitInterval(std::string_view text)
{
    // The usual form: digits with a point among them, no sign or exponent.
    std::size_t at = 0;
    bool one = false, digits = false;
    while (at < text.size() && text[at] == '0')
        ++at, digits = true;
    if (at < text.size() && text[at] == '1')
        ++at, one = digits = true;
    if (at == text.size() || text[at] == '.') {
        std::size_t end = at + (at < text.size());
        bool nonZero = false;
        for (; end < text.size() && isDigit(text[end]); ++end)
            nonZero = nonZero || text[end] != '0';
        digits = digits || end > at + 1;
        if (end == text.size() && digits)
            return !(one && nonZero);
    }
    if (!obj::isDecimalNumber(text))
        return false;
    return obj::signMinusInteger(text, 0) >= 0 && obj::signMinusInteger(text, 1) <= 0;
}

bool scanMesh(std::FILE* mesh, MeshScan& scan,
              const std::function<void(std::uint64_t bytesRead)>& progress)
{
    MeshLines lines(mesh);
    Scanner scanner(scan);
    std::uint64_t told = 0;
    for (std::string_view line; lines.next(line);) {
        if (!scanner.line(line, lines.lineNumber()))
            return false;
        if (lines.bytesRead() - told >= kProgressStep) {
            told = lines.bytesRead();
            progress(told);
        }
    }
    if (lines.failed()) {
        scan.error = "a read failed";
        return false;
    }
    return true;
}

} // namespace quarnel::pack
