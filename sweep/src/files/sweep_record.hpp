// The result of one message size in a sweep, and how it is written to (and read back from) CSV and JSON.
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "files/csv.hpp"
#include "stats/statistics.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

struct RunRecord {
    int index = 0;  // 1-based run number within the size
    JobResult result;
};

struct SizeRecord {
    std::string label;
    std::int64_t size = 0;
    std::int64_t loop = 0;
    std::int64_t skip = 0;
    std::vector<double> latencies_us;  // the figures of the runs that succeeded
    std::vector<RunRecord> runs;       // every run, failed ones included
    Summary summary;
    int failures = 0;
};

// Bytes per microsecond is MB/s (10^6 bytes per second); 0 for a zero latency.
double bandwidth_mb_s(std::int64_t size, double latency_us);

// CSV columns, in order: label, size_bytes, runs, failures, loop, skip, min_us, median_us, max_us, ci_low_us,
// ci_high_us, ci_coverage, bandwidth_mb_s. A size without a successful run has empty figure fields.
const std::vector<std::string> &sweep_csv_header();
std::vector<std::string> to_csv_row(const SizeRecord &record);

// The summary of one size as read back from a CSV: enough to plot and compare.
struct SavedSize {
    std::string label;
    std::int64_t size = 0;
    Summary summary;
    std::size_t line = 0;  // where it was in the file
};

// Reads a sweep CSV; rows without figures are skipped. Throws InputError naming the file and line.
std::vector<SavedSize> read_sweep_csv(const std::string &path);

// One size as an element of the JSON "sizes" array: size, loop, skip, summary, and every run with its figure
// or its failure.
nlohmann::json to_json(const SizeRecord &record);

}  // namespace sweep
