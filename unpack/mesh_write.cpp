#include "unpack/mesh_write.h"

#include "unpack/decimal_text.h"
#include "unpack/obj_lines.h"

#include <charconv>
#include <cstring>

namespace quarnel::unpack {

namespace {

void appendNumber(std::string& out, std::uint64_t number)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// A number moved by whole tiles: as it stands when the tile is 0, else its
// exact difference (a number the first pass could not read makes its faces
// keep tile 0, so this never meets one; it is kept as it stands).
void appendMoved(std::string& out, std::string_view number, int tile)
{
    if (tile == 0 || !appendMinusInteger(number, tile, out))
        out += number;
}

// A number moved the quick way, written at `out`; null when it cannot be.
char* writeMovedQuickly(std::string_view number, int tile, char* out)
{
    if (tile != 0)
        return writeMinusIntegerQuickly(number, tile, out);
    std::memcpy(out, number.data(), number.size());
    return out + number.size();
}

// The longest line moved the quick way, and the room its moved text takes.
constexpr std::size_t kLongestQuickLine = 200;
constexpr std::size_t kQuickRoom = kLongestQuickLine + 48;

// The moved line written at `out` (kQuickRoom bytes) for nearly every line:
// "vt", two numbers that move the quick way, and whatever follows them;
// null for any other line.
char* moveQuickly(std::string_view line, const Tile& tile, char* out)
{
    CoordinateText text;
    if (line.size() > kLongestQuickLine || line.substr(0, 2) != "vt" ||
        !readCoordinateTextQuickly(line, 2, text))
        return nullptr;
    char* at = out;
    auto copy = [&](const char* from, const char* to) {
        std::memcpy(at, from, static_cast<std::size_t>(to - from));
        at += to - from;
    };
    copy(line.data(), text.u.data());
    if (!(at = writeMovedQuickly(text.u, tile.u, at)))
        return nullptr;
    copy(text.u.data() + text.u.size(), text.v.data());
    if (!(at = writeMovedQuickly(text.v, tile.v, at)))
        return nullptr;
    copy(text.v.data() + text.v.size(), line.data() + line.size());
    return at;
}

// appendMovedCoordinate for nearly every line; false for any other line.
bool appendMovedQuickly(std::string& out, std::string_view line, const Tile& tile)
{
    char moved[kQuickRoom];
    char* const end = moveQuickly(line, tile, moved);
    if (end)
        out.append(static_cast<const char*>(moved), static_cast<std::size_t>(end - moved));
    return end != nullptr;
}

// A `vt` line with its numbers moved into `tile`, everything else as it stands.
void appendMovedCoordinate(std::string& out, std::string_view line, const Tile& tile)
{
    if (appendMovedQuickly(out, line, tile))
        return;
    const std::string_view body = withoutLineEnd(line);
    Words words(body);
    words.next();
    const CoordinateText text = readCoordinateText(words);
    const char* const begin = body.data();
    const char* const end = body.data() + body.size();
    if (text.u.empty()) { // "vt" alone: (0, 0)
        out.append(begin, end);
        out += ' ';
        appendMoved(out, "0", tile.u);
        out += ' ';
        appendMoved(out, "0", tile.v);
    } else if (text.v.empty()) { // a missing second number is 0
        out.append(begin, text.u.data());
        appendMoved(out, text.u, tile.u);
        out += ' ';
        appendMoved(out, "0", tile.v);
        out.append(text.u.data() + text.u.size(), end);
    } else {
        out.append(begin, text.u.data());
        appendMoved(out, text.u, tile.u);
        out.append(text.u.data() + text.u.size(), text.v.data());
        appendMoved(out, text.v, tile.v);
        out.append(text.v.data() + text.v.size(), end);
    }
    out += lineEnd(line);
}

// appendMovedCoordinate straight into the file's buffer.
void writeMovedCoordinate(OutputFile& out, std::string_view line, const Tile& tile,
                          std::string& text)
{
    char* const room = out.room(kQuickRoom);
    if (const char* end = room ? moveQuickly(line, tile, room) : nullptr) {
        out.wrote(static_cast<std::size_t>(end - room));
        return;
    }
    text.clear();
    appendMovedCoordinate(text, line, tile);
    out.write(text);
}

// The element line again with its corners' indices given by `index` (one-based).
template <typename Index>
void appendElement(std::string& out, std::string_view line, std::string_view keyword,
                   const std::vector<Corner>& corners, Index index)
{
    out += keyword;
    for (const Corner& corner : corners) {
        out += ' ';
        appendNumber(out, index.vertex(corner));
        if (corner.vt) {
            out += '/';
            appendNumber(out, index.coordinate(corner));
        }
        if (corner.vn) {
            out += corner.vt ? "/" : "//";
            appendNumber(out, index.normal(corner));
        }
    }
    out += lineEnd(line);
}

// What the two ways of writing share: the lines read again, the corners
// resolved as the first pass resolved them, and the material of each face.
class PassReader {
  public:
    PassReader(MeshScan& scan, const MaterialNames& names) : scan_(scan), names_(names)
    {
        for (std::uint32_t i = 0; i < scan_.materials.size(); ++i)
            materialNumbers_.emplace(scan_.materials[i], i);
    }

    // Resolves the corners of an element line to zero-based indices (the
    // first pass checked them); answers the element's output.
    std::uint32_t element(std::string_view keyword, Words& words)
    {
        // What the first pass read it checked: anything else means the mesh
        // changed since, and the pass is marked so rather than trusted.
        changed = !readCorners(words, corners_) || changed;
        std::size_t index = 0;
        relative_ = false;
        for (Corner& corner : corners_) {
            relative_ = relative_ || corner.v < 0 || corner.vt < 0 || corner.vn < 0;
            changed = !resolveIndex(corner.v, vertices_, index) || changed;
            corner.v = static_cast<std::int64_t>(index) + 1;
            if (corner.vt) {
                changed = !resolveIndex(corner.vt, coordinates_, index) || changed;
                corner.vt = static_cast<std::int64_t>(index) + 1;
            }
            if (corner.vn) {
                changed = !resolveIndex(corner.vn, normals_, index) || changed;
                corner.vn = static_cast<std::int64_t>(index) + 1;
            }
        }
        return keyword == "f" ? nextFaceOutput() : 0;
    }

    // The output of an element line the first pass read, without reading
    // its corners: for a mesh where every element keeps its indices.
    std::uint32_t quickElement(std::string_view keyword)
    {
        return keyword == "f" ? nextFaceOutput() : 0;
    }

    // The material a face of `output` takes now.
    const std::string& material(std::uint32_t output)
    {
        // Faces come in long runs of one output and material.
        if (named_ && namedOutput_ == output && namedMaterial_ == material_)
            return *named_;
        named_ = &scan_.materials[material_];
        if (output != 0) {
            const auto name = names_.find({output, material_});
            changed = changed || name == names_.end();
            if (name != names_.end())
                named_ = &name->second;
        }
        namedOutput_ = output;
        namedMaterial_ = material_;
        return *named_;
    }

    // Counts an element line of `use`; false, the pass marked changed, for
    // one more than the first pass met.
    bool count(std::size_t& defined, const ElementUse& use)
    {
        if (defined == use.size()) {
            changed = true;
            return false;
        }
        ++defined;
        return true;
    }

    void useMaterial(std::string_view line, const Words& words)
    {
        std::string_view name = trimmed(line.substr(words.position()));
        if (name.empty())
            name = kDefaultMaterial;
        const auto number = materialNumbers_.find(name);
        changed = changed || number == materialNumbers_.end();
        material_ = number != materialNumbers_.end() ? number->second : 0;
    }

    // Goes on after text copied as it stands, which held `faces` faces.
    void skippedTo(std::uint64_t faces) { faces_ = static_cast<std::size_t>(faces); }

    const std::vector<Corner>& corners() const { return corners_; }
    // Whether the last element's line counts any index back from the last.
    bool relative() const { return relative_; }
    // Whether the mesh is not what the first pass read.
    bool changed = false;
    std::size_t vertices_ = 0, coordinates_ = 0, normals_ = 0; // defined so far

  private:
    std::uint32_t nextFaceOutput()
    {
        if (faces_ == scan_.faceOutputs.size()) {
            changed = true;
            return 0;
        }
        return scan_.faceOutputs[faces_++];
    }

    MeshScan& scan_;
    const MaterialNames& names_;
    std::vector<Corner> corners_;
    std::map<std::string_view, std::uint32_t> materialNumbers_;
    std::uint32_t material_ = 0;
    const std::string* named_ = nullptr; // the last answer of material(), and for what
    std::uint32_t namedOutput_ = 0, namedMaterial_ = 0;
    std::size_t faces_ = 0; // faces so far
    bool relative_ = false;
};

// Writes "usemtl" where the material changes in a file; after a group or
// object line it is written again, for readers that start each afresh.
class MaterialLine {
  public:
    // `line` is the element's, whose line end the usemtl line takes.
    void use(std::string& out, const std::string& name, std::string_view line)
    {
        if (current_ && (current_ == &name || *current_ == name))
            return;
        const std::string_view end = lineEnd(line);
        out += "usemtl ";
        out += name;
        out += end.empty() ? "\n" : end;
        current_ = &name;
    }
    void forget() { current_ = nullptr; }

  private:
    const std::string* current_ = nullptr; // a name that stays while the pass goes on
};

// Lines that go to a file as they stand, kept together while they follow
// each other in the reader's buffer and written as one: most of a mesh.
class CopiedRun {
  public:
    explicit CopiedRun(OutputFile& out) : out_(out) {}
    void add(std::string_view line)
    {
        if (line.data() != end_) {
            write();
            begin_ = line.data();
        }
        end_ = line.data() + line.size();
    }
    // Writes the run: before anything else is written, and before the
    // reader's buffer is filled again.
    void write()
    {
        if (begin_ != end_)
            out_.write(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
        begin_ = end_ = nullptr;
    }

  private:
    OutputFile& out_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

template <typename Handle, typename BeforeFill>
bool readEachLine(std::FILE* mesh, const PassProgress& progress, Handle handle,
                  BeforeFill beforeFill)
{
    std::rewind(mesh);
    LineReader reader(mesh);
    std::string_view line;
    for (std::uint64_t count = 1; reader.next(line, beforeFill); ++count) {
        handle(line);
        if (progress && count % 65536 == 0)
            progress(reader.bytesRead());
    }
    return !reader.failed();
}

template <typename Handle>
bool readEachLine(std::FILE* mesh, const PassProgress& progress, Handle handle)
{
    return readEachLine(mesh, progress, handle, [] {});
}

// readEachLine for the lines in `ranges` alone: the text between them goes
// to `copy(text)` as it stands, and `skipTo(range)` is called as each begins.
// False on a read error, or when the mesh ends before a range.
template <typename Handle, typename BeforeFill, typename Copy, typename SkipTo>
bool readLinesInRanges(std::FILE* mesh, const std::vector<LineRange>& ranges,
                       const PassProgress& progress, Handle handle, BeforeFill beforeFill,
                       Copy copy, SkipTo skipTo)
{
    std::rewind(mesh);
    LineReader reader(mesh);
    auto copyAndShow = [&](std::string_view text) {
        copy(text);
        if (progress)
            progress(reader.bytesRead());
    };
    std::string_view line;
    for (const LineRange& range : ranges) {
        beforeFill();
        if (!reader.copyUpTo(range.begin, copyAndShow))
            return false;
        skipTo(range);
        while (reader.textPosition() < range.end) {
            if (!reader.next(line, beforeFill))
                return false;
            handle(line);
        }
    }
    beforeFill();
    reader.copyUpTo(UINT64_MAX, copyAndShow);
    return !reader.failed();
}

} // namespace

bool writeOneMesh(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                  const std::string& mtlName, OutputFile& out, const PassProgress& progress)
{
    scan.coordinates.prepareIndices();
    PassReader pass(scan, names);
    MaterialLine material;
    std::string text;
    bool libraryWritten = false;
    if (!scan.hasMaterialFiles) {
        out.write("mtllib " + mtlName + "\n");
        libraryWritten = true;
    }
    std::uint32_t written = 0; // texture coordinates written
    // Where no texture coordinate is written twice and no index counts
    // back, every element keeps its indices: copied as it stands.
    const bool keepIndices = scan.coordinates.sharedCount() == 0 && !scan.relativeIndices;
    struct Index {
        ElementUse& use;
        std::uint32_t output;
        std::int64_t vertex(const Corner& c) const { return c.v; }
        std::int64_t coordinate(const Corner& c) const
        {
            return use.indexIn(static_cast<std::size_t>(c.vt - 1), output);
        }
        std::int64_t normal(const Corner& c) const { return c.vn; }
    };
    CopiedRun run(out);
    // Writes `text`, after the lines copied before it.
    auto writeText = [&] {
        run.write();
        out.write(text);
    };
    auto handle = [&](std::string_view line) {
        Words words(line);
        const std::string_view keyword = readKeyword(words);
        text.clear();
        if (keyword == "v") {
            ++pass.vertices_;
        } else if (keyword == "vn") {
            ++pass.normals_;
        } else if (keyword == "vt") {
            if (!pass.count(pass.coordinates_, scan.coordinates))
                return;
            const std::size_t coordinate = pass.coordinates_ - 1;
            if (!scan.coordinates.used(coordinate)) {
                ++written;
                run.add(line);
                return;
            }
            run.write();
            scan.coordinates.forEach(coordinate, [&](std::uint32_t output, std::uint32_t& index) {
                index = ++written;
                if (output == 0)
                    out.write(line);
                else
                    writeMovedCoordinate(out, line, scan.tiles[output], text);
            });
            return;
        } else if (keepIndices && (keyword == "f" || keyword == "l" || keyword == "p")) {
            material.use(text, pass.material(pass.quickElement(keyword)), line);
            if (!text.empty())
                writeText();
            run.add(line);
            return;
        } else if (keyword == "f" || keyword == "l" || keyword == "p") {
            const std::uint32_t output = pass.element(keyword, words);
            material.use(text, pass.material(output), line);
            const Index index{scan.coordinates, output};
            // Most lines keep their indices: they are copied as they stand.
            bool same = !pass.relative();
            for (const Corner& corner : pass.corners())
                same = same && (!corner.vt || index.coordinate(corner) == corner.vt);
            if (!same)
                appendElement(text, line, keyword, pass.corners(), index);
            if (!text.empty())
                writeText();
            if (same)
                run.add(line);
            return;
        } else if (keyword == "usemtl") {
            pass.useMaterial(line, words);
            return;
        } else if (keyword == "mtllib") {
            if (!libraryWritten) {
                text =
                    "mtllib " + mtlName + std::string(lineEnd(line).empty() ? "\n" : lineEnd(line));
                writeText();
            }
            libraryWritten = true;
            return;
        } else if (keyword == "g" || keyword == "o") {
            material.forget();
        }
        run.add(line);
    };
    auto beforeFill = [&] { run.write(); };
    // Where every element keeps its indices, only the lines the first pass
    // marked differ: the text between them is copied without reading it.
    const bool read = keepIndices && scan.rewrittenLinesKnown
                          ? readLinesInRanges(
                                mesh, scan.rewrittenLines, progress, handle, beforeFill,
                                [&](std::string_view text) { out.write(text); },
                                [&](const LineRange& range) {
                                    pass.coordinates_ = written =
                                        static_cast<std::uint32_t>(range.coordinates);
                                    pass.skippedTo(range.faces);
                                })
                          : readEachLine(mesh, progress, handle, beforeFill);
    run.write();
    return read && !pass.changed;
}

bool writeMeshPerOutput(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                        const std::string& mtlName, const std::vector<OutputFile*>& files,
                        const PassProgress& progress)
{
    scan.vertices.prepareIndices();
    scan.coordinates.prepareIndices();
    scan.normals.prepareIndices();
    struct Target {
        std::uint32_t vertices = 0, coordinates = 0, normals = 0;
        MaterialLine material;
    };
    std::vector<Target> targets(files.size());
    for (OutputFile* file : files)
        if (file)
            file->write("mtllib " + mtlName + "\n");
    PassReader pass(scan, names);
    std::string text;
    struct Index {
        MeshScan& scan;
        std::uint32_t output;
        std::int64_t vertex(const Corner& c) const
        {
            return scan.vertices.indexIn(static_cast<std::size_t>(c.v - 1), output);
        }
        std::int64_t coordinate(const Corner& c) const
        {
            return scan.coordinates.indexIn(static_cast<std::size_t>(c.vt - 1), output);
        }
        std::int64_t normal(const Corner& c) const
        {
            return scan.normals.indexIn(static_cast<std::size_t>(c.vn - 1), output);
        }
    };
    // An element line goes to the outputs of this pass that use it.
    auto copyTo = [&](ElementUse& use, std::size_t element, std::uint32_t Target::*count,
                      std::string_view line, bool move) {
        use.forEach(element, [&](std::uint32_t output, std::uint32_t& index) {
            if (output >= files.size() || !files[output])
                return;
            index = ++(targets[output].*count);
            if (move && output != 0) {
                text.clear();
                appendMovedCoordinate(text, line, scan.tiles[output]);
                files[output]->write(text);
            } else {
                files[output]->write(line);
            }
        });
    };
    const bool read = readEachLine(mesh, progress, [&](std::string_view line) {
        Words words(line);
        const std::string_view keyword = readKeyword(words);
        if (keyword == "v") {
            if (pass.count(pass.vertices_, scan.vertices))
                copyTo(scan.vertices, pass.vertices_ - 1, &Target::vertices, line, false);
        } else if (keyword == "vn") {
            if (pass.count(pass.normals_, scan.normals))
                copyTo(scan.normals, pass.normals_ - 1, &Target::normals, line, false);
        } else if (keyword == "vt") {
            if (pass.count(pass.coordinates_, scan.coordinates))
                copyTo(scan.coordinates, pass.coordinates_ - 1, &Target::coordinates, line, true);
        } else if (keyword == "f" || keyword == "l" || keyword == "p") {
            const std::uint32_t output = pass.element(keyword, words);
            if (output >= files.size() || !files[output])
                return;
            text.clear();
            targets[output].material.use(text, pass.material(output), line);
            appendElement(text, line, keyword, pass.corners(), Index{scan, output});
            files[output]->write(text);
        } else if (keyword == "usemtl") {
            pass.useMaterial(line, words);
        } else if (keyword != "mtllib") {
            // Groups, objects, smoothing and comments go to every file.
            const bool group = keyword == "g" || keyword == "o";
            for (std::size_t output = 0; output < files.size(); ++output)
                if (files[output]) {
                    files[output]->write(line);
                    if (group)
                        targets[output].material.forget();
                }
        }
    });
    return read && !pass.changed;
}

} // namespace quarnel::unpack
