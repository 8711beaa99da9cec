// A sweep's settings and its JSON's context, both ways: the options as given (by the command line, or by a
// resumed sweep's file), the context a sweep's JSON starts with, and its settings read back from it to be resumed.
#pragma once

#include "verbs/run.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// The options of a sweep as the command line gives them, before its checks (cli/run).
struct RunOptions {
    std::string sizes = "0-4M";
    long long repeats = 5;          // long long: a resumed sweep's file may hold any whole number, checked as given
    std::string loop = "auto";      // a count or "auto"
    std::optional<long long> skip;  // empty: by volume and time (runner/calibration.hpp)
    std::string window_ms = "10";   // what --loop auto aims at
    std::string latency;            // empty: beside this tool
    std::string label;
    std::string csv;
    std::string json;
    std::string markdown;
    std::string resume;  // the JSON of an interrupted sweep, continued with its own options
    bool keep_going = false;
    bool sequential = false;
    std::string timeout;     // seconds; empty: not given
    std::vector<int> cores;  // the two CPUs of the ranks; empty: the first two usable
    std::string engine;      // job or runs; empty: the default (run_verb)
    bool tails = false;      // each round trip timed (latency-sizes --tails)
};

// The context of a sweep's JSON: the keys every verb writes (files/context), the settings the sweep measures with
// (in "options" and beside it), the launcher's words and the MPI library.
nlohmann::json sweep_context(const SweepSettings &settings, std::chrono::system_clock::time_point started);

// What a resumed sweep's JSON records, read as the command line gives it, so that the same checks take or refuse
// it (checked_settings): a whole number as its digits, a string as itself, anything else as its JSON text ("2.7",
// "true"), which the option's parser refuses as it would on the command line.
struct RecordedSweep {
    RunOptions options;
    std::vector<std::int64_t> sizes;  // as recorded, in their order
    std::uint32_t order_seed = 0;
    double started_unix_s = 0.0;
    std::string json_path;                             // the JSON's path when it was written ("" when not recorded)
    std::vector<std::string> launcher;                 // the words the sweep ran under
    std::vector<std::vector<std::string>> rank_words;  // the built-in launcher's words of each rank; empty for words
                                                       // of one's own
};

// Reads them back from a sweep's JSON. Throws InputError naming the file and the key of what is missing or is not
// what a sweep writes.
RecordedSweep recorded_sweep(const nlohmann::json &document, const std::string &path);

}  // namespace sweep
