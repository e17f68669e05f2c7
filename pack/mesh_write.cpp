#include "pack/mesh_write.h"

#include "obj/decimal_text.h"
#include "obj/elements.h"
#include "pack/mesh_lines.h"

#include "programs/mesh_parts.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

enum class Written {
    same,      // the line stands as it is: the caller copies it
    rewritten, // written
    failed,    // the mesh is not what the first pass read
};

bool isOrigin(const Tile& tile)
{
    return tile.u == 0 && tile.v == 0;
}

class Writer {
  public:
    // The writer of one part of the mesh into `out`.
    Writer(const MeshWriting& writing, const MeshPart& part, std::string& out)
        : writing_(writing), scan_(*writing.scan), plan_(*writing.plan), copies_(*writing.copies),
          out_(out), material_(part.material), coordinatesRead_(part.coordinates),
          coordinatesWritten_(copies_.writtenBefore(static_cast<std::uint32_t>(part.coordinates))),
          materialFileNamed_(part.libraryBefore)
    {
        for (std::uint32_t i = 0; i < scan_.materials.size(); ++i)
            byName_.emplace(scan_.materials[i].name, i);
    }
    Written line(std::string_view text);
    // Whether the part held the coordinates the first pass found in it.
    bool complete(std::uint64_t coordinatesAfter) const
    {
        return coordinatesRead_ == coordinatesAfter;
    }
    // A line that stands as it is, written with those right before it.
    void keep(std::string_view line)
    {
        if (runSize_ && run_ + runSize_ == line.data()) {
            runSize_ += line.size();
            return;
        }
        writeRun();
        run_ = line.data();
        runSize_ = line.size();
    }
    void writeRun()
    {
        out_.append(run_, runSize_);
        runSize_ = 0;
    }

  private:
    Written coordinate(std::string_view text, std::string_view u, std::string_view v);
    Written material(std::string_view text, const Words& words);
    void writeMoved(std::string_view text, std::string_view u, std::string_view v,
                    const Tile& tile);
    Written element(std::string_view text, std::size_t at);

    const MeshWriting& writing_;
    const MeshScan& scan_;
    const Plan& plan_;
    const CoordinateCopies& copies_;
    std::string& out_;
    std::unordered_map<std::string, std::uint32_t> byName_;
    std::uint32_t material_ = 0;
    std::uint64_t coordinatesRead_ = 0;
    std::uint64_t coordinatesWritten_ = 0;
    bool materialFileNamed_ = false;
    std::vector<std::uint32_t> outputs_;
    std::string moved_;
    const char* run_ = nullptr; // the lines kept, not written yet
    std::size_t runSize_ = 0;

    void put(std::string_view text)
    {
        writeRun();
        out_.append(text);
    }
};

Written Writer::line(std::string_view text)
{
    Words words(text);
    switch (lineKeyword(text, words)) {
    case Keyword::coordinate: {
        if (coordinatesRead_ == scan_.coordinates.size())
            return Written::failed; // more than the first pass read
        const std::string_view u = words.next();
        const std::string_view v = words.next();
        return coordinate(text, u, v);
    }
    case Keyword::element:
        return copies_.allOnce() ? Written::same : element(text, words.position());
    case Keyword::material:
        return material(text, words);
    case Keyword::library:
        // One material file holds every material the mesh uses now.
        if (!materialFileNamed_) {
            put("mtllib ");
            put(writing_.materialFile);
            put(lineEnd(text).empty() ? std::string_view("\n") : lineEnd(text));
            materialFileNamed_ = true;
        }
        return Written::rewritten;
    case Keyword::other:
        break;
    }
    return Written::same;
}

Written Writer::material(std::string_view text, const Words& words)
{
    const auto at = byName_.find(std::string(trimmed(text.substr(words.position()))));
    if (at == byName_.end())
        return Written::failed;
    material_ = at->second;
    const std::uint32_t output = plan_.outputOf[material_];
    if (output == 0)
        return Written::same;
    put(text.substr(0, static_cast<std::size_t>(text.find('u'))));
    put("usemtl ");
    put(plan_.groups[plan_.tiles[output - 1].group].name);
    put(lineEnd(text));
    return Written::rewritten;
}

Written Writer::coordinate(std::string_view text, std::string_view u, std::string_view v)
{
    const auto i = static_cast<std::uint32_t>(coordinatesRead_++);
    copies_.outputsOf(i, outputs_);
    if (outputs_.size() == 1 && (outputs_[0] == 0 || isOrigin(plan_.tiles[outputs_[0] - 1].tile))) {
        ++coordinatesWritten_;
        return Written::same;
    }
    for (std::uint32_t output : outputs_) {
        if (output == 0)
            put(text);
        else
            writeMoved(text, u, v, plan_.tiles[output - 1].tile);
        ++coordinatesWritten_;
    }
    return Written::rewritten;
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
    if (u.empty()) { // "vt" alone, read as 0 0
        moved_.append(withoutLineEnd(text));
        moved_ += ' ' + std::to_string(tile.u) + ' ' + std::to_string(tile.v);
        moved_.append(lineEnd(text));
        put(moved_);
        return;
    }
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
    put(moved_);
}

// An element whose corners' texture coordinates are renumbered where
// coordinates before them were written more than once; every other byte as
// it stands.
Written Writer::element(std::string_view text, std::size_t at)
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
            return Written::failed;
        if (corner.vt != 0) {
            const std::int64_t resolved = corner.vt < 0 ? read + corner.vt : corner.vt - 1;
            if (resolved < 0 || resolved >= read)
                return Written::failed;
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
    if (copied == begin)
        return Written::same;
    moved_.append(copied, end);
    put(moved_);
    return Written::rewritten;
}

// Writes `part` of the mesh into `out`; false when it is not as the first
// pass read it.
bool writePart(std::FILE* mesh, const MeshWriting& writing, std::size_t index, std::string& out,
               std::atomic<std::uint64_t>& bytesRead)
{
    const std::vector<MeshPart>& parts = writing.scan->parts;
    const MeshPart& part = parts[index];
    LineReader lines(mesh, part.begin, part.end, 1);
    tiles::PartContent seen(writing.scan->content, part.begin);
    lines.watch(&seen);
    Writer writer(writing, part, out);
    std::uint64_t told = 0;
    for (std::string_view line; lines.next(line, [&] { writer.writeRun(); });) {
        const Written written = writer.line(line);
        if (written == Written::failed)
            return false;
        if (written == Written::same)
            writer.keep(line);
        if (lines.bytesRead() - told >= kProgressStep) {
            bytesRead += lines.bytesRead() - told;
            told = lines.bytesRead();
        }
    }
    writer.writeRun();
    bytesRead += lines.bytesRead() - told;
    const std::uint64_t after =
        index + 1 < parts.size() ? parts[index + 1].coordinates : writing.scan->coordinates.size();
    return !lines.failed() && writer.complete(after) && seen.same();
}

} // namespace

// The parts are written on threads, each into memory, and go to the file
// in their order: a thread takes a part only while few parts wait before
// it, in the room of one written already, so that the memory stays a few
// parts a thread.
bool writePackedMesh(std::FILE* mesh, const MeshWriting& writing, OutputFile& out)
{
    const std::size_t count = writing.scan->parts.size();
    const std::size_t window = writing.threads + 2;
    std::mutex mutex;
    std::condition_variable written;
    std::size_t next = 0; // the next part to go to the file
    std::vector<std::string> texts(count);
    std::vector<bool> ready(count, false);
    // The rooms parts were written in, used again: memory of a few parts a
    // thread, never more, whichever thread frees one.
    std::vector<std::string> rooms;
    bool failed = false;
    std::atomic<std::uint64_t> bytesRead{0};
    programs::runOnThreads(
        writing.threads, count,
        [&](std::size_t i, const std::atomic<bool>& stop) {
            std::string text; // a room from those of parts written already
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (i >= next + window && !stop && !failed)
                    written.wait_for(lock, std::chrono::milliseconds(20));
                if (stop || failed)
                    return;
                if (!rooms.empty()) {
                    text = std::move(rooms.back());
                    rooms.pop_back();
                }
            }
            // Room for the part's bytes and some more (coordinates written
            // twice), so that the text seldom grows as it is written.
            const MeshPart& part = writing.scan->parts[i];
            text.clear();
            text.reserve(static_cast<std::size_t>((part.end - part.begin) / 8 * 9 + 64));
            const bool whole = writePart(mesh, writing, i, text, bytesRead);
            std::lock_guard<std::mutex> lock(mutex);
            failed = failed || !whole;
            texts[i] = std::move(text);
            ready[i] = true;
            for (; next < count && ready[next]; ++next) {
                if (!failed)
                    out.write(texts[next]);
                rooms.push_back(std::move(texts[next]));
            }
            written.notify_all();
        },
        [&] { writing.progress(bytesRead); });
    return !failed;
}

} // namespace quarnel::pack
