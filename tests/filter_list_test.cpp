/*
 * Checks how fileTypesFor turns a filter list into patterns: semicolons separate groups, commas
 * separate extensions within a group, and each extension gets "*." in front. patternsOf reduces
 * the entries to their patterns, so a whole result is compared at once, order included.
 */
#include "dialog/filter_list.h"

#include <gtest/gtest.h>

namespace {

using quarnel::dialog::FileType;
using quarnel::dialog::fileTypesFor;

std::vector<std::string> patternsOf(const std::vector<FileType>& types)
{
    std::vector<std::string> patterns;
    for (const FileType& type : types)
        patterns.push_back(type.pattern);
    return patterns;
}

TEST(FilterList, EachGroupBecomesOneEntryOfStarDotPatternsThenStarDotStar)
{
    // Empty pieces count and nothing is trimmed: "obj;" splits into "obj" and "", giving "*.obj"
    // and "*." before the closing "*.*".
    struct Case {
        const char* filterList;
        std::vector<std::string> patterns;
    } cases[] = {
        {"", {}},
        {"obj", {"*.obj", "*.*"}},
        {"obj,mtl;png", {"*.obj;*.mtl", "*.png", "*.*"}},
        {"obj;", {"*.obj", "*.", "*.*"}},
        {",obj", {"*.;*.obj", "*.*"}},
        {";", {"*.", "*.", "*.*"}},
        {",", {"*.;*.", "*.*"}},
        {"obj, mtl", {"*.obj;*. mtl", "*.*"}},
        {".obj", {"*..obj", "*.*"}},
        {"*.obj", {"*.*.obj", "*.*"}},
        {"tar.gz", {"*.tar.gz", "*.*"}},
        {"obj,,mtl;;png", {"*.obj;*.;*.mtl", "*.", "*.png", "*.*"}},
        {"caf\xc3\xa9,\xe6\x97\xa5", {"*.caf\xc3\xa9;*.\xe6\x97\xa5", "*.*"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patternsOf(fileTypesFor(c.filterList)), c.patterns)
            << "filter list '" << c.filterList << "'";
}

} // namespace
