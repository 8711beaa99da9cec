// One output of a child as the runner keeps it while the child runs (process.cpp's part; nothing else includes
// it): all of it, or its first and last few bytes with a count of what lay between.
#pragma once

#include <cstddef>
#include <string>

namespace sweep {

// All of an output, or with an edge, its first and last `edge` bytes and the count of what lay between, so that a
// child writing gigabytes costs a few kB here.
class KeptOutput {
public:
    explicit KeptOutput(std::size_t edge) : edge_(edge) {}

    void append(const char *data, std::size_t size);
    std::size_t total() const { return total_; }
    // The text kept: whole when nothing was left out, else the head, a line that says how much was left out, and
    // the tail.
    const std::string &text();

private:
    std::size_t edge_;
    std::size_t total_ = 0;
    std::string head_, tail_, text_;
};

// Reads what is there on the non-blocking `fd`, at most 1 MiB at a time (a child that writes without a pause
// still lets the caller look at the clock and the bounds); returns false at end of file.
bool drain(int fd, KeptOutput &into);

}  // namespace sweep
