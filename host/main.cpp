// quarnel-host: stands in for the host application. It loads the module by
// name, looks entry points up by name and calls them one at a time in one
// process, so module state carries from call to call as in a host script.
#include "host/call_line.h"
#include "host/module.h"
#include "quarnel64.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::host;

// The entry points a host script may call. Only these are looked up: any
// other symbol the loader could find has another signature.
const char* const kEntryPoints[] = {
    "Version",         "processUvTiles",  "getFile",        "listFiles",     "selectFiles",
    "directoryExists", "directoryCreate", "directoryClear", "createDatFile", "cleanLayerName",
};

// The host hands `buffer` as an area of at least this size.
constexpr size_t kMinimumBufferSize = 64 * 1024;

const char kUsage[] =
    "usage: quarnel-host [--library PATH] [--script FILE] [CALL...]\n"
    "  CALL is one argument: 'ENTRY [TEXT [VALUE [BUFFER]]]', e.g. 'listFiles /tmp 1'.\n"
    "  A script file holds one call per line; '#' starts a comment.\n"
    "  Calls run in order in one process; each prints its result, and the text\n"
    "  it wrote back (getFile's buffer, cleanLayerName's text) after a tab.\n";

bool isEntryPoint(const std::string& name)
{
    for (const char* known : kEntryPoints)
        if (name == known)
            return true;
    return false;
}

// Makes one call; answers false (after a message) when it cannot be made.
bool runCall(void* module, const Call& call, const std::string& where)
{
    if (!isEntryPoint(call.entryPoint)) {
        std::fprintf(stderr, "quarnel-host: %sunknown entry point '%s'\n", where.c_str(),
                     call.entryPoint.c_str());
        return false;
    }
    auto entry =
        reinterpret_cast<quarnel64_entry_point>(findEntryPoint(module, call.entryPoint.c_str()));
    if (!entry) {
        std::fprintf(stderr, "quarnel-host: %sthe module does not export '%s'\n", where.c_str(),
                     call.entryPoint.c_str());
        return false;
    }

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
    return true;
}

// The module beside the host, as the host application finds it; an
// installed tree keeps it in lib/ beside bin/ instead.
std::string defaultLibrary()
{
    const std::string folder = executableDirectory();
    const std::string beside = folder + moduleFileName();
    if (std::ifstream(beside))
        return beside;
    const std::string installed = folder + "../lib/" + moduleFileName();
    if (std::ifstream(installed))
        return installed;
    return beside;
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
    std::ifstream script(path, std::ios::binary);
    if (!script) {
        std::fprintf(stderr, "quarnel-host: cannot read script '%s'\n", path.c_str());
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
    std::string library = defaultLibrary();
    std::vector<std::pair<Call, std::string>> calls; // the call and where it came from

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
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

    std::string error;
    void* module = openModule(library, error);
    if (!module) {
        std::fprintf(stderr, "quarnel-host: cannot load '%s': %s\n", library.c_str(),
                     error.c_str());
        return 2;
    }
    int status = 0;
    for (const auto& [call, where] : calls) {
        if (!runCall(module, call, where)) {
            status = 1;
            break;
        }
    }
    closeModule(module);
    return status;
}
