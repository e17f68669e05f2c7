/*
 * Reads the mesh twice, in parts on several threads. The first reading counts each part's lines,
 * elements and texture coordinates and collects its material names. Adding these up in file order
 * gives each part its starting place and each material its index, which the second reading needs
 * to resolve a part's corners without the parts before it. The second reading's threads share
 * scan.coordinates, changed by atomic operations, and scan.moreUsers, changed under a lock; their
 * other findings are kept by part and merged in file order at the end.
 */
#include "pack/mesh_scan.h"

#include "obj/decimal_text.h"
#include "obj/elements.h"
#include "pack/mesh_lines.h"
#include "programs/mesh_parts.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quarnel::pack {

namespace {

// The least part a thread reads, and how many parts a thread takes on.
// Parts of 512 KiB or more, 32 a thread, but none much over 1 MiB: the
// second pass holds a few parts' outputs a thread.
constexpr std::uint64_t kLeastPart = 512 << 10;
constexpr std::uint64_t kMostPart = 1 << 20;
constexpr std::uint64_t kPartsAThread = 32;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The name a usemtl line names.
std::string materialName(std::string_view line, const Words& words)
{
    return std::string(trimmed(line.substr(words.position())));
}

// What the first reading of a part finds: the counts that place the parts
// after it, and whether each of its texture coordinates lies in 0..1.
struct PartCount {
    std::uint64_t lines = 0;
    std::uint64_t elements = 0;
    std::vector<std::uint8_t> outside;  // one a coordinate of the part
    std::vector<std::string> materials; // the names its usemtl lines give, each once
    // Overwritten by each usemtl line, so it ends as the material in force where the next part
    // starts.
    std::string lastMaterial;
    bool namesMaterial = false;
    std::vector<std::string> materialFiles;
    bool namesLibrary = false; // an mtllib line
    bool failed = false;
};

void countPart(std::FILE* mesh, const programs::PartBounds& part, PartCount& count,
               tiles::MeshContent& record, std::atomic<std::uint64_t>& bytesRead)
{
    LineReader lines(mesh, part.begin, part.end, 1);
    tiles::PartContent seen(record, part.begin);
    lines.watch(&seen);
    std::uint64_t told = 0;
    for (std::string_view line; lines.next(line);) {
        Words words(line);
        switch (lineKeyword(line, words)) {
        case Keyword::coordinate: {
            const std::string_view u = words.next();
            const std::string_view v = words.next();
            // A number not written is 0 (a bare "vt" is 0 0).
            count.outside.push_back(
                !((u.empty() || inUnitInterval(u)) && (v.empty() || inUnitInterval(v))));
            break;
        }
        case Keyword::element:
            ++count.elements;
            break;
        case Keyword::material:
            count.lastMaterial = materialName(line, words);
            count.namesMaterial = true;
            if (std::find(count.materials.begin(), count.materials.end(), count.lastMaterial) ==
                count.materials.end())
                count.materials.push_back(count.lastMaterial);
            break;
        case Keyword::library:
            count.namesLibrary = true;
            for (std::string_view name = words.next(); !name.empty(); name = words.next())
                count.materialFiles.emplace_back(name);
            break;
        case Keyword::other:
            break;
        }
        // The shared counter is added to about once a MiB, not at each line, so that the threads
        // seldom contend for it; the rest is added after the loop.
        if (lines.bytesRead() - told >= (1 << 20)) {
            bytesRead += lines.bytesRead() - told;
            told = lines.bytesRead();
        }
    }
    bytesRead += lines.bytesRead() - told;
    count.lines = lines.linesRead();
    count.failed = lines.failed();
}

// Where a part stands among the others, for its second reading.
struct PartPlace {
    std::uint64_t lines = 0;       // the lines before it
    std::uint64_t coordinates = 0; // the texture coordinates before it
    std::uint64_t elements = 0;
    std::uint32_t material = 0; // in force at its start
};

// What the second reading of a part finds: the faces of each material.
struct PartUse {
    std::vector<std::pair<std::uint32_t, MaterialUse>> materials;
    std::string error;

    // The reference holds only until the next call, which may grow the vector and move its
    // entries.
    MaterialUse& of(std::uint32_t material)
    {
        for (auto& [index, use] : materials)
            if (index == material)
                return use;
        return materials.emplace_back(material, MaterialUse{}).second;
    }
};

// One Placer serves every thread of the second reading: a part's own findings go into its PartUse,
// and only the users of the coordinates are shared. scan.coordinates must have its final size
// before, as its entries are changed in place.
class Placer {
  public:
    Placer(MeshScan& scan, const std::unordered_map<std::string, std::uint32_t>& byName)
        : scan_(scan), byName_(byName)
    {
    }
    void placePart(std::FILE* mesh, const programs::PartBounds& part, const PartPlace& place,
                   PartUse& use, std::atomic<std::uint64_t>& bytesRead);

  private:
    bool element(std::string_view text, std::size_t at, std::uint64_t line,
                 std::uint64_t coordinates, std::uint64_t element, std::uint32_t material,
                 PartUse& use, std::vector<obj::Corner>& read);
    void use(std::uint32_t coordinate, std::uint32_t material);

    MeshScan& scan_;
    const std::unordered_map<std::string, std::uint32_t>& byName_;
    std::mutex more_;
};

void Placer::placePart(std::FILE* mesh, const programs::PartBounds& part, const PartPlace& place,
                       PartUse& use, std::atomic<std::uint64_t>& bytesRead)
{
    LineReader lines(mesh, part.begin, part.end, 1);
    std::vector<obj::Corner> read;
    std::uint64_t coordinates = place.coordinates, elements = place.elements, told = 0;
    std::uint32_t material = place.material;
    for (std::string_view line; lines.next(line);) {
        Words words(line);
        switch (lineKeyword(line, words)) {
        case Keyword::coordinate:
            ++coordinates;
            break;
        case Keyword::element:
            // The element count is raised before it is passed on, so the first element is 1 and 0
            // stays free to mean no face in firstFace.
            if (!element(line, words.position(), place.lines + lines.lineNumber(), coordinates,
                         ++elements, material, use, read))
                return;
            break;
        case Keyword::material:
            material = byName_.at(materialName(line, words));
            break;
        default:
            break;
        }
        if (lines.bytesRead() - told >= (1 << 20)) {
            bytesRead += lines.bytesRead() - told;
            told = lines.bytesRead();
        }
    }
    bytesRead += lines.bytesRead() - told;
    if (lines.failed())
        use.error = "a read failed";
}

bool Placer::element(std::string_view text, std::size_t at, std::uint64_t line,
                     std::uint64_t coordinates, std::uint64_t element, std::uint32_t material,
                     PartUse& use, std::vector<obj::Corner>& read)
{
    auto fail = [&](const std::string& why) {
        use.error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    if (!obj::readCorners(text, at, read))
        return fail("an element's corner is not v, v/vt, v//vn or v/vt/vn");
    MaterialUse& faces = use.of(material);
    ++faces.faces;
    if (faces.firstFace == 0)
        faces.firstFace = element;
    bool any = false, outside = false;
    const auto count = static_cast<std::int64_t>(coordinates);
    for (const obj::Corner& corner : read) {
        if (corner.vt == 0)
            continue;
        // A positive index counts from 1, a negative one back from the last coordinate read so
        // far: after 10 coordinates, 10 and -1 both give 9, while 11 gives 10 and -11 gives -1,
        // and both are refused.
        const std::int64_t resolved = corner.vt < 0 ? count + corner.vt : corner.vt - 1;
        if (resolved < 0 || resolved >= count)
            return fail("an element refers to a texture coordinate not defined before it");
        const auto coordinate = static_cast<std::uint32_t>(resolved);
        any = true;
        // Another thread may be entering a user in the same word, hence the atomic load; the
        // kOutside bit does not change during this reading, so relaxed order is enough.
        outside = outside ||
                  (__atomic_load_n(&scan_.coordinates[coordinate], __ATOMIC_RELAXED) & kOutside);
        this->use(coordinate, material);
    }
    if (!any)
        return true;
    ++faces.facesWithCoordinates;
    if (outside && faces.wrappingFaces++ < kLinesTold)
        faces.wrappingLines.push_back(line);
    return true;
}

// Counts `coordinate` as used by faces of `material`: the first material
// without a lock, any other in the list under one.
void Placer::use(std::uint32_t coordinate, std::uint32_t material)
{
    std::uint32_t* user = &scan_.coordinates[coordinate];
    const std::uint32_t mine = material + 1;
    std::uint32_t seen = __atomic_load_n(user, __ATOMIC_RELAXED);
    // An entry holds its first material's index plus one: material 2 turns 0 into 3, and kOutside
    // into kOutside | 3. A failed exchange, which the weak form may give even without a change,
    // reloads `seen`. The loop ends once some thread has entered a material, and that one is not
    // replaced afterwards; which of several comes first depends on timing.
    while ((seen & ~kOutside) == 0)
        if (__atomic_compare_exchange_n(user, &seen, seen | mine, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
            return;
    if ((seen & ~kOutside) == mine)
        return;
    // Adding a coordinate may rehash the map, so threads with different coordinates need the same
    // lock too.
    std::lock_guard<std::mutex> lock(more_);
    std::vector<std::uint32_t>& more = scan_.moreUsers[coordinate];
    if (std::find(more.begin(), more.end(), material) == more.end())
        more.push_back(material);
}

} // namespace

// Settles the plain forms in one scan of the characters and leaves others, such as a sign, an
// exponent or 12, to the comparison at the end. Nothing is rounded to a floating-point number:
// 1.00000000000000000001 is outside, though as a double it would be 1.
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
        // A lone point leaves `digits` false and goes on to the full check, while .5 has a digit
        // after its point and is settled here.
        digits = digits || end > at + 1;
        // 0.25 leaves `one` false and is inside; 1.00 sets `one` but has no other digit than 0
        // after the point and is inside; 1.01 has both and is outside.
        if (end == text.size() && digits)
            return !(one && nonZero);
    }
    if (!obj::isDecimalNumber(text))
        return false;
    return obj::signMinusInteger(text, 0) >= 0 && obj::signMinusInteger(text, 1) <= 0;
}

bool scanMesh(std::FILE* mesh, std::uint64_t size, unsigned threads, MeshScan& scan,
              const std::function<void(std::uint64_t bytesRead)>& progress, std::uint64_t leastPart)
{
    const std::uint64_t least = leastPart ? leastPart : kLeastPart;
    // At the usual least size, 100 MiB on 4 threads would make 200 parts and is held to 32 a
    // thread, 128; 1 GiB would make 2048 and is held to one a MiB, 1024.
    const std::vector<programs::PartBounds> parts = programs::partsOf(
        mesh, size,
        static_cast<std::size_t>(std::clamp<std::uint64_t>(
            size / least, 1, std::max(kPartsAThread * threads, size / kMostPart))));
    std::atomic<std::uint64_t> bytesRead{0};
    // Each part read twice: first counted, then its faces placed.
    std::vector<PartCount> counts(parts.size());
    std::vector<std::uint64_t> begins;
    for (const programs::PartBounds& part : parts)
        begins.push_back(part.begin);
    // The record has to be cut at the parts' starts before the threads below ask for their parts
    // of it.
    scan.content.cut(std::move(begins), size);
    // Both readings add to bytesRead, so progress gets half of it and runs from 0 to about the
    // size once.
    programs::runOnThreads(
        threads, parts.size(),
        [&](std::size_t i, const std::atomic<bool>&) {
            countPart(mesh, parts[i], counts[i], scan.content.part(i), bytesRead);
        },
        [&] { progress(bytesRead / 2); });
    std::vector<PartPlace> places(parts.size());
    std::unordered_map<std::string, std::uint32_t> byName;
    scan.materials.emplace_back();
    std::uint64_t coordinates = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartCount& count = counts[i];
        if (count.failed) {
            scan.error = "a read failed";
            return false;
        }
        if (i + 1 < parts.size()) {
            PartPlace& next = places[i + 1];
            // Each place is the one before it plus that part's counts: parts of 100 and 80 lines
            // put the third after 180. The material is carried over as well, and replaced below
            // only when the part has a usemtl line.
            next = places[i];
            next.lines += count.lines;
            next.elements += count.elements;
        }
        // Parts come in order and each lists its names as they first appear, so the indexes follow
        // the file and not the threads; they start at 1, after the entry for faces before any
        // usemtl.
        for (const std::string& name : count.materials)
            if (byName.emplace(name, static_cast<std::uint32_t>(scan.materials.size())).second) {
                MaterialUse use;
                use.name = name;
                scan.materials.push_back(use);
            }
        if (i + 1 < parts.size()) {
            places[i + 1].coordinates = coordinates + count.outside.size();
            if (count.namesMaterial)
                places[i + 1].material = byName.at(count.lastMaterial);
        }
        coordinates += count.outside.size();
        scan.materialFiles.insert(scan.materialFiles.end(), count.materialFiles.begin(),
                                  count.materialFiles.end());
    }
    if (coordinates >= kOutside - 1) {
        scan.error = "more texture coordinates than quarnel-pack takes";
        return false;
    }
    scan.coordinates.reserve(coordinates);
    for (PartCount& count : counts) {
        for (std::uint8_t outside : count.outside)
            scan.coordinates.push_back(outside ? kOutside : 0);
        // Swapping with an empty vector gives the part's bytes back once they are copied, where
        // clear() would keep the memory.
        std::vector<std::uint8_t>().swap(count.outside);
    }
    std::vector<PartUse> uses(parts.size());
    Placer placer(scan, byName);
    programs::runOnThreads(
        threads, parts.size(),
        [&](std::size_t i, const std::atomic<bool>&) {
            placer.placePart(mesh, parts[i], places[i], uses[i], bytesRead);
        },
        [&] { progress(bytesRead / 2); });
    // Taking the parts in order makes the error told that of the earliest part with one, and keeps
    // the earliest wrapping lines: 4 from one part leave room for 6 of the next.
    for (PartUse& use : uses) {
        if (!use.error.empty()) {
            scan.error = use.error;
            return false;
        }
        for (auto& [index, faces] : use.materials) {
            MaterialUse& all = scan.materials[index];
            all.faces += faces.faces;
            all.facesWithCoordinates += faces.facesWithCoordinates;
            all.wrappingFaces += faces.wrappingFaces;
            for (std::uint64_t line : faces.wrappingLines)
                if (all.wrappingLines.size() < kLinesTold)
                    all.wrappingLines.push_back(line);
            if (all.firstFace == 0)
                all.firstFace = faces.firstFace;
        }
    }
    scan.elements = places.back().elements + counts.back().elements;
    bool library = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // `library` is raised only after the part is entered, so the part holding the first mtllib
        // line still gets false and those after it get true.
        scan.parts.push_back(
            {parts[i].begin, parts[i].end, places[i].coordinates, places[i].material, library});
        library = library || counts[i].namesLibrary;
    }
    return true;
}

} // namespace quarnel::pack
