#include "pack/mtl_reading.h"

#include "pack/mesh_lines.h"
#include "programs/file_system.h"
#include "tiles/tile_files.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <system_error>

namespace quarnel::pack {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string_view text)
{
    std::string low(text);
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low;
}

bool isNumber(std::string_view word)
{
    return !word.empty() && word.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

// The words an option of a map statement takes after it: up to three
// numbers for -o, -s and -t, else a fixed count.
int optionWords(const std::string& option, bool& upToThreeNumbers)
{
    upToThreeNumbers = option == "-o" || option == "-s" || option == "-t";
    if (upToThreeNumbers)
        return 3;
    if (option == "-mm")
        return 2;
    static const char* const kOneWord[] = {"-blendu", "-blendv",  "-bm",     "-boost", "-cc",
                                           "-clamp",  "-imfchan", "-texres", "-type"};
    for (const char* known : kOneWord)
        if (option == known)
            return 1;
    return 0;
}

std::string fileText(const fs::path& path)
{
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file(tiles::openRegularFile(paths::pathText(path)));
    std::string text;
    char piece[1 << 14];
    for (std::size_t got; file && (got = std::fread(piece, 1, sizeof piece, file.get())) > 0;)
        text.append(piece, got);
    return text;
}

fs::path absoluteFolder(const fs::path& folder)
{
    std::error_code error;
    fs::path full = fs::absolute(folder.empty() ? fs::path(".") : folder, error).lexically_normal();
    if (!full.has_filename() && full.has_parent_path() && full != full.root_path())
        full = full.parent_path(); // "a/b/" as "a/b"
    return full;
}

} // namespace

void MaterialLibrary::read(const fs::path& meshFolder, const std::vector<std::string>& names,
                           std::vector<std::string>& warnings)
{
    for (const std::string& name : names) {
        const fs::path path = meshFolder / paths::asPath(forwardSlashes(name));
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
            warnings.push_back("the material file " + paths::pathText(path, true) +
                               " is missing: its materials are left as they are");
            continue;
        }
        readFile(path);
    }
}

void MaterialLibrary::readFile(const fs::path& path)
{
    files_.push_back(path);
    std::istringstream in(fileText(path));
    SourceMaterial* current = nullptr;
    std::string text, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == '\\') { // goes on in the next line
            text += line;
            text += '\n';
            continue;
        }
        text += line;
        const std::string_view statement = trimmed(text);
        Words words(statement);
        const std::string_view keyword = words.next();
        if (keyword == "newmtl") {
            const std::string name(trimmed(statement.substr(keyword.size())));
            const auto [at, fresh] = byName_.emplace(name, materials_.size());
            if (fresh)
                materials_.push_back({name, {}, path.parent_path()});
            // A material named twice: the later statements replace the earlier.
            current = &materials_[at->second];
            if (!fresh) {
                current->statements.clear();
                current->folder = path.parent_path();
            }
        } else if (current && !statement.empty() && statement[0] != '#') {
            current->statements.emplace_back(statement);
        }
        text.clear();
    }
}

const SourceMaterial* MaterialLibrary::find(const std::string& name) const
{
    const auto at = byName_.find(name);
    return at == byName_.end() ? nullptr : &materials_[at->second];
}

bool isMapKeyword(std::string_view keyword)
{
    const std::string low = lowered(keyword);
    return low.rfind("map_", 0) == 0 || low == "bump" || low == "disp" || low == "decal" ||
           low == "refl" || low == "norm";
}

bool splitMapStatement(std::string_view statement, std::string_view& before, std::string_view& file)
{
    Words words(statement);
    words.next(); // the keyword
    for (;;) {
        const std::string_view word = words.next();
        if (word.empty())
            return false;
        bool upToThree = false;
        const int count = word[0] == '-' ? optionWords(lowered(word), upToThree) : -1;
        if (count < 0) { // the file name: the rest of the statement
            file =
                trimmed(statement.substr(static_cast<std::size_t>(word.data() - statement.data())));
            before = statement.substr(0, static_cast<std::size_t>(file.data() - statement.data()));
            return true;
        }
        for (int i = 0; i < count; ++i) {
            Words ahead = words;
            const std::string_view argument = ahead.next();
            if (upToThree && i > 0 && !isNumber(argument)) // one or two numbers only
                break;
            words = ahead;
        }
    }
}

std::string forwardSlashes(std::string_view file)
{
    std::string path(file);
    for (std::size_t at = paths::findCharacter(path, "\\"); at != std::string::npos;
         at = paths::findCharacter(path, "\\"))
        path[at] = '/';
    return path;
}

std::string relocated(const std::string& file, const fs::path& folder, const fs::path& outFolder)
{
    const fs::path path = paths::asPath(file);
    if (path.has_root_path())
        return file;
    const fs::path full = (absoluteFolder(folder) / path).lexically_normal();
    const fs::path relative = full.lexically_relative(absoluteFolder(outFolder));
    return paths::pathText(relative.empty() ? full : relative, true);
}

} // namespace quarnel::pack
