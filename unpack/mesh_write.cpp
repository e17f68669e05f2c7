#include "unpack/mesh_write.h"

#include "obj/decimal_text.h"
#include "obj/lines.h"
#include "obj/short_copy.h"
#include "programs/mesh_parts.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace quarnel::unpack {

// The OBJ text this pass reads, by the programs' readers (obj/).
using obj::CoordinateText;
using obj::Corner;
using obj::lineEnd;
using obj::LineReader;
using obj::readCoordinateText;
using obj::readCoordinateTextQuickly;
using obj::readCorners;
using obj::readKeyword;
using obj::trimmed;
using obj::withoutLineEnd;
using obj::Words;
using programs::runOnThreads;

namespace {

void appendNumber(std::string& out, std::uint64_t number)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, static_cast<std::size_t>(end - digits));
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
    // Starts at the beginning of `part`, as the first pass found it.
    void startAt(const MeshPart& part)
    {
        vertices_ = static_cast<std::size_t>(part.first.vertices);
        coordinates_ = static_cast<std::size_t>(part.first.coordinates);
        normals_ = static_cast<std::size_t>(part.first.normals);
        faces_ = static_cast<std::size_t>(part.first.faces);
        material_ = part.material;
    }
    // The elements read so far, and those before them.
    ElementCounts counts() const { return {vertices_, coordinates_, normals_, faces_}; }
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

// Hands each line `reader` reads to `writer.line()`, with `shown(bytesRead)`
// now and then; false on a read error.
template <typename Writer, typename Shown>
bool readEachLine(LineReader& reader, Writer& writer, Shown shown)
{
    std::string_view line;
    for (std::uint64_t count = 1; reader.next(line, [&] { writer.writeRun(); }); ++count) {
        writer.line(line);
        if (count % 65536 == 0)
            shown(reader.bytesRead());
    }
    writer.writeRun();
    return !reader.failed();
}

// Ranges of lines the first pass marked, in a text that starts at `base`
// of the mesh's text.
struct RangeSpan {
    const LineRange* begin;
    const LineRange* end;
    std::uint64_t base = 0;
};

// readEachLine for the lines in `ranges` alone, of the text `reader` reads:
// `gap(offset)` takes the text before a range, up to `offset` (UINT64_MAX:
// the rest after the last), as the caller wants it and answers whether it
// came; the writer skips to each range as it begins. False on a read error,
// or when the mesh ends before a range.
template <typename Writer, typename Gap>
bool readLinesInRanges(LineReader& reader, const RangeSpan& ranges, Writer& writer, Gap gap)
{
    std::string_view line;
    auto beforeFill = [&] { writer.writeRun(); };
    for (const LineRange* range = ranges.begin; range != ranges.end; ++range) {
        beforeFill();
        if (!gap(range->begin - ranges.base))
            return false;
        writer.skipTo(*range);
        while (reader.textPosition() < range->end - ranges.base) {
            if (!reader.next(line, beforeFill))
                return false;
            writer.line(line);
        }
    }
    beforeFill();
    gap(UINT64_MAX);
    return !reader.failed();
}

// The gaps of readLinesInRanges copied to `out`, with `shown(bytesRead)`
// after each piece.
template <typename Out, typename Shown> auto copiedGaps(LineReader& reader, Out& out, Shown shown)
{
    return [&reader, &out, shown](std::uint64_t offset) {
        return reader.copyUpTo(offset, [&](std::string_view text) {
            out.write(text);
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

// Whether the second pass reads only the lines the first pass marked.
bool readsRanges(const MeshScan& scan)
{
    return keepsIndices(scan) && scan.rewrittenLinesKnown;
}

// The line that names the MTL, ending as `end` or with LF.
std::string libraryLine(const std::string& mtlName, std::string_view end = {})
{
    return "mtllib " + mtlName + std::string(end.empty() ? "\n" : end);
}

// A part of the one mesh written in memory first, to go to the output in
// its turn.
class PartText {
  public:
    void write(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    char* room(std::size_t size)
    {
        if (size > bytes_.size() - used_)
            bytes_.resize(std::max(bytes_.size() + bytes_.size() / 2, used_ + size));
        return bytes_.data() + used_;
    }
    void wrote(std::size_t size) { used_ += size; }
    // Room for `size` bytes in all, as a part is about to need.
    void reserve(std::size_t size)
    {
        if (bytes_.size() < size)
            bytes_.resize(size);
    }
    std::size_t size() const { return used_; }
    const char* data() const { return bytes_.data(); }
    // Empties it for the next part, keeping its room unless the last part
    // took far less (one file a tile keeps a text for each output).
    void clear()
    {
        if (bytes_.size() > kKept && used_ < bytes_.size() / 4)
            std::vector<char>().swap(bytes_);
        used_ = 0;
    }

  private:
    static constexpr std::size_t kKept = 64 << 10;
    std::vector<char> bytes_; // kept from part to part, grown as needed
    std::size_t used_ = 0;
};

// The lines of one mesh with a material a tile, written to `Out`: the
// output, or a part of it.
template <typename Out> class OneMeshWriter {
  public:
    OneMeshWriter(MeshScan& scan, const MaterialNames& names, const std::string& mtlName, Out& out)
        : keepIndices(keepsIndices(scan)), scan_(scan), pass_(scan, names), mtlName_(mtlName),
          out_(out), run_(out)
    {
    }

    // Whether every element keeps its indices (copied as it stands).
    bool keepIndices;
    // Whether the mtllib line is written (once, in the place of the first).
    bool libraryWritten = false;
    PassReader& pass() { return pass_; }
    MaterialLine& material() { return material_; }
    // Where the first usemtl line of a part begun not knowing the material
    // went in `out` (a PartText); SIZE_MAX while none did.
    std::size_t firstMaterialAt = SIZE_MAX;

    void line(std::string_view line);
    // Goes on at a range of lines the first pass marked.
    void skipTo(const LineRange& range)
    {
        pass_.coordinates_ = static_cast<std::size_t>(range.coordinates);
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
        if constexpr (std::is_same_v<Out, PartText>) {
            // A usemtl line comes first in text_ where any does.
            if (firstMaterialAt == SIZE_MAX && material_.first())
                firstMaterialAt = out_.size();
        }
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
        run_.add(line);
        return;
    }
    run_.write();
    // Their indices in the output are numbered before the pass (numberCoordinates).
    scan_.coordinates.forEach(coordinate, [&](std::uint32_t output, std::uint32_t&) {
        if (output == 0)
            out_.write(line);
        else
            writeMovedCoordinate(out_, line, scan_.tiles[output], text_);
    });
}

template <typename Out>
void OneMeshWriter<Out>::element(std::string_view line, std::string_view keyword, Words& words)
{
    if (keepIndices) {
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

// Gives each output's copy of each texture coordinate its index in the one
// mesh, where elements do not keep theirs: a coordinate no face uses is
// written once, one that faces use once for each output using it. Each part
// counts its copies, then numbers them from the count of the parts before
// it, the parts on threads at once. Answers how many coordinates come
// before the first written more than once: the faces that use only those
// keep their indices.
std::uint64_t numberCoordinates(MeshScan& scan, unsigned threads)
{
    ElementUse& use = scan.coordinates;
    use.prepareIndices();
    const std::vector<MeshPart>& parts = scan.parts;
    std::vector<std::uint64_t> before(parts.size() + 1, 0);
    std::vector<std::uint64_t> firstShared(parts.size(), UINT64_MAX);
    auto inPart = [&](std::size_t i, auto f) {
        const std::uint64_t first = parts[i].first.coordinates;
        for (std::uint64_t c = first; c < first + parts[i].count.coordinates; ++c)
            f(static_cast<std::size_t>(c));
    };
    auto onParts = [&](auto work) {
        runOnThreads(
            threads, parts.size(), [&](std::size_t i, const std::atomic<bool>&) { work(i); },
            [] {});
    };
    onParts([&](std::size_t i) {
        std::uint64_t copies = 0;
        inPart(i, [&](std::size_t c) {
            const std::uint32_t more = use.copies(c);
            if (more > 1 && firstShared[i] == UINT64_MAX)
                firstShared[i] = c;
            copies += more;
        });
        before[i + 1] = copies;
    });
    for (std::size_t i = 0; i < parts.size(); ++i)
        before[i + 1] += before[i];
    onParts([&](std::size_t i) {
        auto written = static_cast<std::uint32_t>(before[i]);
        inPart(i, [&](std::size_t c) {
            if (!use.used(c))
                ++written;
            use.forEach(c, [&](std::uint32_t, std::uint32_t& index) { index = ++written; });
        });
    });
    const std::uint64_t first = *std::min_element(firstShared.begin(), firstShared.end());
    return first == UINT64_MAX ? use.size() : first;
}

// The usemtl lines of one output of a part begun not knowing the material:
// where its first went, and the name in use at its end.
struct PartMaterial {
    const std::string* first = nullptr;
    std::size_t firstAt = 0, firstBytes = 0; // in the part's bytes
    const std::string* last = nullptr;       // kNotKnown where it leaves the one before

    void take(const MaterialLine& line, std::size_t at, std::size_t bytes)
    {
        first = line.first();
        firstAt = at;
        firstBytes = bytes;
        last = line.current();
    }
    // Calls write(bytes, size) for the part's `bytes` after the parts before
    // it, which end with `inUse`: its first usemtl line left out where that
    // is the name in use already.
    template <typename Write>
    void put(const char* bytes, std::size_t size, const std::string*& inUse, Write write) const
    {
        const bool again = first && inUse && *inUse == *first;
        const std::size_t cut = again ? firstAt : size;
        write(bytes, cut);
        if (again)
            write(bytes + cut + firstBytes, size - cut - firstBytes);
        if (last != &MaterialLine::kNotKnown)
            inUse = last;
    }
};

// A part of the one mesh as written in memory, in the file's bytes, waiting
// for its turn.
struct WrittenPart {
    PartText text;
    std::vector<char> translated; // where lines end in CR LF
    const char* bytes = nullptr;
    std::size_t size = 0;
    PartMaterial material;
    bool same = false; // read as the first pass read it
};

// Writes `part` of the mesh into `written`: its lines (those in the ranges
// the first pass marked, where it marked them, the text between copied).
void writePart(const WriteJob& job, const MeshPart& part, bool keepsIndices, WrittenPart& written,
               std::atomic<std::uint64_t>& done)
{
    MeshScan& scan = job.scan;
    PartText& text = written.text;
    text.clear();
    // Nearly every part is written about as long as it is read.
    const auto bytes = static_cast<std::size_t>(part.end - part.begin);
    text.reserve(bytes + bytes / 8 + 1024);
    OneMeshWriter<PartText> writer(scan, job.names, job.mtlName, text);
    writer.libraryWritten = part.materialFilesBefore || !scan.hasMaterialFiles;
    writer.keepIndices = keepsIndices;
    writer.pass().startAt(part);
    writer.material().startWith(&MaterialLine::kNotKnown);
    LineReader reader(job.mesh, part.begin, part.end, 1);
    tiles::PartContent seen(scan.content, part.begin);
    reader.watch(&seen);
    std::uint64_t shown = 0;
    auto show = [&](std::uint64_t bytes) {
        done += bytes - shown;
        shown = bytes;
    };
    bool read = false;
    if (keepsIndices && scan.rewrittenLinesKnown) {
        const std::vector<LineRange>& ranges = scan.rewrittenLines;
        const auto at = [&](std::uint64_t offset) {
            return ranges.data() + (std::lower_bound(ranges.begin(), ranges.end(), offset,
                                                     [](const LineRange& r, std::uint64_t o) {
                                                         return r.begin < o;
                                                     }) -
                                    ranges.begin());
        };
        const RangeSpan span{at(part.firstText), at(part.firstText + part.text), part.firstText};
        read = readLinesInRanges(reader, span, writer, copiedGaps(reader, text, show));
    } else {
        read =
            readEachLine(reader, writer, show) && writer.pass().counts() == part.first + part.count;
    }
    show(reader.bytesRead());
    written.same = read && !writer.pass().changed && reader.bytesRead() == part.end - part.begin &&
                   seen.same();
    const bool crLf = tiles::textFilesEndLinesWithCrLf();
    written.bytes = text.data();
    written.size = text.size();
    if (crLf) {
        written.translated.resize(2 * text.size());
        written.size = tiles::textToFile(text.data(), text.size(), written.translated.data(), true);
        written.bytes = written.translated.data();
    }
    const MaterialLine& material = writer.material();
    const bool first = material.first() != nullptr;
    written.material.take(
        material,
        first ? fileBytes(std::string_view(text.data(), writer.firstMaterialAt), crLf) : 0,
        first ? fileBytes(material.firstText(), crLf) : 0);
}

// Parts written in memory on threads, handed to `put` in their order by
// whichever thread finishes the one it waits for; at most `window` parts
// (of type Part, kept from part to part) are held at once.
template <typename Part, typename Put> class PartQueue {
  public:
    PartQueue(std::size_t window, Put put)
        : window_(window), turns_(window), put_(put), rooms_(window), ready_(window, SIZE_MAX)
    {
    }

    // The room for part `i`, once the part `window` before it is put; null
    // once `stop` is set. Parts are taken in their order, so the one put()
    // waits for is always being written.
    Part* room(std::size_t i, const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (i >= next_ + window_ && !stop)
            turns_[i % window_].wait_for(lock, std::chrono::milliseconds(20));
        return stop ? nullptr : &rooms_[i % window_];
    }

    // Part `i` is written in its room: puts it, and any after it that are
    // written, unless another thread is doing so.
    void done(std::size_t i)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_[i % window_] = i;
        if (putting_)
            return; // that thread will take it
        putting_ = true;
        for (std::size_t slot; ready_[slot = next_ % window_] == next_;) {
            lock.unlock();
            put_(rooms_[slot]);
            lock.lock();
            ready_[slot] = SIZE_MAX;
            ++next_;
            turns_[slot].notify_all(); // the part that goes in that room now
        }
        putting_ = false;
    }

  private:
    const std::size_t window_;
    std::mutex mutex_;
    std::vector<std::condition_variable> turns_; // a room's, for the part waiting for it
    std::size_t next_ = 0;                       // the part put() waits for
    bool putting_ = false;
    Put put_;
    std::vector<Part> rooms_;
    std::vector<std::size_t> ready_; // the part each room holds, once written
};

// Writes the mesh's parts on `threads` threads, each with write(part,
// room), handing each room to put(room) in the parts' order. A room a
// thread and two more, so that a thread seldom waits for one.
template <typename Part, typename Write, typename Put>
void writeInParts(const WriteJob& job, std::atomic<std::uint64_t>& done, Write write, Put put)
{
    PartQueue<Part, Put> queue(std::size_t{job.threads} + 2, put);
    runOnThreads(
        job.threads, job.scan.parts.size(),
        [&](std::size_t i, const std::atomic<bool>& stop) {
            if (Part* room = queue.room(i, stop)) {
                write(job.scan.parts[i], *room);
                queue.done(i);
            }
        },
        [&] {
            // The pass's end is the caller's to show, with what it finished.
            if (job.progress && done < job.scan.meshBytes)
                job.progress(done);
        });
}

// writeOneMesh with the parts on threads. The parts whose coordinates all
// come before the first `kept` keep every element's indices.
bool writeOneMeshInParts(const WriteJob& job, OutputFile& out, std::uint64_t kept)
{
    const bool crLf = tiles::textFilesEndLinesWithCrLf();
    const std::string header =
        job.scan.hasMaterialFiles ? "" : libraryLine(job.mtlName, job.scan.lineEnd);
    std::string fileHeader(2 * header.size(), '\0');
    fileHeader.resize(tiles::textToFile(header.data(), header.size(), fileHeader.data(), crLf));
    std::atomic<std::uint64_t> done{0};
    // Only the thread putting parts uses these.
    std::uint64_t offset = fileHeader.size();
    const std::string* inUse = nullptr;
    bool same = true, written = true;
    auto write = [&](const char* bytes, std::size_t size) {
        written = (size == 0 || out.writeAt(offset, bytes, size)) && written;
        offset += size;
    };
    writeInParts<WrittenPart>(
        job, done,
        [&](const MeshPart& part, WrittenPart& room) {
            const bool keeps =
                keepsIndices(job.scan) || (!job.scan.relativeIndices &&
                                           part.first.coordinates + part.count.coordinates <= kept);
            writePart(job, part, keeps, room, done);
        },
        [&](const WrittenPart& part) {
            same = same && part.same;
            part.material.put(part.bytes, part.size, inUse, write);
        });
    if (!written || (!fileHeader.empty() && !out.writeAt(0, fileHeader.data(), fileHeader.size())))
        out.failWrites(); // told as any output that cannot be written
    out.wroteAtOffsets(offset);
    return same;
}

// One pass of one file a tile: the outputs it writes (its batch, each at a
// slot), and for each part whether it holds anything for them.
struct FilesPass {
    FilesPass(MeshScan& scan, const std::vector<OutputFile*>& files)
        : scan(scan), slotOf(files.size(), kNoSlot)
    {
        for (std::uint32_t output = 0; output < files.size(); ++output)
            if (files[output]) {
                slotOf[output] = batch.size();
                batch.push_back(output);
            }
    }

    // Gives each element its index in each output of the batch that uses
    // it (the elements of each kind it uses, in order), the parts on
    // threads at once: each counts its elements for each output, then
    // numbers them from the counts of the parts before it. Notes which
    // parts a pass needs read.
    void number(unsigned threads) const;

    static constexpr std::size_t kNoSlot = SIZE_MAX;
    MeshScan& scan;
    std::vector<std::uint32_t> batch;
    std::vector<std::size_t> slotOf;  // by output
    mutable std::vector<char> needed; // by part
};

void FilesPass::number(unsigned threads) const
{
    ElementUse* kinds[] = {&scan.vertices, &scan.coordinates, &scan.normals};
    const std::vector<MeshPart>& parts = scan.parts;
    for (ElementUse* use : kinds)
        use->prepareIndices();
    // counts[part][kind * batch + slot]: the part's elements of that kind
    // the slot's output uses.
    const std::size_t width = 3 * batch.size();
    std::vector<std::uint32_t> counts(parts.size() * width, 0);
    needed.assign(parts.size(), 0);
    auto inPart = [&](std::size_t i, std::size_t kind) {
        const MeshPart& part = parts[i];
        const ElementCounts& first = part.first;
        const ElementCounts& count = part.count;
        const std::uint64_t from[] = {first.vertices, first.coordinates, first.normals};
        const std::uint64_t size[] = {count.vertices, count.coordinates, count.normals};
        return std::make_pair(from[kind], from[kind] + size[kind]);
    };
    auto onParts = [&](auto work) {
        runOnThreads(
            threads, parts.size(), [&](std::size_t i, const std::atomic<bool>&) { work(i); },
            [] {});
    };
    onParts([&](std::size_t i) {
        std::uint32_t* count = counts.data() + i * width;
        bool any = parts[i].otherLines;
        for (std::size_t kind = 0; kind < 3; ++kind) {
            const auto [begin, end] = inPart(i, kind);
            for (std::uint64_t e = begin; e < end; ++e)
                kinds[kind]->forEach(static_cast<std::size_t>(e),
                                     [&](std::uint32_t output, std::uint32_t&) {
                                         if (output < slotOf.size() && slotOf[output] != kNoSlot) {
                                             ++count[kind * batch.size() + slotOf[output]];
                                             any = true;
                                         }
                                     });
        }
        const std::uint64_t face = parts[i].first.faces;
        for (std::uint64_t f = face; !any && f < face + parts[i].count.faces; ++f) {
            const std::uint32_t output = scan.faceOutputs[static_cast<std::size_t>(f)];
            any = output < slotOf.size() && slotOf[output] != kNoSlot;
        }
        needed[i] = any;
    });
    // From counts to the counts before each part.
    std::vector<std::uint32_t> running(width, 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t k = 0; k < width; ++k)
            running[k] += std::exchange(counts[i * width + k], running[k]);
    onParts([&](std::size_t i) {
        std::uint32_t* count = counts.data() + i * width;
        for (std::size_t kind = 0; kind < 3; ++kind) {
            const auto [begin, end] = inPart(i, kind);
            for (std::uint64_t e = begin; e < end; ++e)
                kinds[kind]->forEach(static_cast<std::size_t>(e),
                                     [&](std::uint32_t output, std::uint32_t& index) {
                                         if (output < slotOf.size() && slotOf[output] != kNoSlot)
                                             index = ++count[kind * batch.size() + slotOf[output]];
                                     });
        }
    });
}

// A part of one file a tile as written in memory, a text for each output
// of the pass, waiting for its turn.
struct PartFiles {
    std::vector<PartText> texts;         // by slot
    std::vector<PartMaterial> materials; // by slot
    bool same = false;                   // read as the first pass read it
};

// Writes `part` of the mesh into `written`, for the outputs of `pass`: each
// element line to the outputs that use it, with their indices; groups,
// objects, smoothing and comments to every output.
void writeFilesPart(const WriteJob& job, const FilesPass& pass, const MeshPart& part,
                    PartFiles& written, std::atomic<std::uint64_t>& done)
{
    MeshScan& scan = job.scan;
    const std::size_t slots = pass.batch.size();
    written.texts.resize(slots);
    written.materials.assign(slots, PartMaterial{});
    for (PartText& text : written.texts)
        text.clear();
    const std::size_t i = static_cast<std::size_t>(&part - scan.parts.data());
    if (!pass.needed[i]) {
        // Nothing for this pass: the material stays as the part before left it.
        for (PartMaterial& material : written.materials)
            material.last = &MaterialLine::kNotKnown;
        written.same = true;
        done += part.end - part.begin;
        return;
    }
    std::vector<MaterialLine> lines(slots);
    std::vector<std::size_t> firstAt(slots, 0);
    for (MaterialLine& line : lines)
        line.startWith(&MaterialLine::kNotKnown);
    PassReader reader(scan, job.names);
    reader.startAt(part);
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
    auto slotOf = [&](std::uint32_t output) {
        return output < pass.slotOf.size() ? pass.slotOf[output] : FilesPass::kNoSlot;
    };
    // Lines that go to an output as they stand, kept together while they
    // follow each other in the reader's buffer; text written otherwise after them.
    std::vector<CopiedRun<PartText>> runs;
    runs.reserve(slots);
    for (PartText& text : written.texts)
        runs.emplace_back(text);
    auto writeText = [&](std::size_t slot, std::string_view text) {
        runs[slot].write();
        written.texts[slot].write(text);
    };
    // An element line goes to the outputs of this pass that use it.
    auto copyTo = [&](ElementUse& use, std::size_t element, std::string_view line, bool move) {
        use.forEach(element, [&](std::uint32_t output, std::uint32_t&) {
            const std::size_t slot = slotOf(output);
            if (slot == FilesPass::kNoSlot)
                return;
            if (move && output != 0) {
                text.clear();
                appendMovedCoordinate(text, line, scan.tiles[output]);
                writeText(slot, text);
            } else {
                runs[slot].add(line);
            }
        });
    };
    auto each = [&](std::string_view line) {
        Words words(line);
        const std::string_view keyword = readKeyword(words);
        if (keyword == "v") {
            if (reader.count(reader.vertices_, scan.vertices))
                copyTo(scan.vertices, reader.vertices_ - 1, line, false);
        } else if (keyword == "vn") {
            if (reader.count(reader.normals_, scan.normals))
                copyTo(scan.normals, reader.normals_ - 1, line, false);
        } else if (keyword == "vt") {
            if (reader.count(reader.coordinates_, scan.coordinates))
                copyTo(scan.coordinates, reader.coordinates_ - 1, line, true);
        } else if (keyword == "f" || keyword == "l" || keyword == "p") {
            const std::uint32_t output = reader.element(keyword, words);
            const std::size_t slot = slotOf(output);
            if (slot == FilesPass::kNoSlot)
                return;
            text.clear();
            MaterialLine& material = lines[slot];
            const bool knew = material.first() != nullptr;
            material.use(text, reader.material(output), line);
            runs[slot].write();
            if (!knew && material.first())
                firstAt[slot] = written.texts[slot].size(); // text starts with it
            appendElement(text, line, keyword, reader.corners(), Index{scan, output});
            writeText(slot, text);
        } else if (keyword == "usemtl") {
            reader.useMaterial(line, words);
        } else if (keyword != "mtllib") {
            // Groups, objects, smoothing and comments go to every file.
            const bool group = keyword == "g" || keyword == "o";
            for (std::size_t slot = 0; slot < slots; ++slot) {
                runs[slot].add(line);
                if (group)
                    lines[slot].forget();
            }
        }
    };
    struct Writer {
        decltype(each)& line;
        std::vector<CopiedRun<PartText>>& runs;
        void writeRun()
        {
            for (CopiedRun<PartText>& run : runs)
                run.write();
        }
    } writer{each, runs};
    LineReader lineReader(job.mesh, part.begin, part.end, 1);
    tiles::PartContent seen(scan.content, part.begin);
    lineReader.watch(&seen);
    std::uint64_t shown = 0;
    const bool read = readEachLine(lineReader, writer, [&](std::uint64_t bytes) {
        done += bytes - shown;
        shown = bytes;
    });
    done += lineReader.bytesRead() - shown;
    written.same = read && !reader.changed && reader.counts() == part.first + part.count &&
                   lineReader.bytesRead() == part.end - part.begin && seen.same();
    for (std::size_t slot = 0; slot < slots; ++slot)
        written.materials[slot].take(lines[slot], firstAt[slot], lines[slot].firstText().size());
}

} // namespace

bool writeOneMesh(const WriteJob& job, OutputFile& out)
{
    MeshScan& scan = job.scan;
    std::uint64_t kept = scan.coordinates.size();
    if (keepsIndices(scan))
        scan.coordinates.prepareIndices(); // written, not read
    else
        kept = numberCoordinates(scan, job.threads);
    if (scan.parts.size() > 1 && job.threads > 1)
        return writeOneMeshInParts(job, out, kept);
    OneMeshWriter<OutputFile> writer(scan, job.names, job.mtlName, out);
    if (!scan.hasMaterialFiles) {
        out.write(libraryLine(job.mtlName, scan.lineEnd));
        writer.libraryWritten = true;
    }
    auto shown = [&](std::uint64_t bytes) {
        if (job.progress)
            job.progress(bytes);
    };
    std::rewind(job.mesh);
    LineReader reader(job.mesh);
    tiles::PartContent seen(scan.content, 0);
    reader.watch(&seen);
    bool read = false;
    if (readsRanges(scan)) {
        // Only the lines the first pass marked differ: the text between
        // them is copied without reading it.
        const std::vector<LineRange>& ranges = scan.rewrittenLines;
        read = readLinesInRanges(reader, {ranges.data(), ranges.data() + ranges.size()}, writer,
                                 copiedGaps(reader, out, shown));
    } else {
        // A long line no pass reads goes to the output in pieces.
        reader.copyLongLines([&](std::string_view text) { out.write(text); });
        read = readEachLine(reader, writer, shown);
    }
    return read && !writer.pass().changed && seen.same();
}

bool writeMeshPerOutput(const WriteJob& job, const std::vector<OutputFile*>& files)
{
    const FilesPass pass(job.scan, files);
    pass.number(job.threads);
    for (std::uint32_t output : pass.batch)
        files[output]->write(libraryLine(job.mtlName, job.scan.lineEnd));
    std::atomic<std::uint64_t> done{0};
    // Only the thread putting parts uses these.
    std::vector<const std::string*> inUse(pass.batch.size(), nullptr);
    bool same = true;
    writeInParts<PartFiles>(
        job, done,
        [&](const MeshPart& part, PartFiles& room) { writeFilesPart(job, pass, part, room, done); },
        [&](const PartFiles& part) {
            same = same && part.same;
            for (std::size_t slot = 0; slot < part.texts.size(); ++slot) {
                OutputFile& file = *files[pass.batch[slot]];
                part.materials[slot].put(part.texts[slot].data(), part.texts[slot].size(),
                                         inUse[slot], [&](const char* bytes, std::size_t size) {
                                             file.write(std::string_view(bytes, size));
                                         });
            }
        });
    return same;
}

} // namespace quarnel::unpack
