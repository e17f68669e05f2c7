#include "unpack/unpack_run.h"

#include "obj/lines.h"
#include "programs/file_system.h"
#include "programs/interruption.h"
#include "programs/mesh_file.h"
#include "programs/messages.h"
#include "programs/processors.h"
#include "programs/progress_line.h"
#include "programs/run_end.h"
#include "programs/terminal.h"
#include "programs/tile_names.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"
#include "unpack/mesh_write.h"
#include "unpack/unpack_report.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace quarnel::unpack {

using programs::defaultThreads;

namespace {

namespace fs = std::filesystem;
using programs::Interrupted;
using programs::stopIfInterrupted;
using programs::TileNames;

// One file a tile: at most this many written in one pass over the mesh, so
// that the open files stay few whatever the tile count.
constexpr std::size_t kFilesPerPass = 128;

std::string tileText(const Tile& tile)
{
    return "u" + std::to_string(tile.u) + " v" + std::to_string(tile.v);
}

std::string replaceAll(std::string text, const std::string& token, const std::string& by)
{
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
    return text;
}

// What a first pass that failed met: a line it cannot use (its number
// first), the mesh changing, or a read error.
programs::FailureKind scanFailureKind(const std::string& error)
{
    if (error.starts_with("line "))
        return programs::FailureKind::meshInvalid;
    return error == "the mesh changed while it was read" ? programs::FailureKind::meshChanged
                                                         : programs::FailureKind::meshUnreadable;
}

// The tiles of outputs 1.. in walk order (u outer, v inner).
std::vector<std::uint32_t> walkOrder(const MeshScan& scan)
{
    std::vector<std::uint32_t> order;
    for (std::uint32_t output = 1; output < scan.tiles.size(); ++output)
        order.push_back(output);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Tile& x = scan.tiles[a];
        const Tile& y = scan.tiles[b];
        return x.u != y.u ? x.u < y.u : x.v < y.v;
    });
    return order;
}

// The name of the output's MTL for a mesh named `stem`: blanks, which an
// mtllib line reads as between two files, made '_'.
std::string materialFileName(std::string stem)
{
    std::replace_if(stem.begin(), stem.end(), obj::isBlank, '_');
    return stem + ".mtl";
}

// How the mesh's first line ends as its text is read ("\r\n" only where
// line ends are not translated): an mtllib line the outputs gain ends so.
// Read in pieces rather than as a line, which may be as long as the mesh.
std::string firstLineEnd(std::FILE* mesh, std::uint64_t size)
{
    const bool crLf = tiles::textFilesEndLinesWithCrLf();
    obj::FileRange range(mesh, 0, size, crLf);
    std::vector<char> piece(64 << 10);
    char before[2] = {'\0', '\0'}; // the two bytes before the piece
    while (std::size_t got = range.read(piece.data(), piece.size())) {
        got = tiles::textFromFile(piece.data(), got, crLf);
        for (std::size_t at = 0; at < got; ++at) {
            const char c = piece[at];
            if (c == '\n') {
                const bool cr = before[1] == '\r';
                // A line whose text ends in a backslash goes on in the next.
                if ((cr ? before[0] : before[1]) != '\\')
                    return cr ? "\r\n" : "\n";
            }
            before[0] = before[1];
            before[1] = c;
        }
    }
    return "\n";
}

// Whether a pattern names tiles by their UDIM numbers, which some tiles lack.
bool needsUdimNumbers(const std::string& pattern)
{
    std::string upper = pattern;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("<UDIM>") != std::string::npos;
}

// Gives each name once; the refusal when a name is given twice.
class UniqueNames {
  public:
    std::string add(const std::string& name, const std::string& what)
    {
        const auto [at, fresh] = named_.emplace(name, what);
        return fresh ? std::string() : at->second + " and " + what + " would both be " + name;
    }

  private:
    std::map<std::string, std::string> named_;
};

class Unpack {
  public:
    explicit Unpack(const UnpackOptions& options) : options_(options) {}
    int run();
    // Refuses the command line for `message`, as run() refuses a bad value.
    int refuse(const std::string& message)
    {
        seeHelp_ = true;
        record_.mesh = options_.mesh;
        return finish(failed(kBadCommandLine, message, programs::FailureKind::badCommandLine));
    }

  private:
    int steps();
    int failed(int status, const std::string& message, programs::FailureKind kind);
    int stopped();
    int outOfMemory();
    int prepare();
    int scan();
    // The threads of both passes: as asked, else the machine's.
    unsigned threadCount() const { return options_.threads ? options_.threads : defaultThreads(); }
    std::vector<bool> materialsThatMove(const MeshScan& scan);
    std::string nameMaterials();
    std::string nameFiles();
    int checkOutputs();
    int write();
    int writeOutputs();
    int writeMaterialsLayout();
    int writeFilesLayout();
    int create(OutputFile& output);
    int finishOutput(OutputFile& output);
    programs::FailureKind outputFailureKind(bool creating) const;
    int meshChanged();
    int writeMaterialFile();
    void describeTiles();
    int finish(int status);
    void progress(int pass, std::uint64_t bytesRead, std::size_t done);

    const UnpackOptions& options_;
    UnpackRecord record_;
    std::string stem_;
    std::string mtlName_; // the output's MTL, named so an mtllib line reads it back
    fs::path meshFolder_;
    std::string materialPattern_;
    programs::FilePointer mesh_;
    MeshScan scan_;
    MaterialLibrary library_;
    MaterialNames materialNames_;
    std::vector<std::string> fileNames_; // one file a tile: by output
    std::vector<std::unique_ptr<OutputFile>> outputs_;
    bool showProgress_ = false;
    bool seeHelp_ = false; // the command line itself is refused
    std::optional<programs::ProgressLine> progressLine_;
    tiles::FileStamp stamp_; // the mesh's when opened
    std::uint64_t meshBytes_ = 0;
};

int Unpack::run()
{
    int status = 0;
    try {
        status = steps();
    } catch (const Interrupted&) {
        status = stopped();
    } catch (const std::bad_alloc&) {
        status = outOfMemory();
    }
    status = finish(status);
    if (programs::interrupted())
        programs::interruptionHandled();
    return status;
}

int Unpack::steps()
{
    if (int status = prepare())
        return status;
    if (int status = scan())
        return status;
    std::string conflict = nameMaterials();
    if (conflict.empty() && options_.layout == Layout::files)
        conflict = nameFiles();
    if (!conflict.empty())
        return failed(kBadCommandLine, "cannot name the outputs so: " + conflict,
                      programs::FailureKind::namingRefused);
    describeTiles();
    if (scan_.untiledFaces)
        record_.warnings.push_back(
            std::to_string(scan_.untiledFaces) +
            (scan_.untiledFaces == 1 ? " face has" : " faces have") +
            " texture coordinates whose mean is no number or far outside texture space " + "(" +
            programs::lineList(scan_.untiledLines, scan_.untiledFaces) + ")" +
            ": written with no tile, under the mesh's material");
    if (scan_.numberlessFaces)
        record_.warnings.push_back(
            std::to_string(scan_.numberlessFaces) +
            (scan_.numberlessFaces == 1 ? " face lies in a tile" : " faces lie in tiles") +
            " without a UDIM number (u outside 0 to 9, or v below 0), " +
            programs::lineList(scan_.numberlessLines, scan_.numberlessFaces) +
            ": kept in their materials with their coordinates as they are (name tiles by <U> "
            "and <V> to unpack them)");
    record_.crossingFaces = scan_.crossingFaces;
    record_.crossingLines = scan_.crossingLines;
    if (scan_.crossingFaces && options_.crossing == Crossing::fail)
        return failed(kCrossingFaces, crossingSummary(record_) + ": nothing written",
                      programs::FailureKind::crossingFaces);
    if (int status = checkOutputs())
        return status;
    if (options_.betweenPasses)
        options_.betweenPasses();
    return write();
}

int Unpack::prepare()
{
    const fs::path mesh = paths::asPath(options_.mesh);
    stem_ = paths::pathText(mesh.stem());
    meshFolder_ = mesh.parent_path();
    const std::string folder = paths::outputFolder(options_.mesh, options_.out, "_unpacked");
    mtlName_ = materialFileName(stem_);
    if (mtlName_ != stem_ + ".mtl")
        record_.notes.push_back("the material file is named " + mtlName_ +
                                ", without blanks: an mtllib line reads a blank as between "
                                "two files");
    record_.mesh = options_.mesh;
    record_.folder = folder;
    record_.layout = nameOf(options_.layout);

    // A name holds no line end or other control character: in an OBJ or
    // MTL it would end its statement and start another.
    for (const auto& [option, pattern] :
         {std::pair<const char*, const std::string&>{"--material", options_.material},
          {"--names", options_.names}})
        if (std::any_of(pattern.begin(), pattern.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return failed(kBadCommandLine,
                          std::string(option) +
                              " holds a control character, which would end a statement of the "
                              "OBJ or MTL",
                          programs::FailureKind::namingRefused);
    // The material pattern is read by the tile names' rules, with <MATERIAL>
    // in the place of <NAME>.
    if (options_.material.find("<NAME>") != std::string::npos)
        return failed(kBadCommandLine, "--material takes <MATERIAL>, not <NAME>",
                      programs::FailureKind::namingRefused);
    materialPattern_ = replaceAll(options_.material, "<MATERIAL>", "<NAME>");
    std::string error;
    if (!TileNames::parse(materialPattern_, "", error))
        return failed(kBadCommandLine,
                      "--material: " + replaceAll(replaceAll(error, "<NAME>", "<MATERIAL>"),
                                                  "name pattern", "material pattern"),
                      programs::FailureKind::namingRefused);
    if (options_.layout == Layout::files && !TileNames::parse(options_.names, stem_, error))
        return failed(kBadCommandLine, "--names: " + error, programs::FailureKind::namingRefused);
    if (const auto failure = programs::openMesh(options_.mesh, mesh_, stamp_, meshBytes_))
        return failed(kMeshUnreadable, failure->message, failure->kind);
    showProgress_ = !options_.quiet && programs::standardErrorIsTerminal();
    // One file a tile takes a pass a batch of tiles after the first.
    progressLine_.emplace(std::cerr, programs::ProgressLine::Form::terminal, 0,
                          options_.layout == Layout::files ? kFilesPerPass : SIZE_MAX);
    return 0;
}

void Unpack::progress(int pass, std::uint64_t bytesRead, std::size_t done)
{
    stopIfInterrupted();
    if (!showProgress_)
        return;
    programs::PassProgress state;
    state.pass = pass;
    state.bytesRead = bytesRead;
    state.meshBytes = meshBytes_;
    state.tilesDone = done;
    state.tileCount = pass ? scan_.tiles.size() - 1 : 0;
    progressLine_->show(state);
}

int Unpack::scan()
{
    ScanThreads threads;
    threads.threads = threadCount();
    if (options_.leastPart)
        threads.leastPart = options_.leastPart;
    FaceRule rule;
    rule.moves = [this](const MeshScan& scan) { return materialsThatMove(scan); };
    rule.tilesNeedNumbers = needsUdimNumbers(options_.material) ||
                            (options_.layout == Layout::files && needsUdimNumbers(options_.names));
    const bool read = scanMesh(
        mesh_.get(), options_.layout == Layout::files, scan_,
        [this](std::uint64_t bytes) { progress(0, bytes, 0); }, threads, rule);
    if (!read)
        return failed(kMeshUnreadable, "cannot read the mesh " + options_.mesh + ": " + scan_.error,
                      scanFailureKind(scan_.error));
    progress(0, meshBytes_, 0);
    scan_.lineEnd = firstLineEnd(mesh_.get(), meshBytes_);
    if (scan_.faceOutputs.size() == 0)
        record_.warnings.push_back("no faces in " + options_.mesh +
                                   ": the output holds the mesh's other lines");
    else if (scan_.coordinates.size() == 0)
        record_.warnings.push_back("no texture coordinates in " + options_.mesh +
                                   ": every face keeps its material");
    return 0;
}

// Reads the mesh's MTL files and answers, by material, whether its faces
// move into their tiles: a UDIM material's do, one whose maps are ordinary
// files keeps them (unless --all); one no MTL tells of (`default` among
// them) is taken for a UDIM material, as the mesh was given to be unpacked.
std::vector<bool> Unpack::materialsThatMove(const MeshScan& scan)
{
    library_.read(meshFolder_, scan.materialFiles, record_.warnings);
    std::vector<bool> moves;
    std::vector<std::string> kept;
    for (const std::string& name : scan.materials) {
        const SourceMaterial* material = library_.find(name);
        moves.push_back(options_.all || !material || namesUdimSet(*material));
        if (!moves.back())
            kept.push_back(name);
    }
    if (!kept.empty()) {
        std::string names;
        for (const std::string& name : kept)
            names += (names.empty() ? "" : ", ") + name;
        record_.notes.push_back((kept.size() == 1 ? "material " : "materials ") + names +
                                (kept.size() == 1 ? " has no UDIM maps: left as it is (--all "
                                                    "unpacks it too)"
                                                  : " have no UDIM maps: left as they are "
                                                    "(--all unpacks them too)"));
    }
    return moves;
}

// Names the material of each tile and mesh material; the refusal when two
// would have one name.
std::string Unpack::nameMaterials()
{
    std::map<std::uint32_t, std::vector<Tile>> tilesOf; // by material
    for (const auto& [key, faces] : scan_.faces)
        if (key.first != 0)
            tilesOf[key.second].push_back(scan_.tiles[key.first]);
    UniqueNames unique;
    for (const auto& [key, faces] : scan_.faces) {
        const auto [output, material] = key;
        const std::string& source = scan_.materials[material];
        std::string name = source;
        std::string what = "material " + source;
        if (output != 0) {
            std::string error;
            const std::optional<TileNames> names =
                TileNames::parse(materialPattern_, source, error);
            const Tile& tile = scan_.tiles[output];
            name = (*names)(tile.u, tile.v);
            what += " in tile " + tileText(tile);
        }
        if (std::string conflict = unique.add(name, what); !conflict.empty())
            return conflict;
        materialNames_[key] = name;
    }
    for (auto& [material, tiles] : tilesOf)
        if (SourceMaterial* source = library_.find(scan_.materials[material]))
            decideConcreteMaps(*source, tiles, record_.notes, record_.warnings);
    return {};
}

std::string Unpack::nameFiles()
{
    std::string error;
    const std::optional<TileNames> names = TileNames::parse(options_.names, stem_, error);
    UniqueNames unique;
    unique.add(mtlName_, "the material file");
    fileNames_.assign(scan_.tiles.size(), {});
    bool untiled = false;
    for (const auto& [key, faces] : scan_.faces)
        untiled = untiled || key.first == 0;
    if (untiled) {
        fileNames_[0] = stem_ + "_untiled.obj";
        unique.add(fileNames_[0], "the file of faces without a tile");
        record_.untiledFile = fileNames_[0];
    }
    for (std::uint32_t output : walkOrder(scan_)) {
        const Tile& tile = scan_.tiles[output];
        fileNames_[output] = (*names)(tile.u, tile.v);
        if (std::string conflict = unique.add(fileNames_[output], "tile " + tileText(tile));
            !conflict.empty())
            return conflict;
    }
    return {};
}

void Unpack::describeTiles()
{
    std::map<std::uint32_t, std::size_t> entryOf;
    for (std::uint32_t output : walkOrder(scan_)) {
        entryOf[output] = record_.tiles.size();
        UnpackRecord::TileEntry entry;
        entry.tile = scan_.tiles[output];
        if (!fileNames_.empty())
            entry.file = fileNames_[output];
        record_.tiles.push_back(entry);
    }
    for (const auto& [key, faces] : scan_.faces) {
        if (key.first == 0) {
            record_.untiledElements += faces;
            continue;
        }
        UnpackRecord::TileEntry& entry = record_.tiles[entryOf[key.first]];
        entry.faces += faces;
        entry.materials.push_back({materialNames_[key], scan_.materials[key.second], faces});
    }
}

// Refuses outputs that would replace the mesh or one of its MTL files.
int Unpack::checkOutputs()
{
    std::vector<std::string> names;
    if (options_.layout == Layout::materials) {
        names.push_back(stem_ + ".obj");
    } else {
        for (const std::string& name : fileNames_)
            if (!name.empty())
                names.push_back(name);
    }
    names.push_back(mtlName_);
    std::vector<std::string> inputs;
    for (const fs::path& file : library_.files())
        inputs.push_back(paths::pathText(file));
    inputs.push_back(options_.mesh);
    for (const std::string& name : names) {
        for (const std::string& input : inputs)
            if (paths::sameFile(record_.folder + name, input))
                return failed(kBadCommandLine,
                              "the output " + record_.folder + name + " would replace " + input,
                              programs::FailureKind::namingRefused);
        outputs_.push_back(std::make_unique<OutputFile>(unpackTemporaries(), record_.folder, name));
    }
    return 0;
}

int Unpack::write()
{
    const std::vector<fs::path> made = paths::missingFolders(record_.folder);
    std::string error;
    programs::FailureKind kind = programs::FailureKind::outputFailed;
    if (!paths::isFolder(record_.folder) && !paths::makeFolder(record_.folder, error, &kind))
        return failed(kOutputFailed, "cannot make the folder " + record_.folder + ": " + error,
                      kind);
    int status = 0;
    try {
        status = writeOutputs();
    } catch (const Interrupted&) {
        status = stopped();
    } catch (const std::bad_alloc&) {
        status = outOfMemory();
    }
    if (status != kWritten) {
        outputs_.clear(); // their temporaries removed
        paths::removeEmptyFolders(made);
    }
    return status;
}

int Unpack::writeOutputs()
{
    stopIfInterrupted();
    tiles::reclaimTemporaries(record_.folder, isUnpackTemporary, mesh_.get());
    const int status =
        options_.layout == Layout::materials ? writeMaterialsLayout() : writeFilesLayout();
    progressLine_->finish();
    if (status)
        return status;
    // The outputs hold what the first pass found only if the mesh stayed as
    // it was: every pass compared what it read with the first pass's reads
    // (a rewrite in place keeps the times on a coarse clock; a name of the
    // mesh replaced changes them and nothing else); its size tells of bytes
    // added past the parts the passes read.
    if (tiles::openFileStamp(mesh_.get()).size != stamp_.size)
        return meshChanged();
    return writeMaterialFile();
}

int Unpack::meshChanged()
{
    return failed(kMeshUnreadable, programs::meshChanged(options_.mesh),
                  programs::FailureKind::meshChanged);
}

// Why an output cannot be made or written, as far as its folder tells.
programs::FailureKind Unpack::outputFailureKind(bool creating) const
{
    programs::FailureKind kind = programs::FailureKind::outputFailed;
    paths::whyNoRoom(record_.folder, creating, &kind);
    return kind;
}

int Unpack::create(OutputFile& output)
{
    if (output.create())
        return 0;
    return failed(kOutputFailed,
                  "cannot create a file in " + record_.folder + ": " + output.failure(),
                  outputFailureKind(true));
}

int Unpack::finishOutput(OutputFile& output)
{
    if (output.finish())
        return 0;
    return failed(kOutputFailed, "cannot write " + output.path(), outputFailureKind(false));
}

int Unpack::writeMaterialsLayout()
{
    OutputFile& mesh = *outputs_[0];
    if (int status = create(mesh))
        return status;
    const std::size_t tileCount = scan_.tiles.size() - 1;
    const WriteJob job{mesh_.get(),
                       scan_,
                       materialNames_,
                       mtlName_,
                       [&](std::uint64_t bytes) { progress(1, bytes, 0); },
                       threadCount()};
    if (!writeOneMesh(job, mesh))
        return meshChanged();
    progress(1, meshBytes_, tileCount);
    return finishOutput(mesh);
}

// One file a tile, written a batch of tiles a pass: only the files of one
// pass are open (with the file of the faces without a tile in the first),
// the finished ones closed until they are put in place.
int Unpack::writeFilesLayout()
{
    std::vector<OutputFile*> byOutput(scan_.tiles.size(), nullptr);
    std::size_t next = 0;
    for (std::uint32_t output = 0; output < scan_.tiles.size(); ++output)
        if (!fileNames_[output].empty())
            byOutput[output] = outputs_[next++].get();
    std::size_t done = 0;
    const std::size_t tileCount = scan_.tiles.size() - 1;
    for (std::size_t first = 1, pass = 1; first == 1 || first <= tileCount;
         first += kFilesPerPass, ++pass) {
        const std::size_t end = std::min(first + kFilesPerPass, tileCount + 1);
        std::vector<OutputFile*> batch(byOutput.size(), nullptr);
        if (first == 1)
            batch[0] = byOutput[0];
        for (std::size_t i = first; i < end; ++i)
            batch[i] = byOutput[i];
        for (OutputFile* output : batch)
            if (int status = output ? create(*output) : 0)
                return status;
        const WriteJob job{
            mesh_.get(),
            scan_,
            materialNames_,
            mtlName_,
            [&](std::uint64_t bytes) { progress(static_cast<int>(pass), bytes, done); },
            threadCount()};
        if (!writeMeshPerOutput(job, batch))
            return meshChanged();
        done = end - 1;
        progress(static_cast<int>(pass), meshBytes_, done);
        for (OutputFile* output : batch)
            if (int status = output ? finishOutput(*output) : 0)
                return status;
    }
    return 0;
}

int Unpack::writeMaterialFile()
{
    std::string text = "# materials of " +
                       paths::pathText(paths::asPath(options_.mesh).filename()) + ", one a tile\n";
    const fs::path outFolder = paths::asPath(record_.folder);
    std::set<std::string> unknown;
    for (const auto& [key, name] : materialNames_) {
        const std::string& source = scan_.materials[key.second];
        const SourceMaterial* material = library_.find(source);
        if (!material && source != kDefaultMaterial && unknown.insert(source).second)
            record_.warnings.push_back(
                "material " + source +
                " is in no material file of the mesh: taken for a UDIM material, written with no "
                "statements");
        std::optional<Tile> tile;
        if (key.first != 0)
            tile = scan_.tiles[key.first];
        text += "\n";
        writeMaterial(text, name, material, tile, outFolder, record_.warnings);
    }
    OutputFile& mtl = *outputs_.back();
    if (int status = create(mtl))
        return status;
    mtl.write(text);
    if (int status = finishOutput(mtl))
        return status;
    // Once the outputs go in place they all go: an interruption caught then
    // is too late to stop the run.
    stopIfInterrupted();
    tiles::HeldWait wait; // for outputs that others hold, over the whole run
    for (const std::unique_ptr<OutputFile>& output : outputs_) {
        if (!output->putInPlace(wait))
            return failed(kOutputFailed, "cannot put " + output->path() + " in place",
                          programs::FailureKind::outputFailed);
        record_.outputs.push_back({output->name(), output->path(), output->bytes()});
    }
    record_.written = true;
    return kWritten;
}

// Keeps why the unpack failed, for finish(); answers `status`.
int Unpack::failed(int status, const std::string& message, programs::FailureKind kind)
{
    record_.failureKind = kind;
    if (progressLine_)
        progressLine_->finish();
    record_.failure = message;
    return status;
}

// Stops where memory ran out (the counts of a mesh, or a line of its, too
// large for the machine): told as an output that cannot be written; the
// caller removes the outputs' temporaries.
int Unpack::outOfMemory()
{
    return failed(kOutputFailed,
                  "out of memory: " + options_.mesh +
                      " needs more memory than the system gives; nothing written",
                  programs::FailureKind::outputFailed);
}

// Stops for an interruption; the caller removes the outputs' temporaries.
// Answers the exit status a shell gives for it.
int Unpack::stopped()
{
    return failed(programs::interruptedStatus(), programs::interruptionReason(),
                  programs::FailureKind::interrupted);
}

// Tells what was done, and answers `status`: the warnings, the manifest or
// the lines, then the error.
int Unpack::finish(int status)
{
    return programs::tellRun({"quarnel-unpack", options_.json, options_.quiet, seeHelp_}, record_,
                             status);
}

} // namespace

std::optional<Layout> layoutNamed(std::string_view name)
{
    if (name == "materials")
        return Layout::materials;
    if (name == "files")
        return Layout::files;
    return std::nullopt;
}

std::optional<Crossing> crossingNamed(std::string_view name)
{
    if (name == "keep")
        return Crossing::keep;
    if (name == "fail")
        return Crossing::fail;
    return std::nullopt;
}

const char* nameOf(Layout layout)
{
    return layout == Layout::files ? "files" : "materials";
}

int refuseCommandLine(const UnpackOptions& options, const std::string& message)
{
    Unpack unpack(options);
    return unpack.refuse(message);
}

int runUnpack(const UnpackOptions& given)
{
    UnpackOptions options = given;
    options.mesh = paths::meshAt(options.mesh, tiles::kMeshName);
    Unpack unpack(options);
    return unpack.run();
}

} // namespace quarnel::unpack
