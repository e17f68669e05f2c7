// getFile over entries of the file list that no listing can produce, put
// there directly as the module's fillers do.
#include "files/file_list.h"
#include "quarnel64.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
