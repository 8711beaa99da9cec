// The result of one message size in a sweep: its runs, the summary and the levels of their figures.
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "model/figures.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct RunRecord {
    int index = 0;  // 1-based run number within the size
    JobResult result;
    std::string started_utc;  // when the run started, ISO 8601 with milliseconds ("2026-12-22T07:12:05.123Z")
    double started_s = 0.0;   // when the run started, in seconds since the start of the sweep
    std::int64_t loop = 0;    // the loop it ran with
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
    std::vector<double> latencies_us;  // the figures of the runs that succeeded
    std::vector<RunRecord> runs;       // every run, failed ones included
    Summary summary;
    Levels levels;
    int failures = 0;

    bool complete() const { return static_cast<int>(runs.size()) >= repeats; }
};

// A run of a saved sweep, as plot and compare read it back: the runs that gave a figure.
struct SavedRun {
    int index = 0;  // the run's number within its size, from 1
    double latency_us = 0.0;
    double wall_s = 0.0;            // how long the job took, 0 when not recorded
    std::optional<double> start_s;  // seconds since the sweep started, when recorded
};

// Bytes per microsecond is MB/s (10^6 bytes per second); 0 for a zero latency.
double bandwidth_mb_s(std::int64_t size, double latency_us);

}  // namespace sweep
