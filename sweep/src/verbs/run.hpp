// The `run` verb's body: every size, --repeats runs each in the order of runner/schedule.hpp, the loop count
// chosen per size (runner/calibration.hpp), each size handed to the reporters (export/) as soon as it completes.
#pragma once

#include "files/sweep_record.hpp"
#include "launch/launcher_family.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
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
};

// Runs the sweep; returns the exit status (0 done, 1 a run failed, 130 interrupted).
int run_sweep(const SweepSettings &settings, std::ostream &out, std::ostream &err);

}  // namespace sweep
