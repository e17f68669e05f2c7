// File services on Windows: backslash joins, the file attributes, sharing,
// and names that the code page of the file functions cannot hold.
#include "support.h"

#include <windows.h>

#include <algorithm>

namespace {

using namespace quarnel::testing;
using Strings = std::vector<std::string>;

using WindowsFilesTest = FileServicesTest;

std::string withForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Full paths are the directory iteration's own: the first entry is the folder
// text and a backslash where none ends it; each later entry replaces the
// previous name and the separators before it, then joins with a backslash. So
// a folder text ending in "/" gives "/" for the first entry only.
struct FullPathCase {
    std::string directory;
    std::string firstPrefix;
    std::string laterPrefix;
};

void expectFullPaths(const Strings& listed, const FullPathCase& c, const Strings& names)
{
    ASSERT_EQ(listed.size(), names.size()) << c.directory;
    Strings seenNames;
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string& prefix = i == 0 ? c.firstPrefix : c.laterPrefix;
        ASSERT_EQ(listed[i].compare(0, prefix.size(), prefix), 0)
            << c.directory << ": entry " << i << " is " << listed[i];
        seenNames.push_back(listed[i].substr(prefix.size()));
    }
    EXPECT_EQ(sorted(seenNames), names) << c.directory;
}

TEST_F(WindowsFilesTest, FullPathsJoinWithABackslashAsTheIterationDoes)
{
    writeFile(inside("a.obj"));
    writeFile(inside("b.txt"));
    std::string bare = folder();
    while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/'))
        bare.pop_back();
    const std::string forward = withForwardSlashes(bare);
    const FullPathCase cases[] = {
        {bare, bare + "\\", bare + "\\"},
        {bare + "\\", bare + "\\", bare + "\\"},
        {forward, forward + "\\", forward + "\\"},
        {forward + "/", forward + "/", forward + "\\"},
    };
    for (const FullPathCase& c : cases)
        expectFullPaths(listAndRead(c.directory, 0), c, Strings{"a.obj", "b.txt"});
}

TEST_F(WindowsFilesTest, RelativeFolderGivesRelativePaths)
{
    fs::create_directory(inside("meshes"));
    writeFile(inside("meshes\\a.obj"));
    writeFile(inside("meshes\\b.obj"));
    const fs::path before = fs::current_path();
    fs::current_path(folder());
    const Strings joined = listAndRead("meshes", 0);
    const Strings slashed = listAndRead("meshes/", 0);
    fs::current_path(before);
    expectFullPaths(joined, {"meshes", "meshes\\", "meshes\\"}, Strings{"a.obj", "b.obj"});
    expectFullPaths(slashed, {"meshes/", "meshes/", "meshes\\"}, Strings{"a.obj", "b.obj"});
}

TEST_F(WindowsFilesTest, HiddenAndSystemFilesAreListedAndCleared)
{
    writeFile(inside("hidden.dat"));
    writeFile(inside("system.dat"));
    ASSERT_TRUE(SetFileAttributesA(inside("hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesA(inside("system.dat").c_str(),
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    if (!(GetFileAttributesA(inside("system.dat").c_str()) & FILE_ATTRIBUTE_SYSTEM))
        GTEST_SKIP() << "this file system does not keep the system attribute";

    EXPECT_EQ(sorted(listAndRead(folder(), 1)), (Strings{"hidden.dat", "system.dat"}));
    EXPECT_EQ(module.call("directoryClear", folder()), 0.0f);
    EXPECT_TRUE(fs::is_empty(fs::path(folder())));
}

TEST_F(WindowsFilesTest, TheReadOnlyAttributeProtectsAFile)
{
    writeFile(inside("locked.dat"), "keep me");
    ASSERT_TRUE(SetFileAttributesA(inside("locked.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(module.call("directoryClear", folder()), 1.0f);
    EXPECT_EQ(module.call("createDatFile", inside("locked.dat")), 1.0f);
    EXPECT_EQ(readFile(inside("locked.dat")), "keep me");
    SetFileAttributesA(inside("locked.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFilesTest, CreateDatFileIsRefusedWhileAnotherHandleHoldsTheFile)
{
    const std::string path = inside("held.dat");
    writeFile(path, "keep me");
    // The other handle shares everything; the refusal comes from our open.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(module.call("createDatFile", path), 1.0f);
    CloseHandle(other);
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_EQ(module.call("createDatFile", path), 0.0f);
    EXPECT_EQ(readFile(path), "");
}

TEST_F(WindowsFilesTest, AnUnrepresentableCharacterComesBackAsTheReplacementCharacter)
{
    const UINT codePage = AreFileApisANSI() ? GetACP() : GetOEMCP();
    const wchar_t snowman[] = L"\u2603";
    BOOL unrepresentable = FALSE;
    char converted[8];
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, snowman, 1, converted, sizeof converted,
                        nullptr, &unrepresentable);
    CPINFO info;
    if (!unrepresentable || !GetCPInfo(codePage, &info))
        GTEST_SKIP() << "code page " << codePage << " can hold U+2603";
    const std::string replacement(1, static_cast<char>(info.DefaultChar[0]));

    const fs::path name(L"snow\u2603man.obj");
    HANDLE file = CreateFileW((fs::path(folder()) / name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    EXPECT_EQ(listAndRead(folder(), 1), Strings{"snow" + replacement + "man.obj"});
    EXPECT_EQ(listAndRead(folder(), 0), Strings{inside("snow" + replacement + "man.obj")});
    // Clearing works on the system's own names, so the file goes all the same.
    EXPECT_EQ(module.call("directoryClear", folder()), 0.0f);
}

} // namespace
