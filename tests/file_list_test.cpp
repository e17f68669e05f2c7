// The file list's operations as the fillers inside the module use them, and
// getFile over entries that no listing can produce.
#include "files/file_list.h"
#include "quarnel64.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FileList, KeepsCopiesInOrderUntilCleared)
{
    quarnel::fileListClear();
    EXPECT_EQ(quarnel::fileListCount(), 0u);
    std::string first = "z:/b.txt";
    quarnel::fileListAppend(first);
    first[0] = 'c';
    quarnel::fileListAppend("a.txt");
    quarnel::fileListAppend("z:/b.txt");
    ASSERT_EQ(quarnel::fileListCount(), 3u);
    EXPECT_EQ(quarnel::fileListEntry(0), "z:/b.txt");
    EXPECT_EQ(quarnel::fileListEntry(1), "a.txt");
    EXPECT_EQ(quarnel::fileListEntry(2), "z:/b.txt");
    EXPECT_EQ(quarnel::fileListEntry(3), "");
    quarnel::fileListClear();
    EXPECT_EQ(quarnel::fileListCount(), 0u);
    EXPECT_EQ(quarnel::fileListEntry(0), "");
}

TEST(FileList, GetFileReadsAnEmptyEntryAsMissing)
{
    quarnel::fileListClear();
    quarnel::fileListAppend("");
    quarnel::fileListAppend("x");
    char buffer[] = "untouched";
    EXPECT_EQ(getFile(nullptr, 0.0, buffer), 1.0f);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(getFile(nullptr, 1.0, buffer), 0.0f);
    EXPECT_EQ(std::memcmp(buffer, "x\0touched", sizeof buffer), 0);
    quarnel::fileListClear();
}

} // namespace
