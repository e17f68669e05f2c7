#include "unpack/mesh_write.h"

#include "obj/decimal_text.h"
#include "obj/short_copy.h"
#include "unpack/mesh_chunks.h"
#include "unpack/obj_lines.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <type_traits>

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
    if (tile == 0 || !obj::appendMinusInteger(number, tile, out))
        out += number;
}

// A number moved the quick way, written at `out`; null when it cannot be.
char* writeMovedQuickly(std::string_view number, int tile, char* out)
{
    if (tile != 0)
        return obj::writeMinusIntegerQuickly(number, tile, out);
    obj::copyShort(out, number.data(), number.size());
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
        obj::copyShort(at, from, static_cast<std::size_t>(to - from));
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

// appendMovedCoordinate straight into the output's buffer.
template <typename Out>
void writeMovedCoordinate(Out& out, std::string_view line, const Tile& tile, std::string& text)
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
    // Starts a part of the mesh that begins under `material`.
    void startWith(std::uint32_t material) { material_ = material; }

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
    // A part written on its own starts not knowing what came before it: its
    // first usemtl line is written, and the caller learns which it was.
    static const std::string kNotKnown;

    // `line` is the element's, whose line end the usemtl line takes.
    void use(std::string& out, const std::string& name, std::string_view line)
    {
        if (current_ && (current_ == &name || *current_ == name))
            return;
        const std::string_view end = lineEnd(line);
        const std::size_t start = out.size();
        out += "usemtl ";
        out += name;
        out += end.empty() ? "\n" : end;
        if (current_ == &kNotKnown) {
            first_ = &name;
            firstText_ = out.substr(start);
        }
        current_ = &name;
    }
    void forget() { current_ = nullptr; }

    // The name in use (null for none; kNotKnown where a part begun not
    // knowing met no usemtl or group line), as a part starts or ends with it.
    const std::string* current() const { return current_; }
    void startWith(const std::string* name) { current_ = name; }
    // The usemtl line written first, where the part began not knowing.
    const std::string* first() const { return first_; }
    const std::string& firstText() const { return firstText_; }

  private:
    const std::string* current_ = nullptr; // a name that stays while the pass goes on
    const std::string* first_ = nullptr;
    std::string firstText_;
};

const std::string MaterialLine::kNotKnown = "\n";

// Lines that go to a file as they stand, kept together while they follow
// each other in the reader's buffer and written as one: most of a mesh.
template <typename Out> class CopiedRun {
  public:
    explicit CopiedRun(Out& out) : out_(out) {}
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
    Out& out_;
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

// readEachLine for the lines in the ranges from `begin` to `end` alone, of
// the text `reader` reads (which starts at `base` in the mesh's text):
// `gap(offset)` takes the text before a range, up to `offset` (UINT64_MAX:
// the rest after the last), as the caller wants it and answers whether it
// came; `skipTo(range)` is called as each range begins. False on a read
// error, or when the mesh ends before a range.
template <typename Handle, typename BeforeFill, typename Gap, typename SkipTo>
bool readLinesInRanges(LineReader& reader, std::uint64_t base, const LineRange* begin,
                       const LineRange* end, Handle handle, BeforeFill beforeFill, Gap gap,
                       SkipTo skipTo)
{
    std::string_view line;
    for (const LineRange* range = begin; range != end; ++range) {
        beforeFill();
        if (!gap(range->begin - base))
            return false;
        skipTo(*range);
        while (reader.textPosition() < range->end - base) {
            if (!reader.next(line, beforeFill))
                return false;
            handle(line);
        }
    }
    beforeFill();
    gap(UINT64_MAX);
    return !reader.failed();
}

// The gaps of readLinesInRanges copied to `copy(text)`, with `shown(bytesRead)`
// after each piece.
template <typename Copy, typename Shown> auto copiedGaps(LineReader& reader, Copy copy, Shown shown)
{
    return [&reader, copy, shown](std::uint64_t offset) {
        return reader.copyUpTo(offset, [&](std::string_view text) {
            copy(text);
            shown(reader.bytesRead());
        }) || offset == UINT64_MAX;
    };
}

// Where no texture coordinate is written twice and no index counts back,
// every element keeps its indices: copied as it stands.
bool keepsIndices(const MeshScan& scan)
{
    return scan.coordinates.sharedCount() == 0 && !scan.relativeIndices;
}

// The line that names the MTL, ending as `end` or with LF.
std::string libraryLine(const std::string& mtlName, std::string_view end = {})
{
    return "mtllib " + mtlName + std::string(end.empty() ? "\n" : end);
}

// The lines of one mesh with a material a tile, written to `Out`: the
// output, or (where every element keeps its indices) a part of it.
template <typename Out> class OneMeshWriter {
  public:
    OneMeshWriter(MeshScan& scan, const MaterialNames& names, const std::string& mtlName, Out& out)
        : scan_(scan), pass_(scan, names), mtlName_(mtlName), out_(out), run_(out),
          keepIndices_(keepsIndices(scan))
    {
    }

    // Whether the mtllib line is written (once, in the place of the first).
    bool libraryWritten = false;
    PassReader& pass() { return pass_; }
    MaterialLine& material() { return material_; }

    void line(std::string_view line);
    // Goes on at a range of lines the first pass marked.
    void skipTo(const LineRange& range)
    {
        pass_.coordinates_ = written_ = static_cast<std::uint32_t>(range.coordinates);
        pass_.skippedTo(range.faces);
    }
    // Before the reader's buffer is filled again, and at the end.
    void writeRun() { run_.write(); }

  private:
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
    // Writes `text_`, after the lines copied before it.
    void writeText()
    {
        run_.write();
        out_.write(text_);
    }
    void coordinate(std::string_view line);
    void element(std::string_view line, std::string_view keyword, Words& words);

    MeshScan& scan_;
    PassReader pass_;
    MaterialLine material_;
    const std::string& mtlName_;
    Out& out_;
    CopiedRun<Out> run_;
    std::string text_;
    std::uint32_t written_ = 0; // texture coordinates written
    bool keepIndices_;
};

template <typename Out> void OneMeshWriter<Out>::line(std::string_view line)
{
    Words words(line);
    const std::string_view keyword = readKeyword(words);
    text_.clear();
    if (keyword == "v") {
        ++pass_.vertices_;
    } else if (keyword == "vn") {
        ++pass_.normals_;
    } else if (keyword == "vt") {
        coordinate(line);
        return;
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
        element(line, keyword, words);
        return;
    } else if (keyword == "usemtl") {
        pass_.useMaterial(line, words);
        return;
    } else if (keyword == "mtllib") {
        if (!libraryWritten) {
            text_ = libraryLine(mtlName_, lineEnd(line));
            writeText();
        }
        libraryWritten = true;
        return;
    } else if (keyword == "g" || keyword == "o") {
        material_.forget();
    }
    run_.add(line);
}

template <typename Out> void OneMeshWriter<Out>::coordinate(std::string_view line)
{
    if (!pass_.count(pass_.coordinates_, scan_.coordinates))
        return;
    const std::size_t coordinate = pass_.coordinates_ - 1;
    if (!scan_.coordinates.used(coordinate)) {
        ++written_;
        run_.add(line);
        return;
    }
    run_.write();
    scan_.coordinates.forEach(coordinate, [&](std::uint32_t output, std::uint32_t& index) {
        index = ++written_;
        if (output == 0)
            out_.write(line);
        else
            writeMovedCoordinate(out_, line, scan_.tiles[output], text_);
    });
}

template <typename Out>
void OneMeshWriter<Out>::element(std::string_view line, std::string_view keyword, Words& words)
{
    if (keepIndices_) {
        material_.use(text_, pass_.material(pass_.quickElement(keyword)), line);
        if (!text_.empty())
            writeText();
        run_.add(line);
        return;
    }
    const std::uint32_t output = pass_.element(keyword, words);
    material_.use(text_, pass_.material(output), line);
    const Index index{scan_.coordinates, output};
    // Most lines keep their indices: they are copied as they stand.
    bool same = !pass_.relative();
    for (const Corner& corner : pass_.corners())
        same = same && (!corner.vt || index.coordinate(corner) == corner.vt);
    if (!same)
        appendElement(text_, line, keyword, pass_.corners(), index);
    if (!text_.empty())
        writeText();
    if (same)
        run_.add(line);
}

// The bytes text takes in the file: each LF is CR LF where text files end
// their lines so.
std::uint64_t fileBytes(std::string_view text, bool crLf)
{
    std::uint64_t bytes = text.size();
    if (crLf)
        for (const char *at = text.data(), *end = at + text.size();
             (at = tiles::findByte(at, end, '\n')) != end; ++at)
            ++bytes;
    return bytes;
}

// A part of the one mesh as it would be written: only its size counted.
class CountedPart {
  public:
    explicit CountedPart(bool crLf) : crLf_(crLf) {}
    void write(std::string_view text) { bytes_ += fileBytes(text, crLf_); }
    char* room(std::size_t size)
    {
        if (scratch_.size() < size)
            scratch_.resize(size);
        return scratch_.data();
    }
    void wrote(std::size_t size) { write(std::string_view(scratch_.data(), size)); }
    // Text passed over unread, where the file holds it as it stands.
    bool readsGaps() const { return crLf_; }
    void passed(std::uint64_t bytes) { bytes_ += bytes; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    bool crLf_;
    std::vector<char> scratch_;
    std::uint64_t bytes_ = 0;
};

// A part of the one mesh written at its place in the output, from a buffer
// of its own (the output's writes at an offset may come from several
// threads at once).
class PlacedPart {
  public:
    PlacedPart(OutputFile& out, std::uint64_t offset, bool crLf)
        : out_(out), offset_(offset), crLf_(crLf), buffer_(kBuffer)
    {
        if (crLf_)
            translated_.resize(2 * kBuffer);
    }
    void write(std::string_view text)
    {
        while (!text.empty()) {
            const std::size_t piece = std::min(text.size(), buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text.data(), piece);
            used_ += piece;
            text.remove_prefix(piece);
            if (used_ == buffer_.size())
                flush();
        }
    }
    char* room(std::size_t size)
    {
        if (size > buffer_.size() - used_)
            flush();
        return buffer_.data() + used_;
    }
    void wrote(std::size_t size) { used_ += size; }
    // Writes what is buffered; false when anything could not be written.
    bool flush()
    {
        const char* bytes = buffer_.data();
        std::size_t count = used_;
        if (crLf_) {
            count = tiles::textToFile(buffer_.data(), used_, translated_.data(), true);
            bytes = translated_.data();
        }
        failed_ = (count > 0 && !out_.writeAt(offset_, bytes, count)) || failed_;
        offset_ += count;
        used_ = 0;
        return !failed_;
    }
    std::uint64_t offset() const { return offset_; }

  private:
    static constexpr std::size_t kBuffer = 128 << 10;
    OutputFile& out_;
    std::uint64_t offset_;
    bool crLf_;
    std::vector<char> buffer_, translated_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// What a part of the one mesh holds, as its first writing finds it.
struct PartCount {
    std::uint64_t bytes = 0; // with its first usemtl line
    const std::string* firstMaterial = nullptr;
    std::uint64_t firstMaterialBytes = 0; // of that usemtl line
    // The name in use at its end; kNotKnown where it leaves the one before.
    const std::string* lastMaterial = nullptr;
    bool read = false; // whole, as the first pass read it
};

// Writes `part` of the mesh to `out` (a CountedPart or a PlacedPart): its
// lines in the ranges the first pass marked, the text between copied.
template <typename Out>
bool writePart(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
               const std::string& mtlName, const MeshPart& part, const std::string* materialBefore,
               Out& out, std::atomic<std::uint64_t>& done, MaterialLine* ended)
{
    OneMeshWriter<Out> writer(scan, names, mtlName, out);
    writer.libraryWritten = part.materialFilesBefore || !scan.hasMaterialFiles;
    writer.pass().startWith(part.material);
    writer.material().startWith(materialBefore);
    const std::vector<LineRange>& ranges = scan.rewrittenLines;
    const auto inPart = [&](std::uint64_t offset) {
        return std::lower_bound(ranges.begin(), ranges.end(), offset,
                                [](const LineRange& r, std::uint64_t at) { return r.begin < at; });
    };
    const auto first = inPart(part.firstText), last = inPart(part.firstText + part.text);
    LineReader reader(mesh, part.begin, part.end, 1);
    std::uint64_t shown = 0;
    auto show = [&](std::uint64_t bytes) {
        done += bytes - shown;
        shown = bytes;
    };
    auto copied = copiedGaps(
        reader, [&](std::string_view text) { out.write(text); }, show);
    // A part only counted need not read what it copies, where that is the file's bytes.
    auto gap = [&](std::uint64_t offset) {
        if constexpr (std::is_same_v<Out, CountedPart>) {
            if (!out.readsGaps()) {
                std::uint64_t passed = 0;
                const bool reached = reader.skipUpTo(offset, passed);
                out.passed(passed);
                show(reader.bytesRead());
                return reached;
            }
        }
        return copied(offset);
    };
    const bool read = readLinesInRanges(
        reader, part.firstText, ranges.data() + (first - ranges.begin()),
        ranges.data() + (last - ranges.begin()), [&](std::string_view line) { writer.line(line); },
        [&] { writer.writeRun(); }, gap, [&](const LineRange& range) { writer.skipTo(range); });
    writer.writeRun();
    if (ended)
        *ended = writer.material();
    return read && !writer.pass().changed && reader.bytesRead() == part.end - part.begin;
}

} // namespace

bool writeOneMesh(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                  const std::string& mtlName, OutputFile& out, const PassProgress& progress)
{
    scan.coordinates.prepareIndices();
    OneMeshWriter<OutputFile> writer(scan, names, mtlName, out);
    if (!scan.hasMaterialFiles) {
        out.write(libraryLine(mtlName, scan.lineEnd));
        writer.libraryWritten = true;
    }
    auto line = [&](std::string_view text) { writer.line(text); };
    auto beforeFill = [&] { writer.writeRun(); };
    bool read = false;
    if (keepsIndices(scan) && scan.rewrittenLinesKnown) {
        // Only the lines the first pass marked differ: the text between
        // them is copied without reading it.
        std::rewind(mesh);
        LineReader reader(mesh);
        const std::vector<LineRange>& ranges = scan.rewrittenLines;
        read = readLinesInRanges(reader, 0, ranges.data(), ranges.data() + ranges.size(), line,
                                 beforeFill,
                                 copiedGaps(
                                     reader, [&](std::string_view text) { out.write(text); },
                                     [&](std::uint64_t bytes) {
                                         if (progress)
                                             progress(bytes);
                                     }),
                                 [&](const LineRange& range) { writer.skipTo(range); });
    } else {
        read = readEachLine(mesh, progress, line, beforeFill);
    }
    writer.writeRun();
    return read && !writer.pass().changed;
}

bool writeOneMeshInParts(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                         const std::string& mtlName, OutputFile& out, const PassProgress& progress,
                         unsigned threads)
{
    if (!keepsIndices(scan) || !scan.rewrittenLinesKnown || scan.parts.size() < 2 || threads < 2)
        return writeOneMesh(mesh, scan, names, mtlName, out, progress);
    scan.coordinates.prepareIndices();
    const bool crLf = tiles::textFilesEndLinesWithCrLf();
    const std::vector<MeshPart>& parts = scan.parts;
    std::atomic<std::uint64_t> done{0};
    auto show = [&] {
        if (progress)
            progress(done / 2);
    };
    // Each part's size, as it would be written after an unknown usemtl line.
    std::vector<PartCount> counts(parts.size());
    runOnThreads(
        threads, parts.size(),
        [&](std::size_t i, const std::atomic<bool>&) {
            CountedPart counted(crLf);
            MaterialLine ended;
            PartCount& count = counts[i];
            count.read = writePart(mesh, scan, names, mtlName, parts[i], &MaterialLine::kNotKnown,
                                   counted, done, &ended);
            count.bytes = counted.bytes();
            count.firstMaterial = ended.first();
            count.firstMaterialBytes = fileBytes(ended.firstText(), crLf);
            count.lastMaterial = ended.current();
        },
        show);
    // Where each part goes, and the usemtl line it starts after.
    const std::string header = scan.hasMaterialFiles ? "" : libraryLine(mtlName, scan.lineEnd);
    std::vector<std::uint64_t> offsets(parts.size());
    std::vector<const std::string*> before(parts.size());
    std::uint64_t offset = fileBytes(header, crLf);
    const std::string* material = nullptr;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!counts[i].read)
            return false;
        offsets[i] = offset;
        before[i] = material;
        const bool again =
            counts[i].firstMaterial && material && *material == *counts[i].firstMaterial;
        offset += counts[i].bytes - (again ? counts[i].firstMaterialBytes : 0);
        if (counts[i].lastMaterial != &MaterialLine::kNotKnown)
            material = counts[i].lastMaterial;
    }
    // Each part read again as the first time, and written whole.
    std::vector<char> same(parts.size(), 0), written(parts.size(), 0);
    runOnThreads(
        threads, parts.size(),
        [&](std::size_t i, const std::atomic<bool>&) {
            PlacedPart placed(out, offsets[i], crLf);
            const bool read =
                writePart(mesh, scan, names, mtlName, parts[i], before[i], placed, done, nullptr);
            written[i] = placed.flush();
            const std::uint64_t end = i + 1 < parts.size() ? offsets[i + 1] : offset;
            same[i] = read && placed.offset() == end;
        },
        show);
    std::string fileHeader(2 * header.size(), '\0');
    fileHeader.resize(tiles::textToFile(header.data(), header.size(), fileHeader.data(), crLf));
    auto all = [](const std::vector<char>& parts) {
        return std::all_of(parts.begin(), parts.end(), [](char part) { return part != 0; });
    };
    if (!all(written) ||
        (!fileHeader.empty() && !out.writeAt(0, fileHeader.data(), fileHeader.size())))
        out.failWrites(); // told as any output that cannot be written
    out.wroteAtOffsets(offset);
    return all(same);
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
            file->write(libraryLine(mtlName, scan.lineEnd));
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
