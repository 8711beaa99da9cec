// The runs of one pair in a matrix, and how they are written to (and read back from) CSV and JSON in long form:
// one row per run, naming the pair and the size beside the figure.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

struct PairRun {
    std::int64_t loop = 0;
    double latency_us = 0.0;
    bool ended_after_result = false;  // the job did not end after its result line and was ended (figure kept)
    std::int64_t skip = 10;           // the untimed round trips before the timed ones
    std::size_t line = 0;             // where it was read from, for messages (0: measured now)
    // Where it was in the schedule of the matrix that measured it, both from 1 (0: not known, read from a CSV):
    // the pass, and the round within the pass (the runs of one round were measured at the same time).
    int pass = 0;
    int round = 0;
};

struct PairRecord {
    std::string a;  // where rank 0 ran: a core number or a host name
    std::string b;  // where rank 1 ran
    std::int64_t size = 0;
    std::vector<PairRun> runs;

    double median_us() const;
};

// What a matrix hands its reporters: one run of a pair (read from the resumed file, or measured now), a pair that
// could not be placed, or a run that failed.
struct MatrixRecord {
    std::size_t pair_index = 0;  // the pair's place in the matrix
    PairRecord pair;             // its runs so far; a run record's run is the last
    bool earlier = false;        // read from the resumed file, not measured now
    std::string unplaced;        // why the pair could not be placed; empty for a run
    std::string failed;          // why a run of the pair failed (it gets no run after); empty for a run
    // Where the pair's unplaced or failed run was in the schedule (runner/schedule.hpp), both from 1; 0: unknown.
    int pass = 0;
    int round = 0;

    bool is_run() const { return unplaced.empty() && failed.empty(); }
};

// The record of the pair {a, b} in either order, or nullptr.
const PairRecord *find_pair(const std::vector<PairRecord> &pairs, const std::string &a, const std::string &b);

// Every unordered pair of `count` nodes by their index, each once, the earlier node first: 3 gives (0, 1), (0, 2),
// (1, 2). A matrix's pairs are in this order.
std::vector<std::pair<std::size_t, std::size_t>> unordered_index_pairs(std::size_t count);

// The same pairs of the nodes themselves: {a, b, c} gives (a, b), (a, c), (b, c).
std::vector<std::pair<std::string, std::string>> unordered_pairs(const std::vector<std::string> &nodes);

// CSV columns, in order: a, b, size_bytes, loop, run, latency_us, skip (run counts from 1 within the pair). The
// settings a run was measured with (size, loop, skip) are in its row, so that a resumed matrix can hold to them.
const std::vector<std::string> &matrix_csv_header();
std::vector<std::string> to_csv_row(const PairRecord &record, std::size_t run_index);

// Reads a matrix CSV back, one record per pair and size, in the order the pairs first appear, each pair's runs in
// the order of their numbers. Throws InputError (csv.hpp) naming the file and line of what it cannot read or what
// no matrix writes: a figure that is not a positive number, a size out of range, a loop below 1, a run number twice
// for one pair, a pair also listed the other way round, runs not numbered from 1 on.
std::vector<PairRecord> read_matrix_csv(const std::string &path);

// A matrix's JSON read back to be resumed: the document (its context records the settings the matrix measures
// with, in "options", "launcher" and "files") and its runs, those of the journal beside it (FILE.runs) included,
// one record per pair as read_matrix_csv gives them. A run in both the document and the journal counts once; a
// journal's last line cut short by a kill is left out. Throws InputError naming the file (and, for a run, its place
// in "runs", from 1, or the journal's line) of what it cannot read or what no matrix writes.
struct ResumedMatrix {
    nlohmann::json document;
    std::vector<PairRecord> pairs;
};
ResumedMatrix read_matrix_json(const std::string &path);

// Whether `path` holds a JSON document (its first character other than white space is '{') rather than a CSV.
bool is_json_file(const std::string &path);

// Whether `path` is a file a matrix wrote: its JSON (tool "latency-sweep matrix") or its CSV (the header begins
// a,b,size_bytes). False for what cannot be read.
bool is_matrix_file(const std::string &path);

// The earlier runs of a matrix to be resumed, from its CSV or its JSON (read_matrix_csv, read_matrix_json).
std::vector<PairRecord> read_matrix_runs(const std::string &path);

// One run as an element of the JSON "runs" array: a, b, size, loop, skip, run, latency_us, and pass and round
// when known.
nlohmann::json run_json(const PairRecord &record, std::size_t run_index);

// One pair's summary as an element of the JSON "pairs" array: a, b, size, runs, median_us.
nlohmann::json pair_json(const PairRecord &record);

}  // namespace sweep
