// How far a program's passes over the mesh are, drawn for a person on a
// terminal or written as JSON lines for a program that reads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace quarnel::programs {

// Where a program is in its passes over the mesh.
struct PassProgress {
    int pass = 0;                // counted from 0
    std::uint64_t bytesRead = 0; // of this pass
    std::uint64_t meshBytes = 0;
    std::size_t tilesDone = 0;
    std::size_t tileCount = 0; // 0 while unknown (during the first pass)
    int passes = 0;            // the passes expected; 0 while unknown
};

// How far a program is: the pass (k of n, counted from 1), the speed and the
// time left, from its progress and when its pass began.
struct ProgressFigures {
    int pass = 1;
    int passes = 0; // 0 until the first pass has found the tiles
    double megabytesRead = 0;
    double meshMegabytes = 0;
    double megabytesPerSecond = 0;
    double secondsLeft = -1; // -1 while unknown
    std::size_t tilesDone = 0;
    std::size_t tiles = 0;
};

// The progress, redrawn in place on a terminal (never wider than `columns`)
// or written as one JSON object a line for a program that reads it; at most
// a few times a second either way.
class ProgressLine {
  public:
    enum class Form { terminal, jsonLines };
    // `columns` of 0: the terminal's on standard error. `batchSize`: the
    // tiles a pass writes after the first, which finds them.
    explicit ProgressLine(std::ostream& out, Form form = Form::terminal, int columns = 0,
                          std::size_t batchSize = SIZE_MAX);
    void show(const PassProgress& progress);
    // Names the mesh in every JSON record, for a reader of many runs' records.
    void nameMesh(const std::string& mesh);
    void finish(); // the last state, and the end of the line, if one was drawn

  private:
    void draw(std::chrono::steady_clock::time_point now);
    ProgressFigures figures(std::chrono::steady_clock::time_point now) const;

    std::ostream& out_;
    Form form_;
    std::size_t columns_;
    std::size_t batchSize_;
    std::chrono::steady_clock::time_point last_{};
    std::chrono::steady_clock::time_point passStart_{};
    PassProgress latest_;
    std::string mesh_; // as JSON, or empty
    int startedPass_ = -1;
    int drawnPass_ = -1;
    bool drawn_ = false;
    bool pending_ = false; // latest_ is not drawn yet
};

// The figures as the terminal shows them, cut to `columns` - 1 characters.
std::string progressText(const ProgressFigures& figures, std::size_t columns);

} // namespace quarnel::programs
