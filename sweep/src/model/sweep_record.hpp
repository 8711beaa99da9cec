// The result of one message size in a sweep: its runs, the summary and the levels of their figures.
#pragma once

#include "model/figures.hpp"
#include "model/run.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// A run of a size: its number among the size's runs.
struct RunRecord : Run {
    int index = 0;  // 1-based run number within the size
};

// A size of the sweep with the runs it has so far: the runner hands it to the reporters after every run, so a
// size can be partial (fewer runs than `repeats`) when the sweep was interrupted.
struct SizeRecord {
    std::size_t index = 0;  // its place among the sweep's sizes
    int repeats = 0;        // the runs it is to have
    std::string label;
    std::int64_t size = 0;
    std::int64_t loop = 0;
    std::int64_t skip = 0;
    std::vector<RunRecord> runs;  // every run, failed ones included: the one store of its figures
    Summary summary;              // of latencies_us(), filled in by stats/record_figures
    Levels levels;

    bool complete() const { return static_cast<int>(runs.size()) >= repeats; }
    // The figures of the runs that succeeded, in run order.
    std::vector<double> latencies_us() const;
    // How many runs failed.
    int failures() const;
    // The tails of its runs' single round trips, when they were timed: the round trips of them all, and each
    // percentile the median of the runs' (as the size's figure is the median of theirs); nullopt when none was.
    std::optional<RoundTripTails> tails() const;
};

// Bytes per microsecond is MB/s (10^6 bytes per second); 0 for a zero latency.
double bandwidth_mb_s(std::int64_t size, double latency_us);

}  // namespace sweep
