/*
 * Walks the logical lines of an open material file and takes texture map statements apart. A
 * caller gets each line trimmed, can test its keyword with isMapKeyword, and can then have
 * splitMapStatement find where the options end and the file name begins. The pieces are views into
 * the statement, so they last only as long as its text.
 */
#include "obj/mtl_statements.h"

#include "obj/lines.h"

#include <cctype>
#include <string>

namespace quarnel::obj {

std::string lowered(std::string_view text)
{
    std::string low(text);
    // tolower is undefined for a negative char, hence the cast for bytes above 127.
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low;
}

namespace {

// The number of words an option of a map statement takes after it: up to
// three numbers for -o, -s and -t, else a fixed count.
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
    // An unknown option takes no words, so the word after it is judged afresh as an option or the
    // file name.
    return 0;
}

bool isNumber(std::string_view word)
{
    return !word.empty() && word.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

} // namespace

bool forEachStatement(std::FILE* file, const std::function<void(std::string_view)>& statement)
{
    LineReader reader(file);
    std::string_view line;
    // Blank and comment lines are handed over too; the view holds only until the next line is
    // read.
    while (reader.next(line))
        statement(trimmed(line));
    return !reader.failed();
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
        const std::size_t at = words.position();
        const std::string_view word = words.next();
        if (word.empty())
            return false;
        bool upToThree = false;
        const int count = word[0] == '-' ? optionWords(lowered(word), upToThree) : -1;
        if (count < 0) { // the file name: the rest of the statement
            file = trimmed(statement.substr(at));
            // `map_Kd -s 2 2 my wood.png` gives `map_Kd -s 2 2 ` and `my wood.png`, inner spaces
            // kept.
            before = statement.substr(0, static_cast<std::size_t>(file.data() - statement.data()));
            return true;
        }
        for (int i = 0; i < count; ++i) {
            const std::size_t back = words.position();
            const std::string_view argument = words.next();
            // The first argument is taken unchecked; a later non-number is put back, as it may be
            // the file name.
            if (upToThree && i > 0 && !isNumber(argument)) { // one or two numbers only
                words.moveTo(back);
                break;
            }
        }
    }
}

} // namespace quarnel::obj
