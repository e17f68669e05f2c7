// The OBJ element grammar every program reads by: one table of cases, read
// whole (as quarnel-unpack reads a line) and in runs cut anywhere (as
// quarnel-tiles reads the split's runs).
#include "obj/element_stream.h"
#include "obj/elements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quarnel::obj;

std::string shown(const Corner& c)
{
    return std::to_string(c.v) + "/" + std::to_string(c.vt) + "/" + std::to_string(c.vn);
}

// The corners read whole from the statement after its keyword, one
// "v/vt/vn" each (0: absent), or "refused".
std::string readWhole(const std::string& statement)
{
    std::vector<Corner> corners;
    std::size_t at = 0;
    if (!readCorners(statement, at, corners))
        return "refused";
    std::string out;
    for (const Corner& c : corners)
        out += (out.empty() ? "" : " ") + shown(c);
    return out;
}

// What the stream hands on, as readWhole shows it.
struct Collected {
    std::string out;
    bool refused = false;
    int faces = 0, open = 0;
    void beginFace(std::uint64_t) { ++open; }
    void corner(const Corner& c, std::uint64_t) { out += (out.empty() ? "" : " ") + shown(c); }
    void badCorner(std::string_view, std::uint64_t) { refused = true; }
    void finishFace()
    {
        ++faces;
        --open;
    }
    std::string result() const { return refused ? "refused" : out; }
};

// "f" and the statement handed to the stream in pieces cut at `cuts`.
Collected readInRuns(const std::string& statement, const std::vector<std::size_t>& cuts)
{
    const std::string text = "f" + statement;
    Collected collected;
    ElementStream<Collected> stream(collected);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        stream.read(text.data() + from, text.data() + cut);
        from = cut;
    }
    stream.read(text.data() + from, text.data() + text.size());
    stream.finish();
    return collected;
}

struct Case {
    const char* label;
    const char* statement; // after the keyword
    const char* corners;   // "v/vt/vn" each, or "refused"
};

const Case kCases[] = {
    {"every form", " 1 -2/3 4//-5 6/7/8\n", "1/0/0 -2/3/0 4/0/-5 6/7/8"},
    {"empty normal field", " 1/1/ 2/2/ 3/3/\n", "1/1/0 2/2/0 3/3/0"},
    {"empty fields", " 1// 2/ 3/4/\n", "1/0/0 2/0/0 3/4/0"},
    {"comment against the last corner", " 1/1 2/2 3/3#c\n", "1/1/0 2/2/0 3/3/0"},
    {"comment after a slash", " 1/1 2/#c\n", "1/1/0 2/0/0"},
    {"comment after blanks", " 1 2 3 # 4 5\r\n", "1/0/0 2/0/0 3/0/0"},
    {"vertical tab and form feed", "\v1/1\f2/2\t3/3 \r\n", "1/1/0 2/2/0 3/3/0"},
    {"plus sign", " +1/+2/+3\n", "1/2/3"},
    {"continued line", " 1/1 \\\n 2/2 3/3\\\r\n 4/4\n", "1/1/0 2/2/0 3/3/0 4/4/0"},
    {"continued at the end", " 1 2 3\\", "1/0/0 2/0/0 3/0/0"},
    {"no line end", " 1 2 3", "1/0/0 2/0/0 3/0/0"},
    {"no corners", " # nothing\n", ""},
    {"largest index", " 9223372036854775807/-9223372036854775807",
     "9223372036854775807/-9223372036854775807/0"},
    {"index zero", " 1/0 2/1\n", "refused"},
    {"not a number", " 1/1 2/x 3/2\n", "refused"},
    {"a sign alone", " 1/- 2\n", "refused"},
    {"four fields", " 1/2/3/4\n", "refused"},
    {"index too large", " 9223372036854775808\n", "refused"},
    {"empty vertex", " /1 2 3\n", "refused"},
    {"backslash within", " 1\\2 3\n", "refused"},
    {"backslash before a CR alone", " 1 2\\\r3\n", "refused"},
    {"letters", " a b c\n", "refused"},
    {"a long corner", " 1/00000000000000000000000000000000000000000000000000000000000000001\n",
     "refused"},
};

TEST(ObjElements, ReadsTheGrammarWhole)
{
    for (const Case& c : kCases)
        EXPECT_EQ(readWhole(c.statement), c.corners) << c.label;
}

// Every cut into two pieces and into three gives what one piece gives. (A
// corner longer than the stream keeps is refused there, whatever its value.)
TEST(ObjElements, ReadsTheGrammarInRunsCutAnywhere)
{
    for (const Case& c : kCases) {
        const std::size_t size = std::string(c.statement).size() + 1;
        for (std::size_t i = 0; i <= size; ++i)
            for (std::size_t j = i; j <= size; ++j) {
                const Collected got = readInRuns(c.statement, {i, j});
                ASSERT_EQ(got.result(), c.corners) << c.label << " cut at " << i << ", " << j;
                ASSERT_EQ(got.faces, 1) << c.label;
                ASSERT_EQ(got.open, 0) << c.label;
            }
    }
}

// The stream passes over what is not a face, continued lines included, and
// counts every line.
TEST(ObjElements, StreamPassesOverOtherLines)
{
    const std::string text = "# f 1 2 3\no name \\\nf 1 2 3\nfo 1\nf 4 5 6 # c \\\nf 7 8 9\n"
                             "\tf 1/2\nf\n";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Collected collected;
        ElementStream<Collected> stream(collected);
        stream.read(text.data(), text.data() + cut);
        stream.read(text.data() + cut, text.data() + text.size());
        EXPECT_EQ(stream.finish(), 8u) << cut;
        EXPECT_EQ(collected.faces, 2) << cut;
        EXPECT_EQ(collected.out, "4/0/0 5/0/0 6/0/0 1/2/0") << cut;
    }
}

} // namespace
