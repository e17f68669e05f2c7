/*
 * Takes a pack from its options to an exit status. The mesh is read twice: the first pass feeds
 * the plan, and the second writes the OBJ by it once the options, the plan and the output names
 * have been checked. The MTL and the textures are then prepared, and only when all are ready are
 * they put in place together. A step that fails records why through failed() and returns its
 * status, an interruption unwinds as an exception, and both end in finish(), which reports the
 * shared record.
 */
#include "pack/pack_run.h"

#include "pack/mesh_scan.h"
#include "pack/mesh_write.h"
#include "pack/mtl_reading.h"
#include "pack/mtl_write.h"
#include "pack/output_file.h"
#include "pack/pack_plan.h"
#include "pack/pack_report.h"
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

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace quarnel::pack {

namespace {

namespace fs = std::filesystem;

using programs::Interrupted;
using programs::stopIfInterrupted;

// A UDIM number: four digits from 1001.
bool readUdim(const std::string& text, int& udim)
{
    // Four characters, all digits, keep std::stoi from throwing and the number at 9999 or less.
    // "0999" passes this line and fails the next, with `udim` already set, so callers use it only
    // on true.
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    udim = std::stoi(text);
    return udim >= 1001;
}

// A texture of a tile as the run writes it.
struct Texture {
    // Points into plan_'s tiles, so the plan must not be remade or changed once textures_ is
    // filled.
    const TextureFile* file = nullptr;
    // Also set when the source is missing, so that the writing loop passes over it.
    bool kept = false; // there already, with the image's bytes
    // Null until writeOutputs() makes it, and for good when `kept`; putInPlace() tells the two
    // cases apart by this.
    std::unique_ptr<TextureOutput> output;
};

// One run, good for a single call of run() or refuse(). record_ points at this object's own plan_
// and scan_, so the object has to stay where it is until finish() has reported.
class Pack {
  public:
    explicit Pack(const PackOptions& options) : options_(options) {}
    int run();
    // Reports a command line that was refused before any step ran. prepare() does not run here, so
    // the mesh's name is recorded by hand.
    int refuse(const std::string& message)
    {
        seeHelp_ = true;
        record_.mesh = options_.mesh;
        return finish(failed(kBadCommandLine, message));
    }

  private:
    int steps();
    int prepare();
    int readRequests();
    int scan();
    int plan();
    int checkOutputs();
    int write();
    int writeOutputs();
    int putInPlace();
    int meshChanged();
    // Keeps why the pack failed, for finish(); answers `status`. The kind
    // is the status's unless told.
    int failed(int status, const std::string& message,
               std::optional<programs::FailureKind> kind = std::nullopt);
    int stopped();
    int finish(int status);
    void progress(int pass, std::uint64_t bytesRead);
    unsigned threads() const
    {
        // Zero threads in the options means the default number.
        return options_.threads ? options_.threads : programs::defaultThreads();
    }
    // record_.folder is a prefix that names are appended to directly, so prepare() must have set
    // it first. The result ends in a separator too.
    std::string texturesFolder() const { return record_.folder + "textures" + paths::kSeparator; }

    // Held by reference: the caller's options must outlive the Pack.
    const PackOptions& options_;
    PackRecord record_;
    std::string stem_;
    std::string materialName_;
    fs::path meshFolder_;
    std::vector<TileRequest> requests_;
    int start_ = 1001;
    programs::FilePointer mesh_;
    // The mesh as it was when opened; writeOutputs() compares its size after the second pass.
    tiles::FileStamp stamp_;
    std::uint64_t meshBytes_ = 0;
    MeshScan scan_;
    MaterialLibrary library_;
    // Empty during the first pass, which progress() relies on. record_.plan and the entries of
    // textures_ point into it.
    std::optional<Plan> plan_;
    // Made by checkOutputs() for their paths, opened by create() in writeOutputs(), and dropped by
    // write() when the run fails.
    std::unique_ptr<OutputFile> obj_, mtl_;
    std::vector<Texture> textures_;
    bool showProgress_ = false;
    bool seeHelp_ = false;
    // Empty until prepare() has accepted everything, so failed() checks it before ending the line.
    std::optional<programs::ProgressLine> progressLine_;
};

int Pack::run()
{
    int status = 0;
    try {
        status = steps();
    } catch (const Interrupted&) {
        status = stopped();
    }
    // Reached after success, failure and interruption alike, so each run is reported once.
    status = finish(status);
    // Comes after the report, and also covers an interruption that arrived too late to stop the
    // run and so threw nothing.
    if (programs::interrupted())
        programs::interruptionHandled();
    return status;
}

// Each step needs what the one before it left: the open mesh, the scan, the plan, then the checked
// output names. A nonzero status ends the run there.
int Pack::steps()
{
    if (int status = prepare())
        return status;
    if (int status = scan())
        return status;
    if (int status = plan())
        return status;
    if (int status = checkOutputs())
        return status;
    // The hook runs when the first pass and the checks are over but before the output folder is
    // made, which is where a change of the mesh would have to be caught by the second pass.
    if (options_.betweenPasses)
        options_.betweenPasses();
    return write();
}

int Pack::prepare()
{
    const fs::path mesh = paths::asPath(options_.mesh);
    stem_ = paths::pathText(mesh.stem());
    meshFolder_ = mesh.parent_path();
    // Recorded before the first check, so that a refusal below can still tell the mesh, folder and
    // texture mode.
    record_.mesh = options_.mesh;
    record_.folder = paths::outputFolder(options_.mesh, options_.out, "_packed");
    record_.textures = options_.textures;
    if (options_.textures != "link" && options_.textures != "copy" && options_.textures != "none")
        return failed(kBadCommandLine,
                      "--textures is link, copy or none, not '" + options_.textures + "'");
    if (options_.wrapping != "leave" && options_.wrapping != "fail")
        return failed(kBadCommandLine,
                      "--wrapping is leave or fail, not '" + options_.wrapping + "'");
    std::string error;
    const std::optional<programs::TileNames> names =
        programs::TileNames::parse(options_.material, stem_, error);
    if (!names)
        return failed(kBadCommandLine, "--material: " + error);
    // The pattern is resolved for one tile and then for its neighbours in u and in v. If either
    // differs, the name depends on the tile, and one UDIM material cannot carry it.
    materialName_ = (*names)(0, 0);
    if ((*names)(1, 0) != materialName_ || (*names)(0, 1) != materialName_)
        return failed(kBadCommandLine, "--material names one material for every tile: " +
                                           options_.material + " names each tile's own");
    if (int status = readRequests())
        return status;
    // Opened after the command line is checked, so a bad option is reported even when the mesh
    // cannot be read.
    if (const auto failure = programs::openMesh(options_.mesh, mesh_, stamp_, meshBytes_))
        return failed(kMeshUnreadable, failure->message, failure->kind);
    showProgress_ = !options_.quiet && programs::standardErrorIsTerminal();
    progressLine_.emplace(std::cerr);
    return 0;
}

int Pack::readRequests()
{
    if (!readUdim(options_.start, start_))
        return failed(kBadCommandLine,
                      "--start takes a UDIM number from 1001, not '" + options_.start + "'");
    for (const std::string& request : options_.tiles) {
        // The last '=' divides the request, so a material name may hold one itself: "a=b=1002"
        // asks tile 1002 for "a=b".
        const std::size_t equals = request.rfind('=');
        int udim = 0;
        // npos is tested first because npos + 1 wraps to 0, and a bare "1002" would then be read
        // as a number. An '=' at 0 means no material was named.
        if (equals == std::string::npos || equals == 0 ||
            !readUdim(request.substr(equals + 1), udim))
            return failed(kBadCommandLine,
                          "--tile takes MATERIAL=UDIM (a number from 1001), not '" + request + "'");
        requests_.push_back({request.substr(0, equals), udim});
    }
    return 0;
}

// Serves as the point where both passes can be interrupted. That test comes before the one for
// display, so a quiet run stops as well.
void Pack::progress(int pass, std::uint64_t bytesRead)
{
    stopIfInterrupted();
    if (!showProgress_)
        return;
    programs::PassProgress state;
    state.pass = pass;
    state.bytesRead = bytesRead;
    state.meshBytes = meshBytes_;
    state.tileCount = plan_ ? plan_->tiles.size() : 0;
    // Tiles are not counted one by one: with three tiles this stays 0 through both passes and
    // becomes 3 when the second has read the whole mesh.
    state.tilesDone = pass && bytesRead == meshBytes_ ? state.tileCount : 0;
    progressLine_->show(state);
}

int Pack::scan()
{
    // The kind of failure hangs on the wording of scan_.error: one that begins with "line " is
    // about the mesh's contents, anything else about reading it. Changing those messages changes
    // the kind reported.
    if (!scanMesh(
            mesh_.get(), meshBytes_, threads(), scan_,
            [this](std::uint64_t bytes) { progress(0, bytes); }, options_.leastPart))
        return failed(kMeshUnreadable, "cannot read the mesh " + options_.mesh + ": " + scan_.error,
                      scan_.error.rfind("line ", 0) == 0 ? programs::FailureKind::meshInvalid
                                                         : programs::FailureKind::meshUnreadable);
    progress(0, meshBytes_);
    return 0;
}

int Pack::plan()
{
    // The scan's material files are looked up from the mesh's folder, and warnings of the reading
    // come before the plan's own in the record.
    library_.read(meshFolder_, scan_.materialFiles, record_.warnings);
    PlanInput input;
    input.scan = &scan_;
    input.library = &library_;
    input.materialName = materialName_;
    input.requests = requests_;
    input.start = start_;
    plan_ = makePlan(input);
    // Set before the refusal is looked at, so that the report of a refused plan can still list
    // what was left out.
    record_.plan = &*plan_;
    record_.scan = &scan_;
    record_.warnings.insert(record_.warnings.end(), plan_->warnings.begin(), plan_->warnings.end());
    if (!plan_->refusal.empty())
        return failed(kBadCommandLine, plan_->refusal, programs::FailureKind::namingRefused);
    // With "leave", wrapping materials simply stay in leftOut and the run goes on. With "fail",
    // the first of them ends it before any output is made.
    if (options_.wrapping == "fail")
        for (const LeftOut& left : plan_->leftOut)
            if (left.reason == "wrapping")
                return failed(kWrappingFaces, "material " + left.material +
                                                  " has faces outside 0..1 and --wrapping is "
                                                  "fail: nothing written");
    return 0;
}

// Refuses outputs that would replace the mesh, its MTL files or an image
// (their own names, or a link they are reached through: another hard link of
// one is replaced itself), and texture names taken by files of other bytes.
int Pack::checkOutputs()
{
    std::vector<std::string> inputs{options_.mesh};
    for (const fs::path& file : library_.files())
        inputs.push_back(paths::pathText(file));
    if (options_.textures != "none")
        for (const PackedTile& tile : plan_->tiles)
            for (const TextureFile& texture : tile.textures)
                inputs.push_back(texture.source);
    // Answers the input that `output` would replace, or an empty string for none. `own` is
    // excepted because a texture may already lie at its output path as its own source, which the
    // check below then keeps.
    auto replaces = [&](const std::string& output, const std::string& own) -> std::string {
        for (const std::string& input : inputs)
            if (input != own && tiles::replacesMesh(output, input))
                return input;
        return {};
    };
    obj_ = std::make_unique<OutputFile>(packTemporaries(), record_.folder, stem_ + ".obj");
    mtl_ = std::make_unique<OutputFile>(packTemporaries(), record_.folder, stem_ + ".mtl");
    for (const OutputFile* output : {obj_.get(), mtl_.get()})
        if (const std::string input = replaces(output->path(), ""); !input.empty())
            return failed(kBadCommandLine,
                          "the output " + output->path() + " would replace " + input,
                          programs::FailureKind::namingRefused);
    if (options_.textures == "none")
        return 0;
    for (const PackedTile& tile : plan_->tiles)
        for (const TextureFile& texture : tile.textures) {
            Texture made;
            made.file = &texture;
            const std::string path = outputPath(record_.folder, texture.name);
            if (const std::string input = replaces(path, texture.source); !input.empty())
                return failed(kBadCommandLine, "the texture " + path + " would replace " + input,
                              programs::FailureKind::namingRefused);
            // A negative size stands for no file. A name in use is accepted only if it is the
            // source itself or has the same bytes, and is then left untouched.
            if (paths::fileSize(path) >= 0 || paths::isFolder(path)) {
                if (!paths::sameFile(path, texture.source) && !sameBytes(path, texture.source))
                    return failed(kOutputFailed,
                                  "the texture name " + path + " is taken by another file (not " +
                                      texture.source + "): nothing written",
                                  programs::FailureKind::nameTaken);
                made.kept = true;
            } else if (paths::fileSize(texture.source) < 0) {
                // A missing image is a warning and not a failure. Marked as kept, it is skipped by
                // writeOutputs(), and putInPlace() leaves it out of the outputs as long as no file
                // is at its path.
                record_.warnings.push_back("the map " + texture.source + " is missing: " + path +
                                           " is not written");
                made.kept = true;
            }
            textures_.push_back(std::move(made));
        }
    return 0;
}

int Pack::write()
{
    // Listed before anything is made, so that a failed run can take back the folders it added
    // above and including the output folder, and not those that were there.
    const std::vector<fs::path> made = paths::missingFolders(record_.folder);
    std::string error;
    if (!paths::isFolder(record_.folder) && !paths::makeFolder(record_.folder, error))
        return failed(kOutputFailed, "cannot make the folder " + record_.folder + ": " + error);
    int status = 0;
    try {
        status = writeOutputs();
    } catch (const Interrupted&) {
        status = stopped();
    }
    if (status != kWritten) {
        // The temporaries go before the folders, which could not be empty while they hold them.
        obj_.reset();
        mtl_.reset();
        textures_.clear(); // their temporaries removed
        // texturesFolder() ends in a separator, and parent_path() only strips that:
        // "out/textures/" becomes "out/textures". It goes before the folder around it, which is
        // not empty until then.
        paths::removeEmptyFolders({fs::path(paths::asPath(texturesFolder())).parent_path()});
        paths::removeEmptyFolders(made);
    }
    return status;
}

int Pack::writeOutputs()
{
    stopIfInterrupted();
    tiles::reclaimTemporaries(record_.folder, isPackTemporary, mesh_.get());
    if (!obj_->create())
        return failed(kOutputFailed,
                      "cannot create a file in " + record_.folder + ": " + obj_->failure());
    CoordinateCopies copies(scan_, *plan_);
    // Holds pointers to the scan, the plan and the local copies, so it is good only for the call
    // below.
    MeshWriting writing;
    writing.scan = &scan_;
    writing.plan = &*plan_;
    writing.copies = &copies;
    writing.materialFile = stem_ + ".mtl";
    writing.threads = threads();
    writing.progress = [this](std::uint64_t bytes) { progress(1, bytes); };
    // False is taken to mean that the mesh no longer matches the first pass; trouble with writing
    // the OBJ is told by finish() below.
    if (!writePackedMesh(mesh_.get(), writing, *obj_))
        return meshChanged();
    progress(1, meshBytes_);
    progressLine_->finish();
    if (!obj_->finish())
        return failed(kOutputFailed, "cannot write " + obj_->path());
    // Each part of the second pass was compared with what the first read of
    // it, not the times: a rewrite in place within one tick of a coarse
    // clock keeps them, a name of the mesh given or lost changes them. The
    // size tells of bytes added past the last part.
    if (tiles::openFileStamp(mesh_.get()).size != stamp_.size)
        return meshChanged();
    // Made once the OBJ is complete, and may still add warnings to the record.
    const std::string text =
        packedMaterials(scan_, *plan_, library_, paths::asPath(record_.folder),
                        paths::pathText(paths::asPath(options_.mesh).filename()), record_.warnings);
    if (!mtl_->create())
        return failed(kOutputFailed,
                      "cannot create a file in " + record_.folder + ": " + mtl_->failure());
    mtl_->write(text);
    if (!mtl_->finish())
        return failed(kOutputFailed, "cannot write " + mtl_->path());
    std::string error;
    const std::string folder = texturesFolder();
    if (!textures_.empty() && !paths::isFolder(folder) && !paths::makeFolder(folder, error))
        return failed(kOutputFailed, "cannot make the folder " + folder + ": " + error);
    // The textures have a folder of their own, which the call for the output folder above did not
    // name.
    if (!textures_.empty())
        tiles::reclaimTemporaries(folder, isPackTemporary, mesh_.get());
    for (Texture& texture : textures_) {
        stopIfInterrupted();
        if (texture.kept)
            continue;
        // The part after the last '/': "textures/a.png" gives "a.png". Without a '/', npos + 1
        // wraps to 0 and the whole name is taken.
        const std::string name = texture.file->name.substr(texture.file->name.rfind('/') + 1);
        texture.output = std::make_unique<TextureOutput>(folder, name, texture.file->source);
        // Only "copy" and "link" get here, since checkOutputs() leaves textures_ empty for "none".
        if (!texture.output->make(options_.textures == "copy" ? TextureWay::copy
                                                              : TextureWay::link))
            return failed(kOutputFailed, "cannot write " + texture.output->path() + ": " +
                                             texture.output->failure());
    }
    return putInPlace();
}

// Once the outputs go in place they all go: an interruption caught then is
// too late to stop the run.
int Pack::putInPlace()
{
    stopIfInterrupted();
    // Textures go first, then the MTL and the OBJ last, so that whoever sees the new OBJ finds the
    // files it leads to already there.
    for (Texture& texture : textures_) {
        const std::string path = outputPath(record_.folder, texture.file->name);
        // No output was made: the file was there already, or its source is missing. Only a file
        // that exists is listed.
        if (!texture.output) {
            if (paths::fileSize(path) >= 0)
                record_.outputs.push_back({texture.file->name, path,
                                           static_cast<std::uint64_t>(paths::fileSize(path)),
                                           "kept"});
            continue;
        }
        if (!texture.output->putInPlace())
            return failed(kOutputFailed, "cannot put " + path + " in place");
        record_.outputs.push_back(
            {texture.file->name, path, texture.output->bytes(), texture.output->madeAs()});
    }
    tiles::HeldWait wait;
    for (OutputFile* output : {mtl_.get(), obj_.get()}) {
        if (!output->putInPlace(wait))
            return failed(kOutputFailed, "cannot put " + output->path() + " in place");
        // Each goes to the front of the list, so the outputs read OBJ, MTL, textures, although the
        // OBJ was placed last.
        record_.outputs.insert(record_.outputs.begin(),
                               {output->name(), output->path(), output->bytes(), ""});
    }
    record_.written = true;
    return kWritten;
}

// Shares the exit status of an unreadable mesh; only the kind tells a pipeline that the mesh
// changed during the run.
int Pack::meshChanged()
{
    return failed(kMeshUnreadable, programs::meshChanged(options_.mesh),
                  programs::FailureKind::meshChanged);
}

int Pack::failed(int status, const std::string& message, std::optional<programs::FailureKind> kind)
{
    using programs::FailureKind;
    // A kind told by the caller is kept. Otherwise the status decides, with outputFailed for any
    // status not named here.
    if (!kind) {
        kind = status == kBadCommandLine   ? FailureKind::badCommandLine
               : status == kMeshUnreadable ? FailureKind::meshUnreadable
               : status == kWrappingFaces  ? FailureKind::wrappingFaces
                                           : FailureKind::outputFailed;
        // Handed the kind's address so that a lack of room can be told as such, which is why this
        // comes before the kind is recorded.
        if (status == kOutputFailed)
            paths::whyNoRoom(record_.folder, true, &*kind);
    }
    record_.failureKind = *kind;
    // Ends the progress line on standard error before the report is written.
    if (progressLine_)
        progressLine_->finish();
    record_.failure = message;
    return status;
}

int Pack::stopped()
{
    return failed(programs::interruptedStatus(), programs::interruptionReason(),
                  programs::FailureKind::interrupted);
}

int Pack::finish(int status)
{
    return programs::tellRun({"quarnel-pack", options_.json, options_.quiet, seeHelp_}, record_,
                             status);
}

} // namespace

int refuseCommandLine(const PackOptions& options, const std::string& message)
{
    Pack pack(options);
    return pack.refuse(message);
}

int runPack(const PackOptions& given)
{
    // A copy, as the mesh's path is changed below and Pack keeps a reference. Declared before
    // `pack`, it outlives it.
    PackOptions options = given;
    options.mesh = paths::meshAt(options.mesh, tiles::kMeshName);
    Pack pack(options);
    return pack.run();
}

} // namespace quarnel::pack
