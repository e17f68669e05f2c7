// File services on Windows: backslash joins, the file attributes, sharing,
// and names that the code page of the file functions cannot hold.
#include "support.h"

#include <windows.h>

#include <algorithm>

namespace {

using namespace quarnel::testing;
using Strings = std::vector<std::string>;

using WindowsFilesTest = FileServicesTest;

// Every full path of a listing is the folder text as given, a backslash
// unless it already ends in a separator or a drive's colon, and the name: one
// way for every entry (the directory iteration's own paths gave the first
// entry the text's "/" and every later one a "\\").
struct FullPathCase {
    std::string directory;
    std::string prefix;
};

void expectFullPaths(const Strings& listed, const FullPathCase& c, const Strings& names)
{
    ASSERT_EQ(listed.size(), names.size()) << c.directory;
    Strings seenNames;
    for (size_t i = 0; i < listed.size(); ++i) {
        ASSERT_EQ(listed[i].compare(0, c.prefix.size(), c.prefix), 0)
            << c.directory << ": entry " << i << " is " << listed[i];
        seenNames.push_back(listed[i].substr(c.prefix.size()));
    }
    EXPECT_EQ(sorted(seenNames), names) << c.directory;
}

TEST_F(WindowsFilesTest, FullPathsJoinFolderAndNameOneWay)
{
    for (const char* name : {"a.obj", "b.txt", "c.mtl"})
        writeFile(inside(name));
    std::string bare = folder();
    while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/'))
        bare.pop_back();
    const std::string forward = withForwardSlashes(bare);
    const FullPathCase cases[] = {
        {bare, bare + "\\"},
        {bare + "\\", bare + "\\"},
        {forward, forward + "\\"},
        {forward + "/", forward + "/"},
        {bare + "\\\\", bare + "\\\\"},
    };
    for (const FullPathCase& c : cases)
        expectFullPaths(listAndRead(c.directory, 0), c, Strings{"a.obj", "b.txt", "c.mtl"});
}

TEST_F(WindowsFilesTest, RelativeFolderGivesRelativePaths)
{
    fs::create_directory(inside("meshes"));
    writeFile(inside("meshes\\a.obj"));
    writeFile(inside("meshes\\b.obj"));
    const fs::path before = fs::current_path();
    fs::current_path(inside("meshes"));
    // "C:" is the drive's current folder; its entries stay relative to it.
    const std::string drive = folder().substr(0, 2);
    const Strings onDrive = listAndRead(drive, 0);
    fs::current_path(folder());
    const Strings joined = listAndRead("meshes", 0);
    const Strings slashed = listAndRead("meshes/", 0);
    fs::current_path(before);
    ASSERT_EQ(drive[1], ':');
    expectFullPaths(joined, {"meshes", "meshes\\"}, Strings{"a.obj", "b.obj"});
    expectFullPaths(slashed, {"meshes/", "meshes/"}, Strings{"a.obj", "b.obj"});
    expectFullPaths(onDrive, {drive, drive}, Strings{"a.obj", "b.obj"});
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

// A device name opens the device, in any folder and however long the path;
// createDatFile then made no file and says so.
TEST_F(WindowsFilesTest, CreateDatFileOnADeviceFails)
{
    const std::string deep = inside(std::string(150, 'd')) + "\\" + std::string(150, 'e');
    fs::create_directories(deep);
    for (const std::string& path : {std::string("nul"), std::string("NUL"), inside("nul"),
                                    std::string("\\\\.\\nul"), deep + "\\nul"})
        EXPECT_EQ(module.call("createDatFile", path), 1.0f) << path;
    EXPECT_EQ(entryNames(folder()), Strings{std::string(150, 'd')});
    EXPECT_TRUE(fs::is_empty(fs::path(deep)));
}

// The test program runs with the code page its manifest asks for, so the
// tests of files_utf8_test do run under UTF-8.
TEST(WindowsCodePage, IsTheOneTheProgramsManifestAsksFor)
{
    std::string manifest;
    if (HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        manifest.assign(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                        SizeofResource(nullptr, found));
    const bool asksForUtf8 = manifest.find(">UTF-8</activeCodePage>") != std::string::npos;
    EXPECT_EQ(GetACP() == CP_UTF8, asksForUtf8) << "code page " << GetACP();
}

// A name outside ASCII that the code page of the file functions holds goes
// out through listFiles and comes back in through every other service to the
// same file: characters of 1252 in a 1252 process, and in a process whose
// code page is UTF-8 (files_utf8_test) characters that 1252 lacks.
TEST_F(WindowsFilesTest, NamesInTheCodePageLeadBackToTheSameFile)
{
    const UINT codePage = AreFileApisANSI() ? GetACP() : GetOEMCP();
    const std::wstring name = codePage == CP_UTF8
                                  ? L"\u0416\u0443\u043a-\u6f22\u5b57-\U0001F600-caf\u00e9"
                                  : L"caf\u00e9-\u00ff";
    std::string text(64, '\0');
    BOOL unrepresentable = FALSE;
    text.resize(WideCharToMultiByte(codePage, 0, name.c_str(), static_cast<int>(name.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr,
                                    codePage == CP_UTF8 ? nullptr : &unrepresentable));
    if (text.empty() || unrepresentable)
        GTEST_SKIP() << "code page " << codePage << " cannot hold the name";
    const fs::path file = fs::path(folder()) / (name + L".obj");
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, "old", 3, &written, nullptr);
    CloseHandle(handle);

    EXPECT_EQ(listAndRead(folder(), 1), Strings{text + ".obj"});
    EXPECT_EQ(listAndRead(folder(), 0), Strings{inside(text + ".obj")});
    EXPECT_EQ(module.call("directoryExists", inside(text + ".obj")), 1.0f);
    EXPECT_EQ(module.call("createDatFile", inside(text + ".obj")), 0.0f);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(module.call("directoryCreate", inside(text)), 0.0f);
    EXPECT_TRUE(fs::is_directory(fs::path(folder()) / name));
    EXPECT_EQ(module.call("directoryClear", folder()), 1.0f);
    EXPECT_FALSE(fs::exists(file));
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
