#include "pack/mesh_write.h"

#include "obj/decimal_text.h"
#include "obj/elements.h"
#include "pack/mesh_lines.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace quarnel::pack {

namespace {

constexpr std::uint64_t kProgressStep = 4 << 20;

} // namespace

CoordinateCopies::CoordinateCopies(const MeshScan& scan, const Plan& plan)
    : scan_(scan), plan_(plan)
{
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> found;
    for (const auto& [i, more] : scan.moreUsers) {
        std::vector<std::uint32_t> outputs{outputOf(scan.coordinates[i] & ~kOutside)};
        for (std::uint32_t material : more)
            outputs.push_back(plan.outputOf[material]);
        std::sort(outputs.begin(), outputs.end());
        outputs.erase(std::unique(outputs.begin(), outputs.end()), outputs.end());
        if (outputs.size() > 1)
            found.emplace_back(i, std::move(outputs));
    }
    std::sort(found.begin(), found.end());
    for (auto& [i, outputs] : found) {
        several_.push_back(i);
        extraBefore_.push_back(total_);
        total_ += outputs.size() - 1;
        outputs_.push_back(std::move(outputs));
    }
}

std::uint32_t CoordinateCopies::outputOf(std::uint32_t user) const
{
    return user == 0 ? 0 : plan_.outputOf[user - 1];
}

void CoordinateCopies::outputsOf(std::uint32_t i, std::vector<std::uint32_t>& outputs) const
{
    const auto at = std::lower_bound(several_.begin(), several_.end(), i);
    if (at != several_.end() && *at == i) {
        outputs = outputs_[static_cast<std::size_t>(at - several_.begin())];
        return;
    }
    outputs.assign(1, outputOf(scan_.coordinates[i] & ~kOutside));
}

std::uint64_t CoordinateCopies::writtenBefore(std::uint32_t i) const
{
    const auto at = std::lower_bound(several_.begin(), several_.end(), i);
    const auto j = static_cast<std::size_t>(at - several_.begin());
    return i + (j < extraBefore_.size() ? extraBefore_[j] : total_);
}

std::uint64_t CoordinateCopies::writtenIndex(std::uint32_t i, std::uint32_t output) const
{
    const std::uint64_t first = writtenBefore(i);
    const auto at = std::lower_bound(several_.begin(), several_.end(), i);
    if (at == several_.end() || *at != i)
        return first;
    const std::vector<std::uint32_t>& outputs =
        outputs_[static_cast<std::size_t>(at - several_.begin())];
    const auto rank = std::find(outputs.begin(), outputs.end(), output) - outputs.begin();
    return first + static_cast<std::uint64_t>(rank);
}

namespace {

class Writer {
  public:
    Writer(const MeshWriting& writing, OutputFile& out)
        : writing_(writing), scan_(*writing.scan), plan_(*writing.plan), copies_(*writing.copies),
          out_(out)
    {
        for (std::uint32_t i = 0; i < scan_.materials.size(); ++i)
            byName_.emplace(scan_.materials[i].name, i);
    }
    bool line(std::string_view text);
    bool complete() const { return coordinatesRead_ == scan_.coordinates.size(); }

  private:
    void coordinate(std::string_view text, std::string_view u, std::string_view v);
    void writeMoved(std::string_view text, std::string_view u, std::string_view v,
                    const Tile& tile);
    bool element(std::string_view text, std::size_t at);

    const MeshWriting& writing_;
    const MeshScan& scan_;
    const Plan& plan_;
    const CoordinateCopies& copies_;
    OutputFile& out_;
    std::unordered_map<std::string, std::uint32_t> byName_;
    std::uint32_t material_ = 0;
    std::uint64_t coordinatesRead_ = 0;
    std::uint64_t coordinatesWritten_ = 0;
    bool materialFileNamed_ = false;
    std::vector<std::uint32_t> outputs_;
    std::string moved_;
};

bool Writer::line(std::string_view text)
{
    Words words(text);
    const std::string_view keyword = words.next();
    if (keyword == "vt") {
        if (coordinatesRead_ == scan_.coordinates.size())
            return false; // more than the first pass read
        const std::string_view u = words.next();
        const std::string_view v = words.next();
        coordinate(text, u, v);
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        if (copies_.allOnce()) {
            out_.write(text);
            return true;
        }
        return element(text, words.position());
    } else if (keyword == "usemtl") {
        const auto at = byName_.find(std::string(trimmed(
            text.substr(static_cast<std::size_t>(keyword.data() + keyword.size() - text.data())))));
        if (at == byName_.end())
            return false;
        material_ = at->second;
        if (const std::uint32_t output = plan_.outputOf[material_]) {
            const PackedTile& tile = plan_.tiles[output - 1];
            out_.write(text.substr(0, static_cast<std::size_t>(keyword.data() - text.data())));
            out_.write("usemtl ");
            out_.write(plan_.groups[tile.group].name);
            out_.write(lineEnd(text));
            return true;
        }
        out_.write(text);
    } else if (keyword == "mtllib") {
        // One material file holds every material the mesh uses now.
        if (!materialFileNamed_) {
            out_.write("mtllib ");
            out_.write(writing_.materialFile);
            out_.write(lineEnd(text).empty() ? std::string_view("\n") : lineEnd(text));
            materialFileNamed_ = true;
        }
    } else {
        out_.write(text);
    }
    return true;
}

void Writer::coordinate(std::string_view text, std::string_view u, std::string_view v)
{
    const auto i = static_cast<std::uint32_t>(coordinatesRead_++);
    copies_.outputsOf(i, outputs_);
    for (std::uint32_t output : outputs_) {
        if (output == 0)
            out_.write(text);
        else
            writeMoved(text, u, v, plan_.tiles[output - 1].tile);
        ++coordinatesWritten_;
    }
}

// The coordinate line with its numbers moved by `tile`, every other byte as
// it stands. The first pass found both numbers to be decimals in 0..1.
void Writer::writeMoved(std::string_view text, std::string_view u, std::string_view v,
                        const Tile& tile)
{
    moved_.clear();
    auto before = [&](std::string_view word) {
        return static_cast<std::size_t>(word.data() - text.data());
    };
    // A number that does not move keeps its text.
    auto move = [&](std::string_view number, int by) {
        if (by == 0)
            moved_.append(number);
        else
            obj::appendMinusInteger(number, -by, moved_);
    };
    moved_.append(text.substr(0, before(u)));
    move(u, tile.u);
    std::size_t rest = before(u) + u.size();
    if (!v.empty()) {
        moved_.append(text.substr(rest, before(v) - rest));
        move(v, tile.v);
        rest = before(v) + v.size();
    } else if (tile.v != 0) {
        moved_ += ' ';
        moved_ += std::to_string(tile.v);
    }
    moved_.append(text.substr(rest));
    out_.write(moved_);
}

// An element whose corners' texture coordinates are renumbered where
// coordinates before them were written more than once; every other byte as
// it stands.
bool Writer::element(std::string_view text, std::size_t at)
{
    moved_.clear();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* copied = begin;
    const std::uint32_t output = plan_.outputOf[material_];
    const auto read = static_cast<std::int64_t>(coordinatesRead_);
    for (const char* p = begin + at;;) {
        while (p < end && obj::isBlankAt(text, static_cast<std::size_t>(p - begin)))
            ++p;
        if (p == end || *p == '#')
            break;
        obj::Corner corner;
        const char* const stop = obj::readCorner(begin, p, end, corner);
        if (!stop)
            return false;
        if (corner.vt != 0) {
            const std::int64_t resolved = corner.vt < 0 ? read + corner.vt : corner.vt - 1;
            if (resolved < 0 || resolved >= read)
                return false;
            const std::uint64_t written =
                copies_.writtenIndex(static_cast<std::uint32_t>(resolved), output);
            const std::int64_t index =
                corner.vt < 0 ? static_cast<std::int64_t>(written - coordinatesWritten_)
                              : static_cast<std::int64_t>(written) + 1;
            if (index != corner.vt) {
                const char* const field = std::find(p, stop, '/') + 1;
                moved_.append(copied, field);
                char digits[24];
                moved_.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
                copied = std::find(field, stop, '/');
            }
        }
        p = stop;
    }
    if (copied == begin) {
        out_.write(text);
        return true;
    }
    moved_.append(copied, end);
    out_.write(moved_);
    return true;
}

} // namespace

bool writePackedMesh(std::FILE* mesh, const MeshWriting& writing, OutputFile& out)
{
    if (std::fseek(mesh, 0, SEEK_SET) != 0)
        return false;
    MeshLines lines(mesh);
    Writer writer(writing, out);
    std::uint64_t told = 0;
    for (std::string_view line; lines.next(line);) {
        if (!writer.line(line))
            return false;
        if (lines.bytesRead() - told >= kProgressStep) {
            told = lines.bytesRead();
            writing.progress(told);
        }
    }
    return !lines.failed() && writer.complete();
}

} // namespace quarnel::pack
