// How the runs of a matrix's pairs (model/matrix_record.hpp) are written to (and read back from) CSV and JSON in
// long form: one row per run, naming the pair and the size beside the figure.
#pragma once

#include "model/matrix_record.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// CSV columns, in order: a, b, size_bytes, loop, run, latency_us, skip (run counts from 1 within the pair). The
// settings a run was measured with (size, loop, skip) are in its row, so that a resumed matrix can hold to them.
const std::vector<std::string> &matrix_csv_header();
std::vector<std::string> to_csv_row(const PairRecord &record, std::size_t run_index);

// Reads a matrix CSV back, one record per pair and size, in the order the pairs first appear, each pair's runs in
// the order of their numbers. Throws InputError (csv.hpp) naming the file and line of what it cannot read or what
// no matrix writes: a figure that is not a positive number, a size out of range, a loop below 1, a run number twice
// for one pair, a pair also listed the other way round, runs not numbered from 1 on.
std::vector<PairRecord> read_matrix_csv(const std::string &path);

// A matrix's JSON read back to be resumed, as it is parsed (never held whole): the document without its "runs" and
// "pairs" (its context records the settings the matrix measures with, in "options", "launcher" and "files") and its
// runs, those of the journal beside it (FILE.runs) included,
// one record per pair as read_matrix_csv gives them. A run in both the document and the journal counts once; a
// journal's last line cut short by a kill is left out. Throws InputError naming the file (and, for a run, its place
// in "runs", from 1, or the journal's line) of what it cannot read or what no matrix writes.
struct ResumedMatrix {
    nlohmann::json document;
    std::vector<PairRecord> pairs;
};
ResumedMatrix read_matrix_json(const std::string &path);

// The document of a matrix's JSON alone (its settings and context; no "runs", no judged "pairs"), for the readers
// that need nothing else: the file checked as read_matrix_json checks it, its runs counted but not read (a 2000-node
// matrix's JSON is over a GB of runs).
nlohmann::json read_matrix_json_document(const std::string &path);

// Whether `path` holds a JSON document (its first character other than white space is '{') rather than a CSV.
bool is_json_file(const std::string &path);

// Whether `path` is a file a matrix wrote: its JSON (tool "latency-sweep matrix") or its CSV (the header begins
// a,b,size_bytes). False for what cannot be read.
bool is_matrix_file(const std::string &path);

// The earlier runs of a matrix to be resumed, from its CSV or its JSON (read_matrix_csv, read_matrix_json).
std::vector<PairRecord> read_matrix_runs(const std::string &path);

// What a matrix measures each run with, which the runs of a file it resumes must have been measured with too.
struct MatrixMeasure {
    std::int64_t size = 8;
    std::int64_t skip = 10;
    std::optional<std::int64_t> loop;  // nullopt: --loop auto, and the file's loop is kept
    int repeats = 1;                   // no pair may have more runs
};

// The runs of the matrix file `path` (read_matrix_runs) given to the records of `pairs` they belong to (a pair
// listed the other way round is the same pair; the runs of other nodes are left out), each checked against
// `measure`. A run measured otherwise throws InputError naming the file and line, in one form: "measured with
// --loop 1000, but this matrix has --loop 2000: resume it with the same settings, or start a new file" (a size, a
// skip, a loop), or "measured with --loop 2000, but line 2 has --loop 1000: one matrix measures every pair alike";
// so does a pair with more runs than measure.repeats. Returns the file's loop (0: the file has no run).
std::int64_t take_resumed_runs(const std::string &path, const MatrixMeasure &measure, std::vector<PairRecord> &pairs);

// One run as an element of the JSON "runs" array: a, b, size, loop, skip, run, latency_us, and pass and round
// when known.
nlohmann::json run_json(const PairRecord &record, std::size_t run_index);

// One pair's summary as an element of the JSON "pairs" array: a, b, size, runs, median_us.
nlohmann::json pair_json(const PairRecord &record);

}  // namespace sweep
