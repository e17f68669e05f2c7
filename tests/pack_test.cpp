// quarnel-pack run on the scene fixture of tests/data/pack: the outputs
// exactly, the way back through quarnel-unpack, and what each option does.
#include "obj/decimal_text.h"
#include "pack/pack_run.h"
#include "support.h"
#include "unpack/unpack_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quarnel::pack::PackOptions;
using quarnel::pack::runPack;

// The folder's path is set by the build through this macro. The tests read from it and do not
// write to it; what a test changes is a copy made by freshScene.
const fs::path kData = QUARNEL_PACK_DATA;

// The bytes of a file, or "(missing)".
std::string bytesOf(const fs::path& path)
{
    // Opened in binary so that CR LF and a 0x1A byte come through as they are in the file on
    // Windows too.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives a text rather than an exception, so that a comparison
    // with expected bytes fails and shows why.
    if (!in)
        return "(missing)";
    // The empty braces make the end-of-stream iterator, so the string takes the bytes up to the
    // end, zero bytes included.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text file's bytes with CR LF read as LF.
std::string textOf(const fs::path& path)
{
    std::string text;
    for (char c : bytesOf(path))
        if (c != '\r')
            text += c;
    return text;
}

// Replaces what the file held, or makes it; the folder must exist already. Binary mode keeps a
// "\r\n" in `text` from becoming "\r\r\n" on Windows.
void writeText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a following runPack opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// `text` with `from` replaced by `to` once (it must be there).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // Reported as a failure without ending the test; the next line then gives the text back
    // unchanged, since string::replace at npos would throw.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A fresh copy of the fixture in a scratch folder named after `name`, in
// the build's folder (where the tests run) so that two builds' tests never
// share one.
fs::path freshScene(const std::string& name)
{
    // The folder is absolute, so the paths built on it do not depend on how a relative one would
    // be resolved later.
    const fs::path folder = fs::absolute("pack-test-scratch") / name;
    // What an earlier run, or an earlier turn of the same test's loop, left under this name goes
    // first. Otherwise old outputs would be found by namesIn, or met by runPack as texture names
    // already taken.
    fs::remove_all(folder);
    fs::create_directories(folder / "textures");
    fs::copy_file(kData / "scene.obj", folder / "scene.obj");
    fs::copy_file(kData / "scene.mtl", folder / "scene.mtl");
    for (const fs::directory_entry& image : fs::directory_iterator(kData / "textures"))
        fs::copy_file(image.path(), folder / "textures" / image.path().filename());
    return folder;
}

// The options most tests start from. `out` stays at its default, which puts the outputs in
// "scene_packed" beside the mesh; the tests look for them there.
PackOptions quietPack(const fs::path& folder)
{
    PackOptions options;
    options.mesh = (folder / "scene.obj").string();
    options.quiet = true;
    return options;
}

// The names are those directly in the folder, files and folders alike, without what lies deeper.
// They are sorted because a directory is listed in no set order and the callers compare whole
// lists.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The texture of each packed tile file, by the image it has the bytes of.
std::map<std::string, std::string> tileImages(const fs::path& textures)
{
    std::map<std::string, std::string> images;
    for (const std::string& name : namesIn(textures)) {
        // Stays when no image of the fixture has the same bytes, so a wrong texture shows up in
        // the comparison under its tile's name. Comparing bytes works alike for links and for
        // copies.
        images[name] = "(other bytes)";
        for (const std::string& image : namesIn(kData / "textures"))
            if (bytesOf(textures / name) == bytesOf(kData / "textures" / image))
                images[name] = image;
    }
    return images;
}

// The mesh's folder as the fixture has it: nothing changed, nothing added
// but the outputs' folder.
void expectSceneUntouched(const fs::path& folder, const std::string& outputs = "scene_packed")
{
    // Compared with the fixture itself, so this suits tests that left the copied mesh and MTL as
    // freshScene made them.
    EXPECT_EQ(bytesOf(folder / "scene.obj"), bytesOf(kData / "scene.obj"));
    EXPECT_EQ(bytesOf(folder / "scene.mtl"), bytesOf(kData / "scene.mtl"));
    EXPECT_EQ(namesIn(folder / "textures"), namesIn(kData / "textures"));
    for (const std::string& image : namesIn(kData / "textures"))
        EXPECT_EQ(bytesOf(folder / "textures" / image), bytesOf(kData / "textures" / image));
    std::vector<std::string> expected{"scene.mtl", "scene.obj", "textures"};
    // Pass "" where a run must not even have made its folder. Place 2 keeps the list sorted as
    // namesIn sorts it: "scene.obj" comes before "scene_packed" because '.' sorts before '_', and
    // "textures" comes last.
    if (!outputs.empty())
        expected.insert(expected.begin() + 2, outputs);
    EXPECT_EQ(namesIn(folder), expected);
}

// Compares the mesh and the MTL with the expected files, without regard to CR, then the textures
// by the image each tile holds, and last the list of outputs, so that a file left over would show.
TEST(Pack, TheSceneExactly)
{
    const fs::path folder = freshScene("scene");
    ASSERT_EQ(runPack(quietPack(folder)), 0);
    const fs::path out = folder / "scene_packed";
    EXPECT_EQ(textOf(out / "scene.obj"), textOf(kData / "expected" / "scene.obj"));
    EXPECT_EQ(textOf(out / "scene.mtl"), textOf(kData / "expected" / "scene.mtl"));
    // A material has one tile number across its kinds of map: body is 1002 both in scene_kd and in
    // scene_bump. There is no scene_bump.1004.png, as eyes has a tile for its colour map alone.
    const std::map<std::string, std::string> expected{
        {"scene_bump.1001.png", "head_normal.png"}, {"scene_bump.1002.png", "body_normal.png"},
        {"scene_bump.1003.png", "arms_normal.png"}, {"scene_kd.1001.png", "head.png"},
        {"scene_kd.1002.png", "body.png"},          {"scene_kd.1003.png", "arms.png"},
        {"scene_kd.1004.png", "eyes.png"}};
    EXPECT_EQ(tileImages(out / "textures"), expected);
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"scene.mtl", "scene.obj", "textures"}));
    expectSceneUntouched(folder);
}

// The first pass in parts, each a few lines, on threads: the same outputs,
// also with CR LF line ends and lines that go on in the next.
TEST(Pack, TheSceneInPartsOnThreads)
{
    const std::string mesh = bytesOf(kData / "scene.obj");
    std::string crLf;
    for (char c : mesh)
        crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // One face goes on after a backslash and LF, one coordinate after a backslash and CR LF, so
    // both kinds of line end are met within a statement.
    const std::string continued =
        replaced(replaced(mesh, "f 1/1/1 3/3/1 4/4/1", "f 1/1/1 \\\n3/3/1 4/4/1"), "vt 1e-1 0.5",
                 "vt \\\r\n1e-1 0.5");
    struct Case {
        const char* label;
        const std::string& text;
    };
    // The cases hold references to the three strings above, which outlive the loop; the address
    // tells below which text a case has.
    for (const Case& c : {Case{"LF", mesh}, Case{"CR LF", crLf}, Case{"continued", continued}}) {
        for (unsigned threads : {1u, 3u, 8u}) {
            const fs::path folder = freshScene("parts");
            writeText(folder / "scene.obj", c.text);
            PackOptions options = quietPack(folder);
            options.threads = threads;
            // Lets the parts be as small as they can, since a mesh as short as the fixture might
            // otherwise be read as a single part whatever the number of threads.
            options.leastPart = 1;
            ASSERT_EQ(runPack(options), 0) << c.label << ", " << threads << " threads";
            std::string expected = textOf(kData / "expected" / "scene.obj");
            // A continued statement stays continued in the output, so the expected text gets the
            // same breaks. The coordinate has its new value there, 1e-1 moved by 3 to 3.1, and the
            // face its new index, 5 for 4. Both breaks are written with LF, because textOf dropped
            // the CR.
            if (&c.text == &continued)
                expected =
                    replaced(replaced(expected, "f 1/1/1 3/3/1 4/5/1", "f 1/1/1 \\\n3/3/1 4/5/1"),
                             "vt 3.1 0.5", "vt \\\n3.1 0.5");
            EXPECT_EQ(textOf(folder / "scene_packed" / "scene.obj"), expected)
                << c.label << ", " << threads << " threads";
        }
    }
}

// A coordinate line short of numbers reads them as 0, and gets its tile's.
TEST(Pack, CoordinatesShortOfNumbersAreMovedAsZeros)
{
    const fs::path folder = freshScene("short");
    writeText(folder / "scene.obj", "mtllib scene.mtl\nv 0 0 0\nvt\nvt 0.5\nvt 0.5 0.25 1\n"
                                    "usemtl eyes\nf 1/1 1/2 1/3\n");
    PackOptions options = quietPack(folder);
    // Tile 1012 is 11 past 1001, which is one tile to the right and one row up, so 1 is added to
    // both u and v. "vt" reads as 0 0 and becomes "1 1", "vt 0.5" becomes "1.5 1", and a third
    // number is kept as it was.
    options.tiles = {"eyes=1012"};
    ASSERT_EQ(runPack(options), 0);
    EXPECT_EQ(textOf(folder / "scene_packed" / "scene.obj"),
              "mtllib scene.mtl\nv 0 0 0\nvt 1 1\nvt 1.5 1\nvt 1.5 1.25 1\nusemtl scene\n"
              "f 1/1 1/2 1/3\n");
}

// An OBJ's faces as their corners' texture coordinates (the numbers'
// text) under their material, in order.
struct Face {
    std::string material;
    std::vector<std::pair<std::string, std::string>> corners;
};

// A small reader of its own, apart from the program's, so that the check does not lean on the code
// under test. It takes a line at a time and does not join continued lines.
std::vector<Face> facesOf(const fs::path& mesh)
{
    std::vector<Face> faces;
    std::vector<std::pair<std::string, std::string>> coordinates;
    std::istringstream lines(textOf(mesh));
    std::string material;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "vt") {
            std::string u, v;
            words >> u >> v;
            coordinates.emplace_back(u, v);
        } else if (keyword == "usemtl") {
            words >> material;
        } else if (keyword == "f") {
            Face face{material, {}};
            for (std::string corner; words >> corner;) {
                // A corner without a texture coordinate, as "1" or "1//3", is left out, so a face
                // may end up with fewer corners than its statement has, or with none.
                const std::size_t slash = corner.find('/');
                if (slash == std::string::npos || corner[slash + 1] == '/')
                    continue;
                // stol stops at the next slash, so "3/4/1" gives 4 here.
                const long index = std::stol(corner.substr(slash + 1));
                // Positive indices count from 1. Negative ones count back from the coordinates
                // read so far: with 5 read, -1 gives place 4. Hence the lookup is made at once and
                // not after the last line, when the count would be another.
                face.corners.push_back(
                    coordinates[index < 0 ? coordinates.size() + index : index - 1]);
            }
            faces.push_back(face);
        }
    }
    return faces;
}

// A decimal number's value as text: "0.25" for "2.5e-1", "0.250" and "+.25".
std::string valueText(const std::string& number)
{
    std::string text;
    // Taking away the integer 0 leaves the value alone and writes it out as a plain decimal,
    // without passing through a floating-point number that could round it.
    if (!quarnel::obj::appendMinusInteger(number, 0, text))
        return "not a number: " + number;
    // Zeros are cut only where there is a point, so "10" stays "10", while "1.00" becomes "1." and
    // then "1".
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    // "-0.0" has become "-0" by now, which is the same value as "0".
    return text == "-0" ? "0" : text;
}

// Each material's map files, by keyword, from an MTL, resolved from its folder.
std::map<std::string, std::map<std::string, fs::path>> mapsOf(const fs::path& mtl)
{
    std::map<std::string, std::map<std::string, fs::path>> maps;
    std::istringstream lines(textOf(mtl));
    std::string material;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword, last;
        words >> keyword;
        // A material gets its entry with its first map_ statement; one without any is absent from
        // the result, and at() on its name throws.
        if (keyword == "newmtl")
            words >> material;
        else if (keyword.rfind("map_", 0) == 0) {
            // The last word is taken for the file, which passes over options such as "-bm 0.5". A
            // file name with blanks in it would not be read whole.
            for (std::string word; words >> word;)
                last = word;
            // The fixture writes one path as textures\arms.png, and a backslash does not separate
            // folders outside Windows.
            std::replace(last.begin(), last.end(), '\\', '/');
            maps[material][keyword] = mtl.parent_path() / last;
        }
    }
    return maps;
}

// Packs the scene, unpacks the result into "back" and compares the two meshes face by face at the
// same place in the file. Numbers are compared by value, as their notation may change on the way,
// and images by their bytes, as the materials and files may have other names.
TEST(Pack, UnpackGivesEveryPackedFaceItsCoordinatesAndImagesBack)
{
    const fs::path folder = freshScene("round-trip");
    ASSERT_EQ(runPack(quietPack(folder)), 0);
    quarnel::unpack::UnpackOptions unpack;
    unpack.mesh = (folder / "scene_packed" / "scene.obj").string();
    unpack.out = (folder / "back").string();
    unpack.quiet = true;
    ASSERT_EQ(quarnel::unpack::runUnpack(unpack), 0);

    const std::vector<Face> original = facesOf(folder / "scene.obj");
    const std::vector<Face> back = facesOf(folder / "back" / "scene.obj");
    const auto originalMaps = mapsOf(folder / "scene.mtl");
    const auto backMaps = mapsOf(folder / "back" / "scene.mtl");
    ASSERT_EQ(back.size(), original.size());
    int checked = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const Face& was = original[i];
        // These faces are outside the comparison: the two materials that are not packed, and faces
        // without texture coordinates, which have nothing to compare.
        if (was.material == "wall" || was.material == "plain" || was.corners.empty())
            continue;
        ++checked;
        ASSERT_EQ(back[i].corners.size(), was.corners.size()) << "face " << i;
        for (std::size_t c = 0; c < was.corners.size(); ++c) {
            EXPECT_EQ(valueText(back[i].corners[c].first), valueText(was.corners[c].first))
                << "face " << i << " corner " << c;
            EXPECT_EQ(valueText(back[i].corners[c].second), valueText(was.corners[c].second))
                << "face " << i << " corner " << c;
        }
        // Under a material whose maps are the original images.
        const auto& maps = backMaps.at(back[i].material);
        // The material is found through the face that came back. A map keyword missing from it
        // makes at() throw, which fails the test.
        for (const auto& [keyword, image] : originalMaps.at(was.material))
            EXPECT_EQ(bytesOf(maps.at(keyword)), bytesOf(image))
                << "face " << i << " " << keyword << " of " << back[i].material;
    }
    // Guards against a loop that skips too much and so passes without having compared anything.
    EXPECT_EQ(checked, 6);
}

// Tiles asked for are set aside first and the other materials fill the gaps in order. With eyes in
// 1001 and body in 1012, head gets 1002 and arms 1003. With the start at 1010 the four go to 1010
// up to 1013.
TEST(Pack, TakesTheTilesAskedForAndTheNextFreeOnesFromTheStart)
{
    const fs::path folder = freshScene("tiles");
    PackOptions options = quietPack(folder);
    options.tiles = {"eyes=1001", "body=1012"};
    ASSERT_EQ(runPack(options), 0);
    const auto images = tileImages(folder / "scene_packed" / "textures");
    EXPECT_EQ(images.at("scene_kd.1001.png"), "eyes.png");
    EXPECT_EQ(images.at("scene_kd.1002.png"), "head.png");
    EXPECT_EQ(images.at("scene_kd.1003.png"), "arms.png");
    EXPECT_EQ(images.at("scene_kd.1012.png"), "body.png");

    fs::remove_all(folder / "scene_packed"); // its files are other images' now
    options = quietPack(folder);
    options.start = "1010";
    ASSERT_EQ(runPack(options), 0);
    const std::string mesh = textOf(folder / "scene_packed" / "scene.obj");
    // Tile 1010 is the last of the bottom row, so 9 is added to u; 1011 begins the next row, so
    // body's u of 0.125 stays and its v goes from 0.5 to 1.5.
    EXPECT_NE(mesh.find("\nvt 9.103456789 0.25\n"), std::string::npos) << mesh; // head in 1010
    EXPECT_NE(mesh.find("\nvt 0.125 1.5\n"), std::string::npos) << mesh;        // body in 1011
    EXPECT_EQ(tileImages(folder / "scene_packed" / "textures").at("scene_kd.1013.png"), "eyes.png");
}

// Status 2 stands for options that cannot be met. The refusal has to come before the first write,
// so not even the outputs' folder may be there.
TEST(Pack, RefusesTilesThatCannotBeTaken)
{
    struct Case {
        const char* label;
        std::vector<std::string> tiles;
        std::string start = "1001";
    };
    const Case cases[] = {
        {"two materials in one tile", {"head=1005", "body=1005"}},
        {"one material in two tiles", {"head=1001", "head=1002"}},
        {"a material the faces do not use", {"nose=1001"}},
        {"no UDIM number", {"head=1000"}},
        {"no UDIM at all", {"head"}},
        {"a start that is no UDIM", {}, "17"},
    };
    // `start` keeps its default of "1001" in the cases that do not name one, so there the tiles
    // alone are the cause of the refusal.
    for (const Case& c : cases) {
        const fs::path folder = freshScene("refused");
        PackOptions options = quietPack(folder);
        options.tiles = c.tiles;
        options.start = c.start;
        EXPECT_EQ(runPack(options), 2) << c.label;
        expectSceneUntouched(folder, "");
    }
}

// Body is made to differ from head and arms in one respect at a time, which must part it from
// them: they go into scene_1 and body into scene_2.
TEST(Pack, MaterialsThatDifferGoIntoUdimMaterialsOfTheirOwn)
{
    struct Case {
        const char* label;
        std::string from, to;
    };
    // Each changes body's statements.
    const Case cases[] = {
        {"Kd", "Kd 0.8 0.8 0.8\nNs 10\nillum 2\nmap_Kd textures/body.png",
         "Kd 0.2 0.8 0.8\nNs 10\nillum 2\nmap_Kd textures/body.png"},
        {"a map's options", "-bm 0.5 textures/body_normal.png", "-bm 1 textures/body_normal.png"},
        {"a map's file type", "map_Kd textures/body.png", "map_Kd textures/body.tga"},
    };
    for (const Case& c : cases) {
        const fs::path folder = freshScene("groups");
        // `replaced` changes the first match, so the Kd case reaches down to the map_Kd line to be
        // sure of hitting body's statements. That text spans lines, so the fixture's MTL must have
        // LF line ends.
        writeText(folder / "scene.mtl", replaced(bytesOf(folder / "scene.mtl"), c.from, c.to));
        // Needed by the file type case alone, and harmless to the others. It holds the bytes of
        // body.png under the other extension.
        fs::copy_file(folder / "textures" / "body.png", folder / "textures" / "body.tga");
        ASSERT_EQ(runPack(quietPack(folder)), 0) << c.label;
        const fs::path out = folder / "scene_packed";
        const auto maps = mapsOf(out / "scene.mtl");
        EXPECT_EQ(maps.count("scene_1"), 1u) << c.label;
        EXPECT_EQ(maps.count("scene_2"), 1u) << c.label;
        const auto images = tileImages(out / "textures");
        EXPECT_EQ(images.at("scene_1_kd.1001.png"), "head.png") << c.label;
        // Tile numbers run on across the two materials: arms keeps 1003 although 1002 now belongs
        // to scene_2.
        EXPECT_EQ(images.at("scene_1_kd.1003.png"), "arms.png") << c.label;
        // Adding the counts accepts either extension, as body's tile is a .tga in one case and a
        // .png in the others.
        EXPECT_EQ(images.count("scene_2_kd.1002.png") + images.count("scene_2_kd.1002.tga"), 1u)
            << c.label;
        EXPECT_NE(textOf(out / "scene.obj").find("\nusemtl scene_2\nvt 1.125 0.5\n"),
                  std::string::npos)
            << c.label;
    }
}

// Arms gets head's two images, one of them spelled with a leading "./", so files must be matched
// by what the path leads to and not by its text. Head and arms then share 1001, and eyes moves up
// from 1004 to 1003.
TEST(Pack, MaterialsWhoseMapsAreTheSameFilesShareATile)
{
    const fs::path folder = freshScene("shared-files");
    std::string mtl = bytesOf(folder / "scene.mtl");
    mtl = replaced(mtl, "textures\\arms.png", "textures/head.png");
    mtl = replaced(mtl, "textures/arms_normal.png", "./textures/head_normal.png");
    writeText(folder / "scene.mtl", mtl);
    ASSERT_EQ(runPack(quietPack(folder)), 0);
    const std::map<std::string, std::string> expected{{"scene_bump.1001.png", "head_normal.png"},
                                                      {"scene_bump.1002.png", "body_normal.png"},
                                                      {"scene_kd.1001.png", "head.png"},
                                                      {"scene_kd.1002.png", "body.png"},
                                                      {"scene_kd.1003.png", "eyes.png"}};
    EXPECT_EQ(tileImages(folder / "scene_packed" / "textures"), expected);
    // arms' faces in head's tile, 1001: their coordinates as they were.
    EXPECT_NE(textOf(folder / "scene_packed" / "scene.obj").find("\nvt 2.5e-1 7.5E-1\n"),
              std::string::npos);
}

// The three ways differ in the textures folder alone: the MTL kept from the first run must come
// out the same each time, even with "none", where the files it names are not made.
TEST(Pack, TexturesAreLinkedCopiedOrOnlyNamed)
{
    const fs::path folder = freshScene("textures");
    PackOptions options = quietPack(folder);
    const fs::path out = folder / "scene_packed";
    const fs::path tile = out / "textures" / "scene_kd.1002.png";
    const fs::path image = folder / "textures" / "body.png";
    ASSERT_EQ(runPack(options), 0);
    // True when both paths lead to one and the same file, so equal bytes in a second file would
    // not pass. Linking is what the default does.
    EXPECT_TRUE(fs::equivalent(tile, image));
    const std::string mtl = textOf(out / "scene.mtl");

    // Removing a linked tile takes away its name in the outputs and leaves the image, which the
    // last line of the test confirms.
    fs::remove_all(out);
    options.textures = "copy";
    ASSERT_EQ(runPack(options), 0);
    EXPECT_FALSE(fs::equivalent(tile, image));
    EXPECT_EQ(bytesOf(tile), bytesOf(image));
    EXPECT_EQ(textOf(out / "scene.mtl"), mtl);

    fs::remove_all(out);
    options.textures = "none";
    ASSERT_EQ(runPack(options), 0);
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"scene.mtl", "scene.obj"}));
    EXPECT_EQ(textOf(out / "scene.mtl"), mtl);
    expectSceneUntouched(folder);
}

// Status 3 stands for a name held by a file with other bytes. The other textures, the mesh and the
// MTL must not be written either, so the lists below hold just what was there before the run.
TEST(Pack, ATextureNameTakenByAnotherFileIsNeverReplaced)
{
    const fs::path folder = freshScene("taken");
    const fs::path textures = folder / "scene_packed" / "textures";
    fs::create_directories(textures);
    writeText(textures / "scene_kd.1002.png", "another image");
    EXPECT_EQ(runPack(quietPack(folder)), 3);
    EXPECT_EQ(bytesOf(textures / "scene_kd.1002.png"), "another image");
    EXPECT_EQ(namesIn(textures), std::vector<std::string>{"scene_kd.1002.png"});
    EXPECT_EQ(namesIn(folder / "scene_packed"), std::vector<std::string>{"textures"});

    // The image's own bytes there already: kept as it is.
    writeText(textures / "scene_kd.1002.png", bytesOf(folder / "textures" / "body.png"));
    EXPECT_EQ(runPack(quietPack(folder)), 0);
    EXPECT_EQ(tileImages(textures).at("scene_kd.1002.png"), "body.png");
    // And a second run over the first's links.
    EXPECT_EQ(runPack(quietPack(folder)), 0);
    expectSceneUntouched(folder);
}

// The scene has faces whose coordinates wrap; the other tests pack it with the default for these,
// and "fail" turns them into status 4 with nothing written.
TEST(Pack, WrappingFacesWithWrappingFailWriteNothing)
{
    const fs::path folder = freshScene("wrapping");
    PackOptions options = quietPack(folder);
    options.wrapping = "fail";
    EXPECT_EQ(runPack(options), 4);
    expectSceneUntouched(folder, "");
}

TEST(Pack, RefusesOutputsThatWouldReplaceTheMeshItsMtlOrAnImage)
{
    const fs::path folder = freshScene("inputs");
    PackOptions options = quietPack(folder);
    // With the mesh's own folder as the outputs' folder, the packed scene.obj would land on the
    // mesh that is being read.
    options.out = folder.string();
    EXPECT_EQ(runPack(options), 2) << "the mesh";
    expectSceneUntouched(folder, "");

    // The mesh in a folder below its MTL's.
    fs::create_directories(folder / "mesh");
    writeText(folder / "mesh" / "scene.obj",
              replaced(bytesOf(folder / "scene.obj"), "mtllib scene.mtl", "mtllib ../scene.mtl"));
    // `out` is still the upper folder. The mesh now lies elsewhere, so what the outputs would
    // replace is the scene.mtl it reads through "../".
    options.mesh = (folder / "mesh" / "scene.obj").string();
    EXPECT_EQ(runPack(options), 2) << "the MTL";
    EXPECT_FALSE(fs::exists(folder / "scene.obj.packed"));

    // head's image named as body's tile file will be.
    const fs::path other = freshScene("inputs-image");
    fs::create_directories(other / "out" / "textures");
    // Body would get tile 1002, whose file name is now that of head's image, an input of the same
    // run.
    fs::rename(other / "textures" / "head.png", other / "out" / "textures" / "scene_kd.1002.png");
    writeText(other / "scene.mtl", replaced(bytesOf(other / "scene.mtl"), "textures/head.png",
                                            "out/textures/scene_kd.1002.png"));
    options = quietPack(other);
    options.out = (other / "out").string();
    EXPECT_EQ(runPack(options), 2) << "an image";
    EXPECT_EQ(namesIn(other / "out" / "textures"), std::vector<std::string>{"scene_kd.1002.png"});
}

TEST(Pack, AMeshThatCannotBeReadWritesNothing)
{
    const fs::path folder = freshScene("unreadable");
    PackOptions options = quietPack(folder);
    options.mesh = (folder / "none.obj").string();
    EXPECT_EQ(runPack(options), 1);
    // The scene stays readable up to this last line, whose indices reach past the mesh's
    // coordinates, so the fault is met after all the rest was read. The mesh now differs from the
    // fixture, which is why the names are checked here and not expectSceneUntouched.
    writeText(folder / "scene.obj", bytesOf(folder / "scene.obj") + "f 1/40 2/41 3/42\n");
    options = quietPack(folder);
    EXPECT_EQ(runPack(options), 1);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"scene.mtl", "scene.obj", "textures"}));
}

// The second pass compares what it reads, part by part, with what the first
// read, whatever the times say: a rewrite in place at the same size with the
// times held still writes nothing; a change of the mesh's times or names
// alone is packed on.
TEST(Pack, TheSecondPassComparesWhatItReadsWithWhatTheFirstRead)
{
    namespace testing = quarnel::testing;
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> change;
        bool written;
    };
    // Makes a change for a case. The inner function keeps copies of the two pointers, which lead
    // to string literals and so stay valid. Both texts must have the same length, or the file's
    // size would give the change away.
    auto rewritten = [](const char* from, const char* to) {
        return [from, to](const fs::path& mesh) {
            testing::rewriteKeepingTimes(mesh.string(), replaced(bytesOf(mesh), from, to));
        };
    };
    const Case cases[] = {
        {"a coordinate rewritten, its times kept", rewritten("vt 0.9 0.25", "vt 0.8 0.25"), false},
        {"a vertex rewritten, its times kept", rewritten("v 1 1 0", "v 1 1 9"), false},
        {"touched: its times changed alone",
         [](const fs::path& mesh) { testing::ageFile(mesh.string(), 10); }, true},
        {"given another name, which then goes",
         [](const fs::path& mesh) {
             fs::create_hard_link(mesh, mesh.parent_path() / "second.obj");
             fs::remove(mesh.parent_path() / "second.obj");
         },
         true},
    };
    for (unsigned threads : {1u, 3u})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads) + " threads");
            const fs::path folder = freshScene("content");
            PackOptions options = quietPack(folder);
            options.threads = threads;
            options.leastPart = 40; // parts of a few lines
            // Puts the manifest on standard output, where the kind of the error is looked for
            // below.
            options.json = true;
            testing::ageFile(options.mesh, 100); // a rewrite now would get another time
            // Runs after the first pass has read the mesh and before the second reads it again. It
            // refers to `c` and `options`, which both outlive the call of runPack.
            options.betweenPasses = [&] { c.change(options.mesh); };
            ::testing::internal::CaptureStdout();
            // The status is kept and checked later: an assertion that left the test here would
            // leave standard output captured.
            const int status = runPack(options);
            const std::string manifest = ::testing::internal::GetCapturedStdout();
            if (c.written) {
                EXPECT_EQ(status, 0) << manifest;
            } else {
                EXPECT_EQ(status, 1);
                EXPECT_NE(manifest.find("\"kind\": \"mesh_changed\""), std::string::npos)
                    << manifest;
                // The outputs' folder must be gone as well, although the change is found while the
                // second pass is under way.
                EXPECT_EQ(namesIn(folder),
                          (std::vector<std::string>{"scene.mtl", "scene.obj", "textures"}));
            }
        }
}

} // namespace
