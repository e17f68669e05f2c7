// Feeds arbitrary bytes to what quarnel-unpack reads and checks three things
// that must hold for any input:
//   - the OBJ element grammar reads a statement whole (as quarnel-unpack
//     reads a line) as it reads it in runs cut anywhere (as quarnel-tiles
//     reads the split's runs);
//   - an unpack of the bytes as a mesh, read in parts on 1 to 3 threads, any
//     cut, writes what one reading in order writes (status and every byte),
//     in both layouts;
//   - a number moved by a whole tile equals an independent subtraction, in
//     big integers, of the decimal text.
// The first two bytes pick the cuts, the threads, the layout and the tile.
#include "obj/decimal_text.h"
#include "obj/element_stream.h"
#include "obj/elements.h"
#include "unpack/unpack_run.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarnel;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "unpack_fuzz: %s\n", what);
        std::abort();
    }
}

std::string shown(const obj::Corner& c)
{
    return std::to_string(c.v) + "/" + std::to_string(c.vt) + "/" + std::to_string(c.vn) + " ";
}

struct Collected {
    std::string corners;
    bool refused = false;
    void beginFace(std::uint64_t) {}
    void corner(const obj::Corner& c, std::uint64_t) { corners += shown(c); }
    void badCorner(std::string_view, std::uint64_t) { refused = true; }
    void finishFace() {}
};

// The statement (the bytes without line ends, then one) read whole and in
// three runs cut at `first` and `second`.
void checkElements(std::string_view bytes, std::size_t first, std::size_t second)
{
    std::string statement = " ";
    for (char c : bytes)
        if (c != '\n')
            statement += c;
    statement += '\n';
    std::vector<obj::Corner> corners;
    std::size_t at = 0;
    std::string whole;
    const bool read = obj::readCorners(statement, at, corners);
    for (const obj::Corner& c : corners)
        whole += shown(c);
    const std::string text = "f" + statement;
    first %= text.size() + 1;
    second = first + second % (text.size() - first + 1);
    Collected collected;
    obj::ElementStream<Collected> stream(collected);
    stream.read(text.data(), text.data() + first);
    stream.read(text.data() + first, text.data() + second);
    stream.read(text.data() + second, text.data() + text.size());
    stream.finish();
    check(read != collected.refused, "the stream refuses otherwise than the whole reading");
    check(!read || whole == collected.corners, "the stream reads other corners");
}

// `text` minus `k`, as appendMinusInteger writes it, by big integers; false
// for what is no plain decimal number, or of an exponent too large to try.
bool referenceMinus(std::string_view text, std::int64_t k, std::string& out)
{
    using boost::multiprecision::cpp_int;
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    at += at < text.size() && (text[at] == '-' || text[at] == '+');
    std::string digits;
    std::int64_t fraction = 0;
    bool point = false;
    for (; at < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[at])) || (text[at] == '.' && !point));
         ++at) {
        if (text[at] == '.') {
            point = true;
            continue;
        }
        digits += text[at];
        fraction += point;
    }
    if (digits.empty())
        return false;
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool down = at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+');
        const std::size_t start = at;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            if ((exponent = exponent * 10 + (text[at] - '0')) > 1000)
                return false;
        if (at == start)
            return false;
        exponent = down ? -exponent : exponent;
    }
    if (at != text.size())
        return false;
    // value = digits * 10^(exponent - fraction); the result keeps `scale`
    // digits after the point.
    const std::int64_t numberScale = fraction - exponent;
    const std::int64_t scale = std::max<std::int64_t>(numberScale, 0);
    // (A leading 0 would make the text octal to cpp_int.)
    const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    cpp_int value(digits.substr(significant));
    for (std::int64_t i = numberScale; i < scale; ++i)
        value *= 10;
    if (negative)
        value = -value;
    cpp_int tenToScale = 1;
    for (std::int64_t i = 0; i < scale; ++i)
        tenToScale *= 10;
    const cpp_int result = value - cpp_int(k) * tenToScale;
    std::string magnitude = (result < 0 ? cpp_int(-result) : result).str();
    if (magnitude.size() < static_cast<std::size_t>(scale) + 1)
        magnitude.insert(0, static_cast<std::size_t>(scale) + 1 - magnitude.size(), '0');
    out = result < 0 ? "-" : "";
    out += magnitude.substr(0, magnitude.size() - static_cast<std::size_t>(scale));
    if (scale > 0)
        out += "." + magnitude.substr(magnitude.size() - static_cast<std::size_t>(scale));
    return true;
}

// Every word of the bytes that is a decimal number, moved by `k`.
void checkMoves(std::string_view bytes, std::int64_t k)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        while (at < bytes.size() && obj::isBlank(bytes[at]))
            ++at;
        const std::size_t start = at;
        while (at < bytes.size() && !obj::isBlank(bytes[at]))
            ++at;
        const std::string_view word = bytes.substr(start, at - start);
        std::string expected, moved;
        if (word.empty() || word.size() > 300 || !referenceMinus(word, k, expected))
            continue;
        check(obj::appendMinusInteger(word, k, moved), "a decimal number refused");
        if (moved != expected)
            std::fprintf(stderr, "unpack_fuzz: %.*s minus %lld: %s, not %s\n",
                         static_cast<int>(word.size()), word.data(), static_cast<long long>(k),
                         moved.c_str(), expected.c_str());
        check(moved == expected, "a moved number differs from the subtraction");
    }
}

const fs::path& scratchFolder()
{
    static const fs::path folder =
        (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        ("unpack_fuzz." + std::to_string(::getpid()));
    return folder;
}

// The status and files of an unpack of mesh.obj in the scratch folder.
std::string unpacked(unpack::Layout layout, unsigned threads, std::uint64_t least)
{
    const fs::path out = scratchFolder() / "out";
    fs::remove_all(out);
    unpack::UnpackOptions options;
    options.mesh = (scratchFolder() / "mesh.obj").string();
    options.out = out.string();
    options.layout = layout;
    options.quiet = true;
    options.threads = threads;
    options.leastPart = least;
    std::string files = std::to_string(unpack::runUnpack(options));
    if (fs::exists(out))
        for (const auto& entry : fs::directory_iterator(out)) {
            std::ifstream file(entry.path(), std::ios::binary);
            files += "\n" + entry.path().filename().string() + ":\n" +
                     std::string{std::istreambuf_iterator<char>(file), {}};
        }
    return files;
}

void checkParts(std::string_view mesh, unsigned threads, std::uint64_t least, unpack::Layout layout)
{
    fs::create_directories(scratchFolder());
    std::ofstream(scratchFolder() / "mesh.obj", std::ios::binary) << mesh;
    const std::string inOrder = unpacked(layout, 1, UINT64_MAX);
    check(unpacked(layout, threads, least) == inOrder,
          "an unpack in parts writes otherwise than one in order");
    fs::remove_all(scratchFolder());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t pick = data[0], cut = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    checkElements(bytes, cut, pick);
    checkMoves(bytes, static_cast<std::int64_t>(cut % 23) - 11);
    checkParts(bytes, 1 + pick % 3, 1 + cut % 64,
               pick & 4 ? unpack::Layout::files : unpack::Layout::materials);
    return 0;
}
