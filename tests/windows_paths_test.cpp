// The Windows path layer under the file services: texts converted with the
// code page given explicitly (Wine cannot switch a process's code page, so
// UTF-8 is asked for by name), and the long form of paths and back.
#include "frame/windows_paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using namespace quarnel::windows;

// Greek, Cyrillic, Chinese and a character beyond the 16-bit range (a
// surrogate pair): none of them in code page 1252.
const std::string kNameUtf8 = "\xce\xa9\xce\xbc-\xd0\x96\xd1\x83\xd0\xba-\xe6\xbc\xa2\xe5\xad\x97-"
                              "\xf0\x9f\x98\x80.obj";
const std::wstring kName = L"\u03a9\u03bc-\u0416\u0443\u043a-\u6f22\u5b57-\U0001F600.obj";

TEST(WindowsPaths, NamesGoThereAndBackUnchangedInCodePagesThatHoldThem)
{
    EXPECT_EQ(widen(kNameUtf8, CP_UTF8), kName);
    EXPECT_EQ(narrow(kName, CP_UTF8), kNameUtf8);
    // GB18030 holds every character too, and, like UTF-8, refuses the flag
    // that keeps look-alikes out. (Wine 8 has no GB18030.)
    if (!IsValidCodePage(54936))
        GTEST_SKIP() << "no code page 54936 (GB18030) here";
    const std::string gb18030 = narrow(kName, 54936);
    EXPECT_FALSE(gb18030.empty());
    EXPECT_EQ(widen(gb18030, 54936), kName);
}

TEST(WindowsPaths, WhatACodePageCannotHoldBecomesAQuestionMark)
{
    // U+0100 would be "A" by best fit: a name that names another file.
    EXPECT_EQ(narrow(L"\u0100\u0416-caf\u00e9.obj", 1252), "?"
                                                           "?-caf\xe9.obj");
    // A byte that is no UTF-8 reads as U+FFFD, as the system's own functions read it.
    EXPECT_EQ(widen("a\xff"
                    "b",
                    CP_UTF8),
              L"a\uFFFDb");
    EXPECT_EQ(widen("", CP_UTF8), L"");
    EXPECT_EQ(narrow(L"", CP_UTF8), "");
}

std::wstring currentFolder()
{
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

TEST(WindowsPaths, LongPathsTakeTheLongFormMadeAbsoluteAndNormal)
{
    const std::wstring x300(300, L'x');
    const std::string n300(300, 'x');
    const std::wstring x238(238 - 3, L'x');
    const std::string n238(238 - 3, 'x');
    const struct {
        std::string given;
        std::wstring expected;
    } cases[] = {
        {"", L""},
        {"C:\\short\\a.obj", L"C:\\short\\a.obj"},
        {"short/../a.obj", L"short/../a.obj"},
        // A folder of 238 characters still fits the plain form.
        {"C:\\" + n238, L"C:\\" + x238},
        {"C:\\" + n300 + "/sub/../a.obj", L"\\\\?\\C:\\" + x300 + L"\\a.obj"},
        {"C:\\" + n300 + "\\.\\", L"\\\\?\\C:\\" + x300 + L"\\"},
        {"\\\\server\\share\\" + n300, L"\\\\?\\UNC\\server\\share\\" + x300},
        {"//server/share/" + n300, L"\\\\?\\UNC\\server\\share\\" + x300},
        {"relative\\" + n300, L"\\\\?\\" + currentFolder() + L"\\relative\\" + x300},
        // Already in a form of the system's own: as it stands.
        {"\\\\?\\C:\\" + n300 + "\\..", L"\\\\?\\C:\\" + x300 + L"\\.."},
        {"\\\\.\\nul", L"\\\\.\\nul"},
        // A device name in a long folder is the device, as the system reads it.
        {"C:\\" + n300 + "\\nul", L"\\\\.\\nul"},
        // A long text that is short once normal takes the long form all the same.
        {"C:\\" + n300 + "\\..\\a.obj", L"\\\\?\\C:\\a.obj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemPath(c.given), c.expected) << c.given;
}

TEST(WindowsPaths, TheHostReadsPathsWithoutTheLongForm)
{
    const std::string n300(300, 'x');
    for (const std::string& path :
         {"C:\\" + n300 + "\\a.obj", "\\\\server\\share\\" + n300, std::string("C:\\short\\a.obj")})
        EXPECT_EQ(hostPath(systemPath(path)), path);
    EXPECT_EQ(hostPath(L"\\\\?\\C:\\" + kName), "C:\\" + narrow(kName));
}

} // namespace
