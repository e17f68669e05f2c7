// The file list and the file services, called through the loaded module's
// exports as a host script calls them.
#include "support.h"

#include <cmath>
#include <limits>

namespace {

using namespace quarnel::testing;

// Every ordered comparison with NaN is false, so a range check that only rejects values found too
// small or too large would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

using Strings = std::vector<std::string>;

// ---- the file list and getFile ------------------------------------------

using FileListTest = FileServicesTest;

TEST_F(FileListTest, NothingToReadBeforeAnyListing)
{
    // Value 0 would be the first entry of any list, so its failure shows that the list is empty
    // and not merely short.
    for (double value : {0.0, 1.0, -1.0, kNaN})
        EXPECT_FALSE(getFile(value).has_value()) << "value " << value;
}

// Truncation goes toward zero, so index 0 answers to everything above -1 and below 1: -0.5 reads
// the first entry, while -1.0 is already outside. With three entries, 2.9 still reads the last one
// and 3.0 is one past the end.
TEST_F(FileListTest, IndexIsTheValueTruncatedWithinTheList)
{
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        writeFile(inside(name));
    // The order of a listing is not fixed, so the entries are kept as they came and serve as the
    // reference for each index below. The assertion stops the test before entries[2] could reach
    // past a shorter list.
    const Strings entries = listAndRead(folder(), 1);
    ASSERT_EQ(sorted(entries), (Strings{"one.txt", "three.txt", "two.txt"}));

    // The large values do not fit a 32-bit int, and converting a double that is out of range is
    // undefined in C++. The range therefore has to be checked on the double, before the cast.
    struct Case {
        double value;
        std::optional<std::string> entry;
    } cases[] = {
        {1.99, entries[1]},         {-0.5, entries[0]},   {2.9, entries[2]},
        {3.0, std::nullopt},        {-1.0, std::nullopt}, {kNaN, std::nullopt},
        {3e9, std::nullopt},        {-3e9, std::nullopt}, {1e300, std::nullopt},
        {-kInfinity, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getFile(c.value), c.entry) << "value " << c.value;
    // Reading takes nothing away.
    EXPECT_EQ(getFile(1), entries[1]);
    EXPECT_EQ(getFile(1), entries[1]);
}

TEST_F(FileListTest, NoBufferMeansNothingCopied)
{
    writeFile(inside("a.txt"));
    // One entry is known to be there, so the 1 that follows can only come from the null buffer and
    // not from an empty list.
    ASSERT_EQ(module.call("listFiles", folder(), 1), 1.0f);
    EXPECT_EQ(module.call("getFile", "", 0, nullptr), 1.0f);
    EXPECT_EQ(getFile(0), "a.txt");
}

TEST_F(FileListTest, AFailedListingLeavesNothingOfTheEarlierOne)
{
    writeFile(inside("a.txt"));
    // Three kinds of failure: an empty path, a folder that is missing and a path that names a
    // file. The good listing is repeated in each round, so there is always an earlier entry that
    // could wrongly survive.
    for (const std::string& failing : {std::string(), inside("missing"), inside("a.txt")}) {
        ASSERT_EQ(module.call("listFiles", folder(), 1), 1.0f);
        // -1 keeps a failed listing apart from 0, the result for a folder that holds no files.
        EXPECT_EQ(module.call("listFiles", failing, 1), -1.0f) << "'" << failing << "'";
        EXPECT_FALSE(getFile(0).has_value()) << "after listing '" << failing << "'";
    }
}

TEST_F(FileListTest, TheListLastsAcrossCallsAndEndsWithTheModule)
{
    writeFile(inside("a.txt"));
    ASSERT_EQ(module.call("listFiles", folder(), 1), 1.0f);
    EXPECT_EQ(getFile(0), "a.txt");
    // The list is state of the loaded module, not of the host: it carries over from listFiles to
    // getFile, and a freshly loaded module starts with none.
    module.reload();
    EXPECT_FALSE(getFile(0).has_value());
}

// ---- listFiles -------------------------------------------------------------

using ListFilesTest = FileServicesTest;

TEST_F(ListFilesTest, ListsOnlyTheFilesDirectlyInside)
{
    writeFile(inside("a.obj"));
    writeFile(inside("b.txt"));
    writeFile(inside(".hidden"));
    // Neither the subfolder's own name nor the file below it may turn up in the listing.
    fs::create_directory(inside("old"));
    writeFile(inside("old") + separator + "c.obj");

    // Left unsorted on purpose: the loop below compares paths[i] with names[i], so listings of an
    // unchanged folder have to agree in order.
    const Strings names = listAndRead(folder(), 1);
    EXPECT_EQ(sorted(names), (Strings{".hidden", "a.obj", "b.txt"}));
    // With or without a trailing separator, every full path is the folder,
    // one separator and the name, in the same order as the names.
    for (const std::string& directory : {folder(), folderWithSeparator()}) {
        const Strings paths = listAndRead(directory, 0);
        // Guards names[i] in the loop against a listing that is longer than the first one.
        ASSERT_EQ(paths.size(), names.size()) << directory;
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(paths[i], inside(names[i])) << directory;
    }
}

TEST_F(ListFilesTest, ValueOneOrUpToTwoListsNamesAnythingElseFullPaths)
{
    writeFile(inside("only.obj"));
    struct Case {
        double value;
        bool names;
    } cases[] = {
        {1.0, true},  {1.9, true},   {0.0, false},  {0.7, false},  {-0.9, false},
        {2.0, false}, {-1.0, false}, {kNaN, false}, {1e10, false}, {-kInfinity, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listAndRead(folder(), c.value),
                  Strings{c.names ? "only.obj" : inside("only.obj")})
            << "value " << c.value;
}

TEST_F(ListFilesTest, AFolderWithoutFilesListsNone)
{
    // An empty folder is a success with a count of 0. Adding subfolders does not change the count.
    EXPECT_EQ(module.call("listFiles", folder(), 0), 0.0f);
    fs::create_directory(inside("sub1"));
    fs::create_directory(inside("sub2"));
    EXPECT_EQ(module.call("listFiles", folder(), 0), 0.0f);
}

TEST_F(ListFilesTest, LinksCountByWhatTheyPointTo)
{
    fs::create_directory(inside("listed"));
    fs::create_directory(inside("elsewhere"));
    writeFile(inside("elsewhere") + separator + "target.obj");
    // The links sit in a folder of their own, apart from their targets, so that the targets cannot
    // appear in the listing themselves.
    const std::string listed = inside("listed") + separator;
    // A returned text is the reason why no link could be made, for example on Windows without the
    // privilege for it. Once the first link has worked, a refusal of the later ones is a failure
    // and no ground for skipping.
    if (auto why = linkRefused(inside("elsewhere") + separator + "target.obj", listed + "file.lnk"))
        GTEST_SKIP() << *why;
    ASSERT_EQ(linkRefused(inside("elsewhere"), listed + "folder.lnk"), std::nullopt);
    ASSERT_EQ(linkRefused(inside("missing.obj"), listed + "broken.lnk"), std::nullopt);

    // The link to a file counts as a file. The link to a folder and the one whose target is
    // missing are left out.
    EXPECT_EQ(listAndRead(inside("listed"), 1), Strings{"file.lnk"});
    // The full path names the link where it was found, not the target it resolves to.
    EXPECT_EQ(listAndRead(inside("listed"), 0), Strings{listed + "file.lnk"});
}

// ---- directoryExists, directoryCreate, directoryClear ---------------------

using DirectoryTest = FileServicesTest;

// Despite the name, a regular file gives 1 as well. A path below a missing folder and an empty
// path both read as absent, with no separate error result.
TEST_F(DirectoryTest, ExistsForAnythingThatIsThere)
{
    writeFile(inside("file.txt"));
    struct Case {
        std::string path;
        float result;
    } cases[] = {
        {folder(), 1.0f},
        {folderWithSeparator(), 1.0f},
        {inside("file.txt"), 1.0f},
        {inside("missing"), 0.0f},
        {inside("missing") + separator + "below", 0.0f},
        {"", 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module.call("directoryExists", c.path), c.result) << "'" << c.path << "'";
}

TEST_F(DirectoryTest, ExistsFollowsLinks)
{
    if (auto why = linkRefused(inside("nowhere"), inside("broken.lnk")))
        GTEST_SKIP() << *why;
    ASSERT_EQ(linkRefused(folder(), inside("folder.lnk")), std::nullopt);
    // The link itself is there, but the answer is about its target, which is missing.
    EXPECT_EQ(module.call("directoryExists", inside("broken.lnk")), 0.0f);
    EXPECT_EQ(module.call("directoryExists", inside("folder.lnk")), 1.0f);
}

// Here 0 means success and 1 failure, the reverse of directoryExists, where 1 means that the path
// is there.
TEST_F(DirectoryTest, CreateMakesOneMissingDirectory)
{
    const std::string fresh = inside("fresh");
    EXPECT_EQ(module.call("directoryCreate", fresh), 0.0f);
    EXPECT_TRUE(fs::is_directory(fs::path(fresh)));
    writeFile(fresh + separator + "kept.txt");
    // The second call finds the directory in place. It reports success again and must not empty or
    // remake it, which the file inside would reveal.
    EXPECT_EQ(module.call("directoryCreate", fresh), 0.0f);
    EXPECT_EQ(readFile(fresh + separator + "kept.txt"), "content");

    // Something already there is left as it is, whatever it is.
    writeFile(inside("file.txt"));
    EXPECT_EQ(module.call("directoryCreate", inside("file.txt")), 0.0f);
    EXPECT_TRUE(fs::is_regular_file(fs::path(inside("file.txt"))));

    // A missing parent is not made.
    const std::string parent = inside("no-parent");
    // Only the last component is created. Callers that need a deeper path have to make it one step
    // at a time, as the long path test does.
    EXPECT_EQ(module.call("directoryCreate", parent + separator + "child"), 1.0f);
    EXPECT_FALSE(fs::exists(fs::path(parent)));

    EXPECT_EQ(module.call("directoryCreate", ""), 1.0f);
}

TEST_F(DirectoryTest, ClearEmptiesAFolderOfFiles)
{
    for (const char* name : {"a.obj", "b.txt", ".hidden"})
        writeFile(inside(name));
    // 0 means that nothing is left inside. The dot file has to go too, or the folder would not be
    // empty.
    EXPECT_EQ(module.call("directoryClear", folder()), 0.0f);
    EXPECT_TRUE(fs::is_directory(fs::path(folder())));
    EXPECT_TRUE(fs::is_empty(fs::path(folder())));
    // The folder itself survives a clear, so clearing it again, now empty and named with a
    // trailing separator, succeeds as well.
    EXPECT_EQ(module.call("directoryClear", folderWithSeparator()), 0.0f);
}

// The result is 1 whenever something stays behind, even though the files directly inside have been
// deleted.
TEST_F(DirectoryTest, ClearKeepsSubdirectoriesAndAllBelowThem)
{
    writeFile(inside("a.obj"));
    fs::create_directories(inside("sub") + separator + "deeper");
    const std::string below = inside("sub") + separator + "c.obj";
    const std::string deeper = inside("sub") + separator + "deeper" + separator + "d.obj";
    writeFile(below);
    writeFile(deeper);

    // The first round deletes a.obj and keeps the subfolder. The second has nothing left to delete
    // but still meets the subfolder, so the result is 1 again and does not depend on whether a
    // file was removed.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(module.call("directoryClear", folder()), 1.0f) << "round " << round;
        EXPECT_FALSE(fs::exists(fs::path(inside("a.obj"))));
        EXPECT_EQ(readFile(below), "content");
        EXPECT_EQ(readFile(deeper), "content");
    }
}

TEST_F(DirectoryTest, ClearRemovesLinksAsLinksAndNeverFollowsThem)
{
    fs::create_directory(inside("cleared"));
    fs::create_directory(inside("elsewhere"));
    // Both targets lie outside the folder to be cleared and have their own contents, so a deletion
    // that went through a link would show up in the checks below.
    const std::string cleared = inside("cleared") + separator;
    const std::string target = inside("elsewhere") + separator + "target.obj";
    writeFile(target, "target");
    fs::create_directory(inside("folder"));
    writeFile(inside("folder") + separator + "behind.obj", "behind");
    writeFile(cleared + "plain.obj");
    if (auto why = linkRefused(target, cleared + "file.lnk"))
        GTEST_SKIP() << *why;
    ASSERT_EQ(linkRefused(inside("folder"), cleared + "folder.lnk"), std::nullopt);
    ASSERT_EQ(linkRefused(inside("missing.obj"), cleared + "broken.lnk"), std::nullopt);

    // The plain file and the link to a file go. The link to a folder and the broken link stay, and
    // because of them the result is 1.
    EXPECT_EQ(module.call("directoryClear", inside("cleared")), 1.0f);

    EXPECT_FALSE(fs::exists(fs::path(cleared + "plain.obj")));
    // symlink_status looks at the link itself. A plain exists follows it, and would also say
    // "gone" if the target had been deleted and the link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(cleared + "file.lnk"))));
    EXPECT_EQ(readFile(target), "target");
    EXPECT_TRUE(fs::is_symlink(fs::path(cleared + "folder.lnk")));
    EXPECT_EQ(readFile(inside("folder") + separator + "behind.obj"), "behind");
    // Reading through the link shows that it still leads to the same folder.
    EXPECT_EQ(readFile(cleared + "folder.lnk" + separator + "behind.obj"), "behind");
    EXPECT_TRUE(fs::is_symlink(fs::path(cleared + "broken.lnk")));
}

TEST_F(DirectoryTest, ClearStopsAtAReadOnlyFileAndKeepsIt)
{
    writeFile(inside("locked.txt"), "keep me");
    fs::permissions(fs::path(inside("locked.txt")),
                    fs::owner_read | fs::group_read | fs::others_read);
    // On POSIX, deleting a file depends on the permissions of its folder, not on its own. The
    // system would let this file go, so the refusal has to come from a check of the file's
    // permissions.
    EXPECT_EQ(module.call("directoryClear", folder()), 1.0f);
    EXPECT_EQ(readFile(inside("locked.txt")), "keep me");
    // Windows does not delete a read-only file, so write permission is given back to let the file
    // be removed afterwards.
    fs::permissions(fs::path(inside("locked.txt")), fs::add_perms | fs::owner_write);
}

TEST_F(DirectoryTest, ClearOfWhatIsNoFolderFailsAndChangesNothing)
{
    writeFile(inside("file.txt"), "kept");
    // The path of a regular file matters most here: clearing it must not be taken as a request to
    // delete that file.
    for (const std::string& path : {inside("missing"), inside("file.txt"), std::string()})
        EXPECT_EQ(module.call("directoryClear", path), 1.0f) << "'" << path << "'";
    EXPECT_EQ(readFile(inside("file.txt")), "kept");
}

// ---- createDatFile ---------------------------------------------------------

using CreateDatFileTest = FileServicesTest;

TEST_F(CreateDatFileTest, CreatesOrEmptiesTheFile)
{
    // The old content makes the size check below mean something: a call that merely opened the
    // file would leave 11 bytes in it.
    writeFile(inside("full.dat"), "old content");
    EXPECT_EQ(module.call("createDatFile", inside("full.dat")), 0.0f);
    EXPECT_EQ(fs::file_size(fs::path(inside("full.dat"))), 0u);

    EXPECT_EQ(module.call("createDatFile", inside("new.dat")), 0.0f);
    EXPECT_TRUE(fs::is_regular_file(fs::path(inside("new.dat"))));
    EXPECT_EQ(fs::file_size(fs::path(inside("new.dat"))), 0u);
}

TEST_F(CreateDatFileTest, ReportsWhatItCannotOpen)
{
    writeFile(inside("locked.dat"), "keep me");
    fs::permissions(fs::path(inside("locked.dat")),
                    fs::owner_read | fs::group_read | fs::others_read);
    fs::create_directory(inside("folder"));

    // The parent folder is missing. As with directoryCreate, it must not be made along the way,
    // which is checked after the loop.
    const std::string noFolder = inside("missing") + separator + "x.dat";
    for (const std::string& path :
         {noFolder, std::string(), inside("folder"), inside("locked.dat")})
        EXPECT_EQ(module.call("createDatFile", path), 1.0f) << "'" << path << "'";
    EXPECT_FALSE(fs::exists(fs::path(inside("missing"))));
    EXPECT_TRUE(fs::is_directory(fs::path(inside("folder"))));
    // The refusal must come before any truncation, or the call would return 1 with the content
    // already lost.
    EXPECT_EQ(readFile(inside("locked.dat")), "keep me");
    fs::permissions(fs::path(inside("locked.dat")), fs::add_perms | fs::owner_write);
}

// ---- long paths ------------------------------------------------------------

using LongPathTest = FileServicesTest;

// `folder` extended by components of at most 100 characters to exactly
// `length` characters: the folder and each step down to it.
Strings foldersDownTo(const std::string& folder, std::size_t length)
{
    // This count includes the separators. It must be at least 2, one separator and one character;
    // a length below folder.size() would wrap around, as the type is unsigned. The caller asserts
    // the bound first.
    const std::size_t remaining = length - folder.size();
    // Each step takes up to 101 characters, a separator and a component of 100, rounded up to
    // whole steps. With a folder of 40 and a length of 300, 260 remain: (260 + 100) / 101 gives 3
    // steps.
    const std::size_t steps = (remaining + 100) / 101;
    Strings path{folder};
    for (std::size_t i = 0; i < steps; ++i) {
        // The remaining characters are spread evenly, less one per step for the separator, and the
        // first steps take the rest of the division. For 260 in 3 steps that is 86, 86 and 85,
        // which with 3 separators makes 260 again.
        const std::size_t size = remaining / steps - 1 + (i < remaining % steps ? 1 : 0);
        path.push_back(path.back() + separator + std::string(size, static_cast<char>('a' + i)));
    }
    return path;
}

// A folder of 238 characters fits the system's plain paths while a file in
// it does not; 300 and 1,000 fit only in the long form. Each is made with
// directoryCreate a step at a time, then named three ways (as made, with
// forward slashes, and through a ".." step) to every other file service; a
// listing hands each path back in the host's spelling, never the long form.
TEST_F(LongPathTest, EveryFileServiceWorksInALongFolder)
{
    for (const std::size_t length : {238u, 300u, 1000u}) {
        ASSERT_LT(folder().size() + 2, length);
        const Strings steps = foldersDownTo(folder(), length);
        // Element 0 is the test folder, which already exists. The others go from the shortest to
        // the longest because directoryCreate does not make missing parents.
        for (std::size_t i = 1; i < steps.size(); ++i)
            ASSERT_EQ(module.call("directoryCreate", steps[i]), 0.0f) << steps[i].size();
        const std::string& deep = steps.back();
        ASSERT_EQ(deep.size(), length);
        // The name of the last folder without its separator. It lets the third spelling step up
        // with ".." and come back down into the same folder.
        const std::string last = deep.substr(steps[steps.size() - 2].size() + 1);
        const struct {
            const char* label;
            std::string text;
        } spellings[] = {
            {"as made", deep},
            {"forward slashes", withForwardSlashes(deep)},
            {"through ..", deep + separator + ".." + separator + last},
        };
        for (const auto& spelling : spellings) {
            const std::string& text = spelling.text;
            SCOPED_TRACE(std::to_string(length) + " characters, " + spelling.label);
            EXPECT_EQ(module.call("directoryCreate", text), 0.0f);
            EXPECT_EQ(module.call("directoryExists", text), 1.0f);
            EXPECT_EQ(module.call("directoryExists", text + separator + "missing"), 0.0f);
            // Written under the spelling as made, while the module is given the current one. When
            // the module empties the file and it then reads empty here, both spellings have
            // reached the same file.
            writeFile(deep + separator + "full.obj", "old content");
            EXPECT_EQ(module.call("createDatFile", text + separator + "full.obj"), 0.0f);
            EXPECT_EQ(module.call("createDatFile", text + separator + "new.dat"), 0.0f);
            EXPECT_EQ(readFile(deep + separator + "full.obj"), "");
            EXPECT_EQ(sorted(listAndRead(text, 1)), (Strings{"full.obj", "new.dat"}));
            // The expected paths are built from the spelling that was passed in, not from deep, so
            // slashes and ".." steps have to come back unchanged.
            EXPECT_EQ(sorted(listAndRead(text, 0)),
                      (Strings{text + separator + "full.obj", text + separator + "new.dat"}));
            // The folder already ends in a separator here, and the joined paths must not get a
            // second one.
            EXPECT_EQ(sorted(listAndRead(text + separator, 0)),
                      (Strings{text + separator + "full.obj", text + separator + "new.dat"}));
            // This also leaves the folder empty for the next spelling, whose listing expects
            // exactly two files.
            EXPECT_EQ(module.call("directoryClear", text), 0.0f);
            EXPECT_EQ(module.call("listFiles", text, 1), 0.0f);
        }
    }
}

// ---- cleanLayerName --------------------------------------------------------

TEST(CleanLayerName, ReplacesEachForbiddenByteInPlace)
{
    LoadedModule module;
    auto clean = module.entry("cleanLayerName");
    ASSERT_NE(clean, nullptr);
    // Each of the nine forbidden characters becomes one underscore, so the length never changes.
    // Control characters and bytes from 0x80 up stay. In the double-byte case the trailing bytes
    // 0x5c and 0x7c are the codes of the backslash and the bar, so they are replaced although they
    // belong to a larger character.
    struct Case {
        std::string name;
        std::string cleaned;
    } cases[] = {
        {"C:/layers/top", "C__layers_top"},
        {"\\/*?:<>\"|", "_________"},
        {"", ""},
        {"plain_name 01.v2-final", "plain_name 01.v2-final"},
        {"\x01\t\x7f\x80\xff", "\x01\t\x7f\x80\xff"},
        // Double-byte texts are cleaned byte by byte, trailing bytes included.
        {"\x83\x5c\x83\x7c", "\x83_\x83_"},
    };
    // The text is changed in the caller's buffer. These bytes follow its terminator, so a write
    // past the end, such as an extra NUL, would alter them.
    const std::string behind = "BEHIND";
    for (const Case& c : cases) {
        std::vector<char> text(c.name.begin(), c.name.end());
        text.push_back('\0');
        text.insert(text.end(), behind.begin(), behind.end());
        // 4 is the result whether or not anything was replaced.
        EXPECT_EQ(clean(text.data(), 0.0, nullptr), 4.0f);
        EXPECT_EQ(std::string(text.data()), c.cleaned) << "'" << c.name << "'";
        EXPECT_EQ(std::string(text.end() - behind.size(), text.end()), behind)
            << "wrote behind the NUL of '" << c.name << "'";
    }
}

// ---- every service ---------------------------------------------------------

TEST(FileServices, NullPointersGiveTheFailureResult)
{
    LoadedModule module;
    // The failure value differs between the services, so a host cannot test for one common number.
    // For cleanLayerName it is the same 4 that a successful call returns.
    struct Case {
        const char* entryPoint;
        float result;
    } cases[] = {
        {"listFiles", -1.0f},      {"getFile", 1.0f},        {"directoryExists", 0.0f},
        {"directoryCreate", 1.0f}, {"directoryClear", 1.0f}, {"createDatFile", 1.0f},
        {"cleanLayerName", 4.0f},
    };
    for (const Case& c : cases) {
        auto entry = module.entry(c.entryPoint);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(nullptr, 0.0, nullptr), c.result) << c.entryPoint;
    }
}

} // namespace
