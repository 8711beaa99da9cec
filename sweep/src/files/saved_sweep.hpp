// A saved sweep as `plot` and `compare` read it back: the CSV's sizes, and, from the JSON written beside it (the
// same name ending in .json) or given alone, the context it was measured in and every run of every size.
#pragma once

#include "files/sweep_record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct SavedSweep {
    std::string path;                                     // the file named by the user
    std::string json_path;                                // the JSON its runs came from, "" when there is none
    std::vector<SavedSize> sizes;                         // by size, smallest first
    nlohmann::json context = nlohmann::json::object();    // the JSON's fields but its sizes; empty without one
    std::map<std::int64_t, std::vector<RunRecord>> runs;  // per size, the runs that gave a figure, in run order
    bool starts_recorded = true;                          // every run of the JSON says when it started
    // The levels the CSV says each size's runs fall into, when it has that column: -1 for too few runs to tell, 0
    // when every run is a stray.
    std::map<std::int64_t, int> csv_levels;

    bool has_runs() const { return !json_path.empty(); }
    // The figures of one size's runs, in run order (empty when unknown).
    std::vector<double> figures(std::int64_t size) const;
};

// The sweep's record of `size` (a binary search: a sweep of 40000 sizes is looked up 40000 times), or nullptr.
const SavedSize *find_size(const SavedSweep &sweep, std::int64_t size);

// Reads FILE.csv (and FILE.json beside it when there is one) or FILE.json alone. Throws InputError naming the
// file and line of what it cannot read.
SavedSweep read_saved_sweep(const std::string &path);

// Why `a` and `b` are one sweep, or "" when they are not: one of the files each is read from (its CSV, its JSON) is
// a file of the other, by identity (another name, a link), or a copy: JSONs of the same bytes (a JSON holds its
// sweep's start to the millisecond), or, with no JSON on either side, CSVs of the same bytes.
std::string same_sweep(const SavedSweep &a, const SavedSweep &b);

// What a picture's subtitle and a series' default name are made of, each "" when the file does not say.
struct SweepFacts {
    std::string library;  // the MPI library (its own version line, else the launcher's)
    std::string cores;    // the ranks' cores, "0,1"
    std::string runs;     // runs per size, "5"
    std::string date;     // the day it was measured, "2026-12-22"
    std::string label;    // --label as given to run ("" when the label was the default)
};

SweepFacts facts_of(const SavedSweep &sweep);

}  // namespace sweep
