/*
 * Turns progress reports into figures and draws them, as one terminal line rewritten in place or
 * as JSON records. show keeps the newest report and draws it, unless one of the same pass was
 * drawn less than a quarter second ago; then it only marks it pending. finish draws a report still
 * pending, so without that call the last state can be missing.
 */
#include "programs/progress_line.h"

#include "programs/json_text.h"
#include "programs/terminal.h"

#include <cmath>
#include <cstdio>

namespace quarnel::programs {

ProgressLine::ProgressLine(std::ostream& out, Form form, int columns, std::size_t batchSize)
    : out_(out), form_(form), batchSize_(batchSize)
{
    if (columns == 0)
        columns = terminalColumns();
    // A width of 1 would leave progressText nothing to show, so it falls back to 80 like an
    // unknown one.
    columns_ = columns > 1 ? static_cast<std::size_t>(columns) : 80;
}

void ProgressLine::nameMesh(const std::string& mesh)
{
    mesh_ = jsonString(mesh);
}

void ProgressLine::show(const PassProgress& progress)
{
    latest_ = progress;
    const auto now = std::chrono::steady_clock::now();
    // The speed counts from the first report of a pass, so this must be set before draw works out
    // the figures.
    if (progress.pass != startedPass_) {
        startedPass_ = progress.pass;
        passStart_ = now;
    }
    if (drawn_ && progress.pass == drawnPass_ && now - last_ < std::chrono::milliseconds(250)) {
        pending_ = true;
        return;
    }
    draw(now);
}

ProgressFigures ProgressLine::figures(std::chrono::steady_clock::time_point now) const
{
    constexpr double kMB = 1e6;
    const PassProgress& p = latest_;
    ProgressFigures f;
    f.pass = p.pass + 1;
    // Without a given count, one pass finds the tiles and the others write batchSize_ each: 100
    // tiles in batches of 40 take 2 + 99 / 40 = 4 passes.
    if (p.passes > 0)
        f.passes = p.passes;
    else if (p.tileCount > 0)
        f.passes = 2 + static_cast<int>((p.tileCount - 1) / batchSize_);
    f.megabytesRead = p.bytesRead / kMB;
    f.meshMegabytes = p.meshBytes / kMB;
    const double seconds = std::chrono::duration<double>(now - passStart_).count();
    if (seconds > 0.05 && p.bytesRead > 0)
        f.megabytesPerSecond = f.megabytesRead / seconds;
    // What is left of this pass plus the whole mesh for each later one: 30 of 100 MB read in pass
    // 2 of 3 at 50 MB/s leaves (70 + 100) / 50 = 3.4 s.
    if (f.megabytesPerSecond > 0 && f.passes >= f.pass)
        f.secondsLeft =
            (f.meshMegabytes - f.megabytesRead + f.meshMegabytes * (f.passes - f.pass)) /
            f.megabytesPerSecond;
    f.tilesDone = p.tilesDone;
    f.tiles = p.tileCount;
    return f;
}

std::string progressText(const ProgressFigures& f, std::size_t columns)
{
    char text[200];
    int at = f.passes ? std::snprintf(text, sizeof text, "pass %d/%d: ", f.pass, f.passes)
                      : std::snprintf(text, sizeof text, "pass %d, finding tiles: ", f.pass);
    at += std::snprintf(text + at, sizeof text - at, "%.1f/%.1f MB", f.megabytesRead,
                        f.meshMegabytes);
    if (f.megabytesPerSecond > 0)
        at += std::snprintf(text + at, sizeof text - at, ", %.0f MB/s", f.megabytesPerSecond);
    if (f.secondsLeft >= 0) {
        const long left = std::lround(f.secondsLeft);
        at += std::snprintf(text + at, sizeof text - at, ", %ld:%02ld left", left / 60, left % 60);
    }
    if (f.passes)
        std::snprintf(text + at, sizeof text - at, ", %zu/%zu tiles done", f.tilesDone, f.tiles);
    // The last column stays free: a line that wrapped could not be rewritten with "\r".
    return std::string(text).substr(0, columns > 1 ? columns - 1 : 0);
}

void ProgressLine::draw(std::chrono::steady_clock::time_point now)
{
    last_ = now;
    drawnPass_ = latest_.pass;
    drawn_ = true;
    pending_ = false;
    const ProgressFigures f = figures(now);
    if (form_ == Form::terminal) {
        // "\x1b[K" erases what a longer earlier text left behind.
        out_ << "\r" << progressText(f, columns_) << "\x1b[K" << std::flush;
        return;
    }
    out_ << "{";
    if (!mesh_.empty())
        out_ << "\"mesh\": " << mesh_ << ", ";
    out_ << "\"pass\": " << f.pass << ", \"passes\": " << f.passes
         << ", \"bytes_read\": " << latest_.bytesRead << ", \"mesh_bytes\": " << latest_.meshBytes
         << ", \"mb_per_s\": " << f.megabytesPerSecond << ", \"seconds_left\": ";
    if (f.secondsLeft >= 0)
        out_ << f.secondsLeft;
    else
        out_ << "null";
    out_ << ", \"tiles_done\": " << f.tilesDone << ", \"tiles\": " << f.tiles << "}\n"
         << std::flush;
}

void ProgressLine::finish()
{
    if (pending_) // the last state, held back by the pace
        draw(std::chrono::steady_clock::now());
    if (drawn_ && form_ == Form::terminal)
        out_ << "\n" << std::flush;
    drawn_ = false;
}

} // namespace quarnel::programs
