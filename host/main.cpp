// quarnel-host: stands in for the host application. It loads the module by
// name, looks entry points up by name and calls them one at a time in one
// process, so module state carries from call to call as in a host script.
#include "host/call_line.h"
#include "host/module.h"
#include "programs/standard_output.h"
#include "quarnel64.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::host;

// The entry points a host script may call, with the fewest words each needs
// after its name (those it reads). A host passes all three arguments to
// every entry point, so any call may give up to three words, the entry
// point reading only what it reads. Only these are looked up: any other
// symbol the loader could find has another signature.
struct EntryPoint {
    const char* name;
    int fewest;
    const char* form;
};
const EntryPoint kEntryPoints[] = {
    {"Version", 0, "Version [TEXT [VALUE [BUFFER]]]"},
    {"processUvTiles", 1, "processUvTiles FOLDER/ [VALUE [BUFFER]]"},
    {"getFile", 2, "getFile '' INDEX [BUFFER]"},
    {"listFiles", 1, "listFiles FOLDER [VALUE [BUFFER]]"},
    {"selectFiles", 0, "selectFiles [TEXT [VALUE [FILTERS]]]"},
    {"directoryExists", 1, "directoryExists PATH [VALUE [BUFFER]]"},
    {"directoryCreate", 1, "directoryCreate PATH [VALUE [BUFFER]]"},
    {"directoryClear", 1, "directoryClear FOLDER [VALUE [BUFFER]]"},
    {"createDatFile", 1, "createDatFile PATH [VALUE [BUFFER]]"},
    {"cleanLayerName", 1, "cleanLayerName NAME [VALUE [BUFFER]]"},
};

// The host hands `buffer` as an area of at least this size.
constexpr size_t kMinimumBufferSize = 64 * 1024;

const char kUsage[] =
    "usage: quarnel-host [--library PATH] [--script FILE] [CALL...]\n"
    "       quarnel-host --version\n"
    "  CALL is one argument: 'ENTRY [TEXT [VALUE [BUFFER]]]', e.g. 'listFiles /tmp 1'.\n"
    "  A script file holds one call per line; '#' starts a comment.\n"
    "  Calls run in order in one process; each prints its result, and the text\n"
    "  it wrote back (getFile's buffer, cleanLayerName's text) after a tab.\n"
    "  Every call is checked before the first one runs.\n";

const EntryPoint* entryPointNamed(const std::string& name)
{
    for (const EntryPoint& known : kEntryPoints)
        if (name == known.name)
            return &known;
    return nullptr;
}

// Answers false (after a message) for a call that names no entry point or
// gives it fewer words than it reads (more than three the parser refuses).
// Every call is checked before the first runs: a call split over several
// arguments (processUvTiles sub/ 1 unquoted) would otherwise run its first
// part before the rest is found wrong.
bool checkCall(const Call& call, const std::string& where)
{
    const EntryPoint* entry = entryPointNamed(call.entryPoint);
    if (!entry) {
        std::fprintf(stderr, "quarnel-host: %sunknown entry point '%s'\n", where.c_str(),
                     call.entryPoint.c_str());
        return false;
    }
    if (call.arguments < entry->fewest) {
        std::fprintf(stderr,
                     "quarnel-host: %s%s is called as \"%s\" (on a command line, quote each "
                     "call with its words as one argument)\n",
                     where.c_str(), entry->name, entry->form);
        return false;
    }
    return true;
}

// Looks up the call's entry point; answers nullptr after a message when the
// module does not export it.
quarnel64_entry_point lookUp(void* module, const Call& call, const std::string& where)
{
    auto entry =
        reinterpret_cast<quarnel64_entry_point>(findEntryPoint(module, call.entryPoint.c_str()));
    if (!entry)
        std::fprintf(stderr, "quarnel-host: %sthe module does not export '%s'\n", where.c_str(),
                     call.entryPoint.c_str());
    return entry;
}

// Makes one call and prints what it answered.
void runCall(quarnel64_entry_point entry, const Call& call)
{
    std::vector<char> text(call.text.begin(), call.text.end());
    text.push_back('\0');
    std::vector<char> buffer(std::max(kMinimumBufferSize, call.buffer.size() + 1), '\0');
    std::memcpy(buffer.data(), call.buffer.data(), call.buffer.size());
    const std::vector<char> bufferBefore = buffer;

    float result = entry(text.data(), call.value, buffer.data());

    std::printf("%g", static_cast<double>(result));
    if (call.entryPoint == "cleanLayerName")
        std::printf("\t%s", text.data());
    else if (call.entryPoint == "getFile" && buffer != bufferBefore)
        std::printf("\t%s", buffer.data());
    std::printf("\n");
    std::fflush(stdout);
}

// Where the module is looked for: beside the host, as the host application
// finds it, then in lib/ beside bin/, as an installed tree keeps it.
std::vector<std::string> libraryPlaces()
{
    const std::string folder = executableDirectory();
    return {folder + moduleFileName(), folder + "../lib/" + moduleFileName()};
}

// The first place that holds the module, or the first place when none does.
std::string defaultLibrary()
{
    for (const std::string& place : libraryPlaces())
        if (std::ifstream(place))
            return place;
    return libraryPlaces().front();
}

// Parses one call and queues it with where it came from (the prefix of its
// messages); answers false after a message when it is malformed.
bool addCall(std::vector<std::pair<Call, std::string>>& calls, const std::string& line,
             const std::string& where)
{
    std::string error;
    auto call = parseCallLine(line, error);
    if (!error.empty()) {
        std::fprintf(stderr, "quarnel-host: %s%s\n", where.c_str(), error.c_str());
        return false;
    }
    if (call)
        calls.emplace_back(*call, where);
    return true;
}

// Queues every call of a script file; answers false after a message when it
// cannot be read, holds a malformed line, or holds no call at all (a script
// that does nothing is more likely the wrong file than an intent).
bool addScript(std::vector<std::pair<Call, std::string>>& calls, const std::string& path)
{
    errno = 0;
    std::ifstream script(path, std::ios::binary);
    if (!script) {
        std::fprintf(stderr, "quarnel-host: cannot read script '%s': %s\n", path.c_str(),
                     errno ? std::strerror(errno) : "cannot be opened");
        return false;
    }
    const size_t before = calls.size();
    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Editors on Windows save UTF-8 with a byte-order mark; it is not
        // part of the first call.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        // A NUL would silently cut the call short where the entry point reads
        // its text, so it is refused rather than passed on.
        if (line.find('\0') != std::string::npos) {
            std::fprintf(stderr, "quarnel-host: %sNUL byte in the line\n", where.c_str());
            return false;
        }
        if (!addCall(calls, line, where))
            return false;
    }
    if (calls.size() == before) {
        std::fprintf(stderr, "quarnel-host: no calls in script %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    std::string library = defaultLibrary();
    bool libraryGiven = false;
    std::vector<std::pair<Call, std::string>> calls; // the call and where it came from

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs("quarnel-host " QUARNEL_RELEASE "\n", stdout);
            return 0;
        }
        if (arg == "--library" || arg == "--script") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quarnel-host: %s needs an argument\n%s", arg.c_str(), kUsage);
                return 2;
            }
            std::string operand = argv[++i];
            if (arg == "--library") {
                library = operand;
                libraryGiven = true;
                continue;
            }
            if (!addScript(calls, operand))
                return 2;
            continue;
        }
        if (!addCall(calls, arg, "call '" + arg + "': "))
            return 2;
    }
    if (calls.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (const auto& [call, where] : calls)
        if (!checkCall(call, where))
            return 2;

    std::string error;
    void* module = openModule(library, error);
    if (!module) {
        std::fprintf(stderr, "quarnel-host: cannot load '%s': %s\n", library.c_str(),
                     error.c_str());
        if (!libraryGiven) {
            std::fprintf(stderr, "quarnel-host: looked for the library in:\n");
            for (const std::string& place : libraryPlaces())
                std::fprintf(stderr, "  %s\n", place.c_str());
            std::fprintf(stderr, "quarnel-host: name another with --library PATH\n");
        }
        return 2;
    }
    std::vector<quarnel64_entry_point> entries;
    for (const auto& [call, where] : calls)
        entries.push_back(lookUp(module, call, where));
    const bool allFound = std::ranges::find(entries, nullptr) == entries.end();
    for (size_t i = 0; allFound && i < calls.size(); ++i)
        runCall(entries[i], calls[i].first);
    closeModule(module);
    return allFound ? 0 : 1;
}
