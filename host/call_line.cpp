/*
 * Turns one line of text into a call of up to four words, bare or quoted. parseCallLine gathers
 * all words before it checks their number, then has parseValue read the third. A nullopt with an
 * empty error means a blank or comment line; a filled error means a malformed one.
 */
#include "host/call_line.h"

#include <cstdlib>
#include <vector>

namespace quarnel::host {

bool parseValue(const std::string& word, double& value)
{
    // strtod would skip leading blanks, so a quoted " 1" has to be refused here.
    if (word.empty() || word.front() == ' ' || word.front() == '\t')
        return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    // The whole word must be used up: "1.5x" stops at the x and is refused.
    return end == word.c_str() + word.size();
}

std::optional<Call> parseCallLine(const std::string& line, std::string& error)
{
    error.clear();
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"' || c == '\'') {
            size_t close = line.find(c, i + 1);
            if (close == std::string::npos) {
                error = std::string("unterminated ") + c + " quote";
                return std::nullopt;
            }
            // An empty pair of quotes still adds a word, so a later argument keeps its place.
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // Quotes and # count only at the start of a word: a#b stays whole.
            size_t end = line.find_first_of(" \t\r\n", i);
            if (end == std::string::npos)
                end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    if (words.empty())
        return std::nullopt;
    if (words.size() > 4) {
        error = "too many words: a call is ENTRY [TEXT [VALUE [BUFFER]]]";
        return std::nullopt;
    }

    Call call;
    call.entryPoint = words[0];
    call.arguments = static_cast<int>(words.size()) - 1;
    if (words.size() > 1)
        call.text = words[1];
    if (words.size() > 2 && !parseValue(words[2], call.value)) {
        error = "malformed value '" + words[2] + "'";
        return std::nullopt;
    }
    if (words.size() > 3)
        call.buffer = words[3];
    return call;
}

} // namespace quarnel::host
