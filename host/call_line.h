// One call of an entry point as the host stand-in reads it: from a script
// line or a command-line argument, "ENTRY [TEXT [VALUE [BUFFER]]]".
#pragma once

#include <optional>
#include <string>

namespace quarnel::host {

struct Call {
    std::string entryPoint;
    std::string text;
    double value = 0.0;
    std::string buffer;
    int arguments = 0; // the words after ENTRY
};

// Parses one line. Words are separated by blanks; a word in double or single
// quotes may hold blanks (no escapes inside, so Windows paths stay as typed);
// "#" outside quotes starts a comment. Answers nothing for an empty or comment
// line, and fills `error` (leaving the result empty) for a malformed one.
std::optional<Call> parseCallLine(const std::string& line, std::string& error);

// Reads a whole word as a double ("nan", "inf", "-0.9", "1e300" included).
bool parseValue(const std::string& word, double& value);

} // namespace quarnel::host
