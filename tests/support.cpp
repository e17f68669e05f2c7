/*
 * Gives the tests byte-exact file helpers, calls into the loaded module, and the results those
 * calls are expected to give. A split test writes output.obj, runs processUvTiles with stdout
 * captured, then compares the console text and the files left in the folder with texts built here.
 * Expected tiles go through a real text-mode write first, so they can be compared with the raw
 * bytes that readFile returns. The split helpers append file names directly to the folder string,
 * so it must end with a separator.
 */
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace quarnel::testing {

namespace {

// Needs a running test, since GoogleTest has no current test info outside one. Slashes from
// parameterized names become dashes, so "Sizes/Split" and "Runs/0" give "Sizes-Split-Runs-0",
// which names one folder and not a nested path.
std::string currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// Marks the bytes of the buffer that nothing should write.
constexpr char kUntouched = '\x7f';

} // namespace

// A failed ASSERT leaves only this function: the test is marked as failed, but the caller carries
// on.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing flushes the buffered bytes, so the check below also sees an error that comes up only
    // at the flush.
    file.close();
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

void rewriteKeepingTimes(const std::string& path, const std::string& content)
{
    std::error_code error;
    // Read before the file is touched. The std library's file time is used because Boost's is a
    // time_t, which would drop the fraction of a second.
    const auto written = std::filesystem::last_write_time(path, error);
    ASSERT_FALSE(error) << "cannot read the time of " << path << ": " << error.message();
    // "r+b" opens the existing file without truncating it, so shorter content leaves the old tail:
    // "XY" over "abcd" gives "XYcd".
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << "cannot open " << path;
    const bool whole = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose stands first in the condition so that the file is closed even after a short write. It
    // must also come before the time is put back, because its flush would set a new one.
    ASSERT_TRUE(std::fclose(file) == 0 && whole) << "cannot write " << path;
    std::filesystem::last_write_time(path, written, error);
    ASSERT_FALSE(error) << "cannot set the time of " << path << ": " << error.message();
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Throws when the folder cannot be opened, as the iterator is made without an error code.
std::vector<std::string> entryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return sorted(names);
}

// Sorts by bytes, not by number: "tile_u0_v10.obj" comes before "tile_u0_v2.obj".
std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::optional<std::string> linkRefused(const std::string& target, const std::string& link)
{
    boost::system::error_code error;
    // Windows has separate kinds of link for folders and files, so the target decides the call. A
    // missing target counts as a file, and the error left by this query is overwritten by the call
    // that makes the link.
    if (fs::is_directory(fs::path(target), error))
        fs::create_directory_symlink(target, link, error);
    else
        fs::create_symlink(target, link, error);
    if (error)
        return "cannot make a symbolic link here: " + error.message();
    // Wine reports links made but makes none; a test needs a real one.
    if (!fs::is_symlink(fs::symlink_status(fs::path(link), error)))
        return "the system reported a symbolic link made, but there is none (so does Wine)";
    return std::nullopt;
}

void ageFile(const std::string& path, long seconds)
{
    boost::system::error_code error;
    fs::last_write_time(fs::path(path), std::time(nullptr) - seconds, error);
    ASSERT_FALSE(error) << "cannot set the time of " << path << ": " << error.message();
}

// folder_ is built from scratch_, so scratch_ has to stay declared before it in the class: members
// are initialised in the order of declaration.
FileServicesTest::FileServicesTest()
    : scratch_(currentTestName()), folder_(fs::path(scratch_.path()).string())
{
    // The folder without a trailing separator, however the scratch folder writes it.
    while (!folder_.empty() && (folder_.back() == '/' || folder_.back() == separator[0]))
        folder_.pop_back();
}

std::optional<std::string> FileServicesTest::getFile(double value) const
{
    // Filled with the marker so that a write shows up wherever it lands. There is room for 4095
    // bytes of text and the NUL.
    std::vector<char> buffer(4096, kUntouched);
    const float result = module.call("getFile", "", value, buffer.data());
    if (result == 1.0f) {
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kUntouched),
                  static_cast<std::ptrdiff_t>(buffer.size()))
            << "getFile(" << value << ") answered 1.0 but wrote into the buffer";
        return std::nullopt;
    }
    EXPECT_EQ(result, 0.0f) << "getFile(" << value << ")";
    auto end = std::find(buffer.begin(), buffer.end(), '\0');
    EXPECT_NE(end, buffer.end()) << "no NUL after the text";
    // Starts one past the NUL, or at the end when there is none, so the iterator never passes the
    // end. For "ab" the NUL is at 2 and bytes 3 to 4095 must still hold the marker.
    EXPECT_TRUE(std::all_of(end + (end != buffer.end()), buffer.end(),
                            [](char c) { return c == kUntouched; }))
        << "getFile(" << value << ") wrote behind the NUL";
    return std::string(buffer.begin(), end);
}

std::vector<std::string> FileServicesTest::listAndRead(const std::string& directory,
                                                       double value) const
{
    const float count = module.call("listFiles", directory, value);
    std::vector<std::string> entries;
    for (int index = 0; index < count; ++index) {
        auto entry = getFile(index);
        EXPECT_TRUE(entry.has_value()) << "entry " << index << " of " << count;
        // An entry that did not read back stays as an empty text, so the later ones keep their
        // index.
        entries.push_back(entry.value_or(""));
    }
    // Indexes start at 0, so with a count of 3 the entries are 0, 1 and 2, and asking for 3 must
    // give nothing.
    EXPECT_FALSE(getFile(count).has_value()) << "an entry behind the count";
    return entries;
}

// Lets the C runtime do the translation through a real file and reads the raw bytes back, so the
// expectation does not depend on the module's own text-mode code.
std::string inTextMode(const std::string& text)
{
    ScratchFolder scratch("text-mode");
    std::string path = scratch.path() + "text";
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return readFile(path);
}

SplitRun processUvTiles(const LoadedModule& module, const std::string& folder, double value)
{
    // Output still buffered from before the call would otherwise end up in the captured text.
    std::cout.flush();
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    float answer = module.call("processUvTiles", folder, value);
    // Flushed again before the capture ends, or lines still in a buffer would be absent from the
    // result.
    std::cout.flush();
    std::fflush(stdout);
    std::string console = ::testing::internal::GetCapturedStdout();
    // Searches from the start after each erase, so a run of CRs before an LF goes entirely:
    // "\r\r\n" becomes "\r\n", then "\n". A CR with no LF after it stays.
    for (std::size_t at; (at = console.find("\r\n")) != std::string::npos;)
        console.erase(at, 1);
    return {answer, console};
}

SplitRun splitMesh(const LoadedModule& module, const std::string& folder, const std::string& mesh,
                   double value)
{
    writeFile(folder + "output.obj", mesh);
    return processUvTiles(module, folder, value);
}

namespace {

// The comment line takes exactly `padding` bytes: for 10, a "#", eight "x" and the newline.
// `padding` must be 0 or at least 2, since 1 would wrap round in the subtraction.
std::string paddingOf(std::size_t padding)
{
    return padding > 0 ? "#" + std::string(padding - 2, 'x') + "\n" : "";
}

} // namespace

// For a count of 2 the lines after the vertex are "vt 0.5 0.5", "f 1/1 1 1", "vt 0.5 1.5" and "f
// 1/2 1 1". Face indexes are one higher than `v` because OBJ counts from 1.
std::string meshOverTiles(int count, std::size_t padding)
{
    std::string mesh = "v 0 0 0\n";
    for (int v = 0; v < count; ++v)
        mesh += "vt 0.5 " + std::to_string(v) + ".5\nf 1/" + std::to_string(v + 1) + " 1 1\n";
    return mesh + paddingOf(padding);
}

// Every coordinate line stays, so the face indexes still fit; those of other tiles are zeroed. For
// count 2 and tile 1 the coordinates are "0.000000 0.000000" and "0.500000 1.500000".
std::string tileOverTiles(int count, int tile, std::size_t padding)
{
    std::string text = "v 0 0 0\n";
    for (int v = 0; v < count; ++v)
        text += (v == tile ? "vt 0.500000 " + std::to_string(v) + ".500000\n"
                           : std::string("vt 0.000000 0.000000\n")) +
                "f 1/" + std::to_string(v + 1) + " 1 1\n";
    return text + paddingOf(padding);
}

std::string tileName(int v)
{
    return "tile_u0_v" + std::to_string(v) + ".obj";
}

// In numeric order, unlike entryNames, and empty when `from` is not below `to`.
std::vector<std::string> tileNames(int from, int to)
{
    std::vector<std::string> names;
    for (int v = from; v < to; ++v)
        names.push_back(tileName(v));
    return names;
}

std::string consoleWriting(const std::string& folder, const std::vector<std::string>& tileNames)
{
    std::string lines = "Opening file:" + folder + "output.obj\n";
    for (const std::string& name : tileNames)
        lines += "writing: " + folder + name + "\n";
    return lines;
}

// Leftovers are kept in the result on purpose, so that a comparison with the expected tiles fails
// on a stray temporary.
Files tileFiles(const std::string& folder)
{
    Files files;
    for (const std::string& name : entryNames(folder))
        if (name != "output.obj")
            files[name] = fs::is_directory(folder + name) ? "<directory>" : readFile(folder + name);
    return files;
}

// An unreadable file still gets an entry, so sameFiles reports it as a differing text and not as
// missing.
Files filesIn(const std::string& folder, const std::vector<std::string>& names)
{
    Files files;
    for (const std::string& name : names)
        files[name] = readFile(folder + name);
    return files;
}

Files filesInTextMode(const Files& texts)
{
    Files files;
    for (const auto& [name, text] : texts)
        files[name] = inTextMode(text);
    return files;
}

// `count` is that of the whole mesh, not of the range: (5, 2, 4) gives two files, v2 and v3, each
// with five coordinate lines.
Files filesOverTiles(int count, int from, int to, std::size_t padding)
{
    Files files;
    for (int v = from; v < to; ++v)
        files[tileName(v)] = inTextMode(tileOverTiles(count, v, padding));
    return files;
}

std::string expectWalkStoppedAt(const SplitRun& run, const std::string& folder,
                                const std::string& console, const Files& complete,
                                const Files& before, const std::string& what)
{
    EXPECT_EQ(run.answer, 0.0f) << what;
    // A full file system may refuse the temporary ("open") or its bytes ("write").
    std::size_t failureAt = run.console.rfind("\nCannot write the file: " + folder);
    if (failureAt == std::string::npos)
        failureAt = run.console.rfind("\nCannot open the file: " + folder);
    if (failureAt == std::string::npos) {
        ADD_FAILURE() << what << ": no failure line in " << run.console;
        return "";
    }
    const std::string lastLine = run.console.substr(failureAt + 1);
    // Takes everything behind the folder to the end of the console, so the failure line must come
    // last and have no newline after the file name.
    const std::string failed =
        run.console.substr(run.console.find(folder, failureAt) + folder.size());
    const std::string reached = "writing: " + folder + failed + "\n";
    const std::size_t reachedAt = console.find(reached);
    if (reachedAt == std::string::npos) {
        ADD_FAILURE() << what << ": the walk writes no " << failed;
        return lastLine;
    }
    // The failure message brings its own leading newline, at failureAt, besides the one that ends
    // the "writing:" line. Cutting there leaves the walk's lines whole, including the line of the
    // tile that failed.
    EXPECT_EQ(run.console.substr(0, failureAt), console.substr(0, reachedAt + reached.size()))
        << what;
    // Starts from the old state and replaces only tiles announced before the failed one. The
    // failed tile's line is at reachedAt itself, and a name the walk never writes gives npos, so
    // neither is below it.
    Files expected = before;
    for (const auto& [name, text] : complete)
        if (console.find("writing: " + folder + name + "\n") < reachedAt)
            expected[name] = text;
    EXPECT_TRUE(sameFiles(tileFiles(folder), expected)) << what; // and no temporaries
    EXPECT_TRUE(fs::is_regular_file(folder + "output.obj")) << what << ": the mesh is gone";
    return lastLine;
}

namespace {

// Up to 40 bytes of `text` from `at`, with bytes that would garble the
// message written as escapes.
std::string excerpt(const std::string& text, std::size_t at)
{
    std::string out;
    for (std::size_t i = at; i < text.size() && i < at + 40; ++i) {
        // Unsigned, so that bytes above 0x7F are not negative in the comparisons or in the hex
        // output. A backslash is escaped too, which keeps a literal "\x0a" in the text apart from
        // an escaped LF.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

} // namespace

::testing::AssertionResult sameText(const std::string& actual, const std::string& expected)
{
    // Given both ends, mismatch stops at the shorter text, so a text that is a prefix of the other
    // differs at its end: "ab" and "abc" part at byte 2.
    const auto parted =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (parted.first == actual.end() && parted.second == expected.end())
        return ::testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(parted.first - actual.begin());
    const auto line = 1 + std::count(actual.begin(), parted.first, '\n');
    // Shows up to 20 bytes before the difference without wrapping below zero: a difference at 50
    // gives an excerpt of bytes 30 to 69.
    const std::size_t from = at < 20 ? 0 : at - 20;
    return ::testing::AssertionFailure()
           << "texts of " << actual.size() << " and " << expected.size()
           << " bytes differ first at byte " << at << " (line " << line << "); from byte " << from
           << ":\n  actual:   \"" << excerpt(actual, from) << "\"\n  expected: \""
           << excerpt(expected, from) << "\"";
}

::testing::AssertionResult sameFiles(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected)
{
    bool differ = false;
    std::string message;
    // This pass finds unexpected and differing files; names present only in `expected` need the
    // second pass below. All findings are gathered so that one failure lists every file concerned.
    for (const auto& [name, content] : actual) {
        auto other = expected.find(name);
        if (other == expected.end()) {
            message += "\n" + name + ": not expected";
        } else if (auto same = sameText(content, other->second); !same) {
            message += "\n" + name + ": " + same.message();
        } else {
            continue;
        }
        differ = true;
    }
    for (const auto& [name, content] : expected) {
        if (!actual.count(name)) {
            message += "\n" + name + ": missing";
            differ = true;
        }
    }
    if (!differ)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files differ:" << message;
}

} // namespace quarnel::testing
