// A sweep's options and settings, and its JSON's context both ways: the options as given (by the command line, or
// by a resumed sweep's file), the settings they make, the context a sweep's JSON starts with, and its settings read
// back from it to be resumed.
#pragma once

#include "files/sweep_record.hpp"
#include "launch/launcher_family.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct SweepSettings {
    std::vector<std::int64_t> sizes;
    int repeats = 5;
    std::optional<std::int64_t> loop;      // nullopt: chosen per size (--loop auto)
    std::optional<std::int64_t> skip;      // nullopt: by volume and time (runner/calibration.hpp); a count: --skip
    std::chrono::milliseconds window{10};  // the timed window --loop auto aims at
    LaunchWords launch;
    std::string launcher_version;  // for the JSON
    std::string latency;           // the benchmark binary
    std::string label;
    std::string csv_path;                     // empty: no CSV
    std::string json_path;                    // empty: no JSON
    std::vector<std::string> launcher_given;  // the words after -- (empty: built in), for the resume hint
    std::string markdown_path;                // empty: no Markdown
    bool keep_going = false;
    bool sequential = false;       // each size's runs back to back instead of one per pass
    std::uint32_t order_seed = 0;  // shuffles the middle passes (kept in the JSON)
    // Per run (--timeout): nullopt, the default limit (runner/run_limit.hpp); zero: none.
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<int> rank_cores;  // the CPUs the ranks are bound to, when this tool binds them
    // What the launcher's check (runner/program_checks.hpp) builds `launch`, `rank_cores`, `launcher_version`, the
    // default label and the engine from, as the verb starts: the ranks' CPUs asked for (--cores, or those a resumed
    // sweep records; empty: the first two usable), and the engine asked for (job, runs; empty: the default).
    std::vector<int> cores;
    std::string engine;
    // The one-job engine (runner/sweep_job_engine.hpp): every run in one job of `sizes_program` under the same
    // words, not one launch of the benchmark a run.
    bool one_job = false;
    std::string sizes_program;  // latency-sizes
    // Each round trip of a window timed as well (latency-sizes --tails): the tails of single round trips per size.
    bool tails = false;

    // A resumed sweep: the runs its JSON already has, per size (in the order of `sizes`), and when it started.
    // The runs still missing are measured in the order the whole sweep would have had.
    std::vector<std::vector<RunRecord>> earlier_runs;
    std::vector<std::int64_t> earlier_loops;  // per size, 0 when the size has no run yet
    double started_unix_s = 0.0;              // the sweep's start in seconds since 1970; 0: it starts now
    // Its JSON's context (the document without its sizes and status), which a resume with nothing left to measure
    // keeps: when, where and under what load the sweep was measured. Null for a new sweep.
    nlohmann::json earlier_context;
    // The words its runs were launched with, which the words built now must be (the one launch of a sweep).
    LaunchWords earlier_launch;
};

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
// (in "options" and beside it), the launcher's words and the MPI library; with --tails, `round_trip_clock`, the
// clock each round trip is read on.
nlohmann::json sweep_context(const SweepSettings &settings, std::chrono::system_clock::time_point started,
                             const nlohmann::json &round_trip_clock);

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

// The settings of a new sweep from its options (`launcher`: the words after "--"), or with --resume those its JSON
// records, the runs it has, the files beside it. Throws std::invalid_argument (InputError for a JSON that is not a
// sweep's, or whose settings fail the command line's checks) with a message for the user. The launcher itself is
// checked as the sweep starts.
SweepSettings sweep_settings(const RunOptions &options, const std::vector<std::string> &launcher);

// --cores of `run` and `steps`: two different CPUs this process may use, for the built-in launcher's ranks only
// (`launcher`, the words after --, empty); none is fine. std::invalid_argument otherwise.
void check_rank_cores(const std::vector<int> &cores, const std::vector<std::string> &launcher);

}  // namespace sweep
