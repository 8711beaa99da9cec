// The result of one message size in `ab` (two variants, base and new, measured in pairs), and how it is written to
// CSV (a row per run) and JSON (the size's figures, levels, comparison and every run), and read back to be drawn.
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "stats/levels.hpp"
#include "stats/paired.hpp"
#include "stats/statistics.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// The two sides, in this order everywhere: index 0 is the base, 1 the new variant.
inline constexpr int base_side = 0;
inline constexpr int new_side = 1;
inline constexpr std::array<const char *, 2> side_names = {"base", "new"};

struct AbRun {
    int side = base_side;
    int pass = 0;      // from 1; the pair is (pass, size)
    int position = 1;  // 1: the first run of its pair, 2: the second
    std::int64_t loop = 0;
    std::string started_utc;  // when it started, ISO 8601 with milliseconds
    double started_s = 0.0;   // seconds since `ab` started
    JobResult result;
};

struct AbSizeRecord {
    std::int64_t size = 0;
    std::int64_t loop = 0;
    std::int64_t skip = 0;
    double threshold = 0.05;
    std::vector<AbRun> runs;           // every run kept, in the order measured
    std::vector<Pair> pairs;           // the passes whose two runs both succeeded
    std::array<Summary, 2> summaries;  // of each side's figures
    std::array<Levels, 2> levels;      // of each side's figures, in the order measured
    PairedComparison comparison;       // at the size's last look (stats/sequential.hpp), or of its pairs so far
    int failures = 0;
    bool complete = false;  // its verdict is final: decided at a look, or the last look taken
};

// Fills the summaries (at `confidence`), the levels and the comparison (at `look_confidence`) from the runs and
// pairs.
void summarize(AbSizeRecord &record, double look_confidence = 0.95, double confidence = 0.95);

// CSV columns, in order: size_bytes, pass, side, position, loop, skip, started_utc, started_s, latency_us, failure,
// threshold. A failed run has an empty latency_us and says why in failure.
const std::vector<std::string> &ab_csv_header();
std::vector<std::vector<std::string>> to_csv_rows(const AbSizeRecord &record);

// One size as an element of the JSON "sizes" array.
nlohmann::json to_json(const AbSizeRecord &record);

// What a picture needs of a saved `ab`: each size's ratio with its interval, and the threshold.
struct SavedRatio {
    std::int64_t size = 0;
    PairedComparison comparison;
};

struct SavedAb {
    double threshold = 0.05;
    std::vector<SavedRatio> sizes;
    // What each side ran, as its JSON records it: the benchmark, its variables and cores ("build/latency with
    // UCX_TLS=tcp, cores 2,3"); empty when not recorded (a CSV without its JSON beside it).
    std::string base_side;
    std::string new_side;
};

// True when the file is one `ab` wrote: a JSON document of the `ab` verb, or a CSV with ab's header.
bool is_ab_file(const std::string &path);

// Reads an `ab` JSON or CSV (the comparison made again from the CSV's runs, by pass). Throws InputError.
SavedAb read_ab_file(const std::string &path);

// An interrupted `ab`'s JSON, to resume: the document (its context and options) and per size of its options, the
// runs of its whole pairs in pass order (a pass with one side only is dropped, to be measured again), its loop and
// skip. Throws InputError naming the file and what it cannot take.
struct ResumedAb {
    nlohmann::json document;
    std::vector<AbSizeRecord> records;  // one per size of the options, in their order
};

ResumedAb read_resumable_ab(const std::string &path);

}  // namespace sweep
