// What a person sees: an aligned table on standard output, printed row by row as results come, and a progress
// line on standard error that is only drawn while standard error is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

struct Column {
    std::string title;
    std::size_t width = 0;  // at least the title's width is used
    bool right_aligned = true;
};

class StreamTable {
public:
    StreamTable(std::ostream &out, std::vector<Column> columns);
    void header();
    void row(const std::vector<std::string> &cells);

private:
    std::ostream &out_;
    std::vector<Column> columns_;
};

// Fixed-point text of a figure with the given number of decimals ("0.291").
std::string fixed(double value, int decimals);

class Progress {
public:
    // `total` units of work (runs); drawn on `err` only when `enabled` (normally isatty(2)).
    Progress(std::ostream &err, std::size_t total, bool enabled);
    ~Progress();

    // Redraws the line: `what` (e.g. "size 3/25 (4 B), run 2/5"), elapsed time and the time left, estimated from
    // the units done so far.
    void show(const std::string &what, std::size_t done);
    // Without a terminal (a batch job's log), where show draws nothing: one line for a step that ended, `what`
    // ("pass 2/5 done"), then the runs done and left, the time taken and the time left, estimated as show does:
    // "latency-sweep: pass 2/5 done: 48 of 120 runs, 72 left; elapsed 10 s, about 15 s left", then `then` as it is
    // ("; then up to ..."). On a terminal, nothing.
    void log(const std::string &what, std::size_t done, const std::string &then = "");
    // The same line for a step beyond the planned ones, where the units to come are a bound, not a count: `what`,
    // the units done, the time taken, then `then` ("up to 3 more passes, about 20 s"):
    // "latency-sweep: pass 12 (3 sizes) done: 492 runs; elapsed 1 min 40 s, up to 3 more passes, ...".
    void log_beyond_plan(const std::string &what, std::size_t done, const std::string &then);
    // The time `units` more units take at the pace of those done so far (this tool's, not a resumed file's); "?"
    // before the first.
    std::string time_for(std::size_t units, std::size_t done) const;
    // What the units are called in the lines of a log: "runs" unless set ("windows").
    void set_unit(std::string plural) { unit_ = std::move(plural); }
    // `done` units were done before this tool started (a resumed sweep): the time left is estimated from the others.
    void done_before(std::size_t done) { done_before_ = done; }
    // Removes the line (before other output, and at the end).
    void clear();
    // The units of work in all, when more are found to be needed (ab's further passes).
    void set_total(std::size_t total) { total_ = total; }
    bool enabled() const { return enabled_; }

private:
    std::string time_left(std::chrono::duration<double> elapsed, std::size_t done) const;

    std::ostream &err_;
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::size_t done_before_ = 0;
    std::string unit_ = "runs";
    std::chrono::steady_clock::time_point start_;
};

// True when the descriptor is a terminal.
bool is_terminal(int fd);

// "12 s", "3 min 05 s".
std::string format_duration(std::chrono::duration<double> d);

}  // namespace sweep
