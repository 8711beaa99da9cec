// The runs of one pair in a matrix, and how they are written to (and read back from) CSV and JSON in long form:
// one row per run, naming the pair and the size beside the figure.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

struct PairRecord {
    std::string a;  // where rank 0 ran: a core number or a host name
    std::string b;  // where rank 1 ran
    std::int64_t size = 0;
    std::int64_t loop = 0;
    std::vector<double> latencies_us;  // one per run

    double median_us() const;
};

// CSV columns, in order: a, b, size_bytes, loop, run, latency_us (run counts from 1).
const std::vector<std::string> &matrix_csv_header();
std::vector<std::vector<std::string>> to_csv_rows(const PairRecord &record);

// Reads a matrix CSV back, one record per pair and size, in the order the pairs first appear.
// Throws InputError (csv.hpp) naming the file and line of what it cannot read.
std::vector<PairRecord> read_matrix_csv(const std::string &path);

// One pair as an element of the JSON "pairs" array: a, b, size, loop, median and every run's figure.
nlohmann::json to_json(const PairRecord &record);

}  // namespace sweep
