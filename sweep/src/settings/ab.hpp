// An `ab`'s options as the command line gives them, the settings they make (checked as they are read), and the
// settings an interrupted ab's JSON records, read back and checked for --resume. Each side's launch words are built
// as the verb starts, when the launcher is asked its --version (runner/program_checks.hpp).
#pragma once

#include "files/ab_record.hpp"
#include "launch/launcher_family.hpp"
#include "stats/error_spending.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct AbOptions {
    std::string sizes = "0-4M";
    int repeats = 9;
    int max_repeats = 60;            // see AbSettings
    std::string time_budget = "50";  // seconds; 0: none
    std::string loop = "auto";
    std::optional<long long> skip;  // empty: by volume and time (runner/calibration.hpp)
    // Half of run's: a pair is two launches, and the launches, not the windows, are most of the time.
    std::string window_ms = "10";
    std::string base_latency;  // empty: the benchmark beside this tool
    std::string new_latency;
    std::string engine;  // "job", "runs"; empty: job where it can run (runner/program_checks.hpp)
    std::vector<std::string> base_env;
    std::vector<std::string> new_env;
    std::vector<int> base_cores;  // empty: the other side's, or the first two usable
    std::vector<int> new_cores;
    std::string csv;
    std::string json;
    std::string markdown;
    std::string threshold = "5%";
    std::string timeout;  // seconds; empty: not given
    std::string resume;   // an interrupted ab's JSON
    bool fail_unclear = false;
};

// How one side's jobs are started.
struct AbSide {
    std::string latency;                   // the benchmark binary
    LaunchWords launch;                    // the variables for the ranks already in its words
    std::vector<std::string> environment;  // NAME=VALUE the launcher's own environment carries to the ranks
    std::vector<std::string> assignments;  // every NAME=VALUE asked for (for the JSON)
    std::vector<int> cores;                // the ranks' CPUs (for the JSON); empty: the launcher's words place them
};

struct AbSettings {
    std::vector<std::int64_t> sizes;
    int repeats = 9;                   // passes over every size before the first look, so its pairs
    int max_repeats = 60;              // the most pairs a size may take (at least `repeats`)
    double time_budget_s = 50.0;       // the looks' bound in time for all the sizes (stats/error_spending.hpp)
    int look_step = 3;                 // pairs between looks
    std::optional<std::int64_t> loop;  // nullopt: chosen per size (--loop auto)
    std::optional<std::int64_t> skip;  // nullopt: by volume and time (runner/calibration.hpp); a count: --skip
    std::chrono::milliseconds window{20};
    std::array<AbSide, 2> sides;  // base_side, new_side (files/ab_record.hpp)
    std::string launcher_version;
    // The engine asked for: "job", "runs", or empty for the one-job engine where it can run; the check of the
    // launcher (runner/program_checks.hpp) settles `one_job`. The one-job engine stands one job of
    // `sizes_program` a side (runner/sweep_job_engine.hpp) for the whole ab.
    std::string engine;
    bool one_job = false;
    std::string sizes_program;  // latency-sizes
    double threshold = 0.05;
    std::string csv_path;
    std::string json_path;
    std::vector<std::string> launcher_given;  // the words after -- (empty: built in), for the resume hint
    std::string markdown_path;                // the table as Markdown; empty: none
    std::uint32_t order_seed = 0;
    std::optional<std::chrono::milliseconds> timeout;  // nullopt: the default limit (runner/run_limit.hpp)
    bool fail_unclear = false;                         // a size left unclear exits with ExitStatus::unclear
    std::vector<AbSizeRecord> earlier;                 // a resumed ab's sizes with their pairs (one per size)
    // A resumed ab: its sides' words are those its pairs were launched with, which the words the launcher's check
    // (runner/program_checks.hpp) builds again must be. A new ab's sides have no words until that check.
    bool resumed = false;
};

// The settings of a new ab from its options (`launcher`: the words after "--"; a side's benchmark not given is the
// one beside this tool), or
// with --resume those its JSON records, its pairs so far and the files beside it. Throws std::invalid_argument
// (InputError for a JSON that is not an ab's, or whose settings fail the command line's checks) with a message for
// the user.
AbSettings ab_settings(const AbOptions &options, const std::vector<std::string> &launcher);

// The confidence of each size's verdict, over all its looks.
inline constexpr double look_confidence = 0.95;

// The stopping rule's bound of the settings: the first look, the pairs between looks, the most pairs, the time.
SpendingBound bound_of(const AbSettings &settings);

// The context of an ab's JSON: the keys every verb writes (files/context), each side's words and MPI library, the
// stopping rule and the options a resume reads back (ab_settings); `started`, when the ab began.
nlohmann::json ab_context(const AbSettings &settings, const SpendingBound &bound,
                          std::chrono::system_clock::time_point started);

// A side's words: the launcher's (`launcher`, the words after --, or the built-in launcher's on the side's cores),
// then its variables.
AbSide make_side(const std::string &latency, const std::vector<std::string> &assignments,
                 const std::vector<std::string> &launcher, LauncherFamily family, const std::vector<int> &cores);

}  // namespace sweep
