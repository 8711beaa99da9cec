/*
 * Formats aligned rows for a result stream and keeps a person informed of progress on another.
 * StreamTable writes and flushes a row at a time, with widths fixed at construction since earlier
 * rows can't be realigned. Progress has two exclusive modes: enabled, show redraws one line in
 * place; otherwise the log methods write whole lines. Its estimates scale the elapsed time by
 * units done since this object was made.
 */
#include "export/terminal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace sweep {

StreamTable::StreamTable(std::ostream &out, std::vector<Column> columns) : out_(out), columns_(std::move(columns))
{
    for (Column &column : columns_) {
        column.width = std::max(column.width, column.title.size());
    }
}

void StreamTable::header()
{
    std::vector<std::string> titles;
    for (const Column &column : columns_) {
        titles.push_back(column.title);
    }
    row(titles);
}

void StreamTable::row(const std::vector<std::string> &cells)
{
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // A short row is filled up with empty cells, and cells beyond the last column are dropped.
        const std::string cell = i < cells.size() ? cells[i] : std::string();
        if (i > 0) {
            line += "  ";
        }
        const bool last = i + 1 == columns_.size();
        if (columns_[i].right_aligned) {
            line += fmt::format("{:>{}}", cell, columns_[i].width);
        } else {
            // Left unpadded at the end of the line, to avoid trailing spaces.
            line += last ? cell : fmt::format("{:<{}}", cell, columns_[i].width);
        }
    }
    out_ << line << '\n' << std::flush;
}

std::string fixed(double value, int decimals)
{
    return fmt::format("{:.{}f}", value, decimals);
}

bool is_terminal(int fd)
{
    return ::isatty(fd) == 1;
}

std::string format_duration(std::chrono::duration<double> d)
{
    // Rounded before the unit is chosen, so 59.6 s becomes "1 min 00 s" and not "60 s"; a negative
    // duration counts as 0.
    const long long seconds = std::max(0LL, static_cast<long long>(std::llround(d.count())));
    if (seconds < 60) {
        return fmt::format("{} s", seconds);
    }
    if (seconds < 3600) {
        return fmt::format("{} min {:02} s", seconds / 60, seconds % 60);
    }
    return fmt::format("{} h {:02} min", seconds / 3600, (seconds % 3600) / 60);
}

Progress::Progress(std::ostream &err, std::size_t total, bool enabled)
    : err_(err), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now())
{}

Progress::~Progress()
{
    clear();
}

std::string Progress::time_left(std::chrono::duration<double> elapsed, std::size_t done) const
{
    // Guards the division by zero and the unsigned subtractions below. With 120 in total, 40 done
    // before, 60 done now and 10 s elapsed, the rest takes 10 * 60 / 20 = 30 s.
    if (done <= done_before_ || done > total_) {
        return "?";
    }
    return format_duration(elapsed * (static_cast<double>(total_ - done) / static_cast<double>(done - done_before_)));
}

void Progress::show(const std::string &what, std::size_t done)
{
    if (!enabled_) {
        return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // Returns to the line's start and erases it, so a shorter text leaves no remains of a longer
    // one.
    err_ << fmt::format("\r\033[K{}  elapsed {}, left {}", what, format_duration(elapsed), time_left(elapsed, done))
         << std::flush;
    drawn_ = true;
}

std::string Progress::time_for(std::size_t units, std::size_t done) const
{
    if (done <= done_before_) {
        return "?";
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return format_duration(elapsed * (static_cast<double>(units) / static_cast<double>(done - done_before_)));
}

void Progress::log(const std::string &what, std::size_t done, const std::string &then)
{
    if (enabled_) {
        return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // Capped with min, as `done` above the total would wrap the unsigned difference.
    err_ << fmt::format("latency-sweep: {}: {} of {} {}, {} left; elapsed {}, about {} left{}\n", what, done, total_,
                        unit_, total_ - std::min(done, total_), format_duration(elapsed), time_left(elapsed, done),
                        then)
         << std::flush;
}

void Progress::log_beyond_plan(const std::string &what, std::size_t done, const std::string &then)
{
    if (enabled_) {
        return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    err_ << fmt::format("latency-sweep: {}: {} {}; elapsed {}, {}\n", what, done, unit_, format_duration(elapsed), then)
         << std::flush;
}

void Progress::clear()
{
    // Without a drawn line nothing is sent, so calling this again, as the destructor does, has no
    // effect.
    if (enabled_ && drawn_) {
        err_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }
}

}  // namespace sweep
