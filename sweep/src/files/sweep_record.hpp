// How a sweep's sizes (model/sweep_record.hpp) are written to (and read back from) CSV and JSON.
#pragma once

#include "files/csv.hpp"
#include "model/sweep_record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// CSV columns, in order: label, size_bytes, runs, failures, loop, skip, min_us, median_us, max_us, ci_low_us,
// ci_high_us, ci_coverage, bandwidth_mb_s, repeats (the runs the size was to have: more than runs + failures in a
// partial size), levels (how many the runs fall into; empty when too few runs to tell), level_us and level_shares
// (each level's figure and share of the runs, lowest first, separated by ';'), mean_us and stddev_us (the mean and
// the sample standard deviation, beside the median for readers used to them). A size without a successful run has
// empty figure fields.
// A sweep that timed each round trip (run --tails) has seven columns more: round_trips, then the one-way latency at
// each percentile, p50_us, p90_us, p99_us, p99.9_us, p99.99_us, and the slowest, pmax_us (SizeRecord::tails; empty
// for a size without them).
const std::vector<std::string> &sweep_csv_header();
const std::vector<std::string> &sweep_csv_header(bool tails);
std::vector<std::string> to_csv_row(const SizeRecord &record);
std::vector<std::string> to_csv_row(const SizeRecord &record, bool tails);

// The summary of one size as read back from a CSV: enough to plot and compare.
struct SavedSize {
    std::string label;
    std::int64_t size = 0;
    Summary summary;
    std::optional<RoundTripTails> tails;  // when the file has them for it
    std::size_t line = 0;                 // where it was in the file
};

// Reads a sweep CSV; rows without figures are skipped. Throws InputError naming the file and line of a row that
// is not a sweep's: a figure that is not a positive number, a size out of range, a size twice.
std::vector<SavedSize> read_sweep_csv(const std::string &path);

// One element of a sweep JSON's "sizes" array read back: its place in the array, its size, label and loop when it
// records them, and every run, failed ones included, in the file's order (a run without a number is numbered by its
// place).
struct SweepJsonSize {
    std::size_t place = 0;
    std::int64_t size = 0;
    std::optional<std::string> label;
    std::optional<std::int64_t> loop;
    std::vector<RunRecord> runs;
    std::optional<RoundTripTails> tails;  // the size's "percentiles_us", when it has them
    bool starts_recorded = true;          // every run says when it started
};

// The one reader of a sweep JSON's sizes, for plot, compare and a resume. Throws InputError naming the file and
// the item ("sizes[2] (8 B) run 1: the run is in the file twice") of what no sweep writes: no "sizes" array, a size
// that is not a message size or is there twice, another verb's file, runs that are not an array, a run number twice, a
// figure that is not a number at or above 0; the JSON library's exceptions for a field of the wrong type.
std::vector<SweepJsonSize> read_sweep_json_sizes(const nlohmann::json &document, const std::string &path);

// A sweep's JSON read back to be resumed: the document (its context and options) and, per size of its options, the
// runs it has and the loop they ran with (0: no run yet).
struct ResumedSweep {
    nlohmann::json document;
    std::vector<std::int64_t> sizes;
    int repeats = 0;
    std::vector<std::vector<RunRecord>> runs;
    std::vector<std::int64_t> loops;
};

// Throws InputError naming the file (and the item) of what is not a sweep's: no options, a size not in them or
// twice, a run number twice or beyond the repeats, a figure that is not a positive number.
ResumedSweep read_resumable_sweep(const std::string &path);

// One size as an element of the JSON "sizes" array: size, loop, skip, repeats, summary, levels, and every run
// with its start and its figure or its failure.
nlohmann::json to_json(const SizeRecord &record);

}  // namespace sweep
