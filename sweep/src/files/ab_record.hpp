// How one message size of `ab` (model/ab_record.hpp) is written to CSV (a row per run) and JSON (the size's
// figures, levels, comparison and every run), and read back to be drawn.
#pragma once

#include "model/ab_record.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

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
