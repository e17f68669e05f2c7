// What the tile split's tests share: files in and out, the module's console
// lines, and the bytes the C runtime writes for a text in text mode.
#pragma once

#include "loaded_module.h"

#include <string>
#include <vector>

namespace quarnel::testing {

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);
bool exists(const std::string& path);

// The names of the entries of `folder`, sorted.
std::vector<std::string> entryNames(const std::string& folder);

// The bytes a text ends up as when the C runtime writes it in text mode
// (CRLF line ends on Windows, unchanged elsewhere): what a tile file holds.
std::string inTextMode(const std::string& text);

// One call of processUvTiles: its answer and its console lines (with the
// line ends a Windows console adds turned back into "\n").
struct SplitRun {
    float answer;
    std::string console;
};
SplitRun processUvTiles(const LoadedModule& module, const std::string& folder, double value);

// The console lines of a run that writes `tilePaths` in this order.
std::string consoleWriting(const std::string& folder, const std::vector<std::string>& tileNames);

} // namespace quarnel::testing
