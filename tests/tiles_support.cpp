/*
 * Gives the tile tests their file access, their expected texts and one captured call of the
 * module. processUvTiles wraps the call between two flushes and hands back the answer with the
 * console text. consoleWriting and inTextMode build what a test compares that with: the former
 * from names alone, the latter by writing a scratch file through the C runtime and reading its raw
 * bytes back.
 */
#include "tiles_support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace quarnel::testing {

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // A failure here ends this function, not the test that called it.
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::string readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool exists(const std::string& path)
{
    return boost::filesystem::exists(path);
}

std::vector<std::string> entryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string inTextMode(const std::string& text)
{
    ScratchFolder scratch("text-mode");
    std::string path = scratch.path() + "text";
    // Without "b" the runtime translates line ends, which the binary readBytes then shows.
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return readBytes(path);
}

SplitRun processUvTiles(const LoadedModule& module, const std::string& folder, double value)
{
    // Flushed so that earlier output stays out of the capture.
    std::cout.flush();
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    float answer = module.call("processUvTiles", folder, value);
    std::cout.flush();
    std::fflush(stdout);
    std::string console = ::testing::internal::GetCapturedStdout();
    for (std::size_t at; (at = console.find("\r\n")) != std::string::npos;)
        console.erase(at, 1);
    return {answer, console};
}

std::string consoleWriting(const std::string& folder, const std::vector<std::string>& tileNames)
{
    std::string lines = "Opening file:" + folder + "output.obj\n";
    for (const std::string& name : tileNames)
        lines += "writing: " + folder + name + "\n";
    return lines;
}

} // namespace quarnel::testing
