// The `ab` verb's body: two variants of the benchmark (base and new: another binary, environment or cores)
// measured in pairs, in the order of runner/schedule.hpp (PairOrder), one loop per size for both sides
// (runner/calibration.hpp). Each size is judged on its pairs (stats/paired.hpp) at the looks planned by
// stats/sequential.hpp: after `repeats` passes over every size, further passes take only the sizes still unclear,
// until each is decided or has `max_repeats` pairs. Every size goes to the reporters (export/) after each of its
// pairs, so the files hold every pair measured; the table prints each size once its verdict is final.
#pragma once

#include "files/ab_record.hpp"
#include "launch/launcher_family.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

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
    int max_repeats = 21;              // the most pairs a size may take (at least `repeats`)
    int look_step = 3;                 // pairs between looks
    std::optional<std::int64_t> loop;  // nullopt: chosen per size (--loop auto)
    std::optional<std::int64_t> skip;  // nullopt: by volume and time (runner/calibration.hpp); a count: --skip
    std::chrono::milliseconds window{20};
    std::array<AbSide, 2> sides;  // base_side, new_side (files/ab_record.hpp)
    std::string launcher_version;
    double threshold = 0.05;
    std::string csv_path;
    std::string json_path;
    std::vector<std::string> launcher_given;  // the words after -- (empty: built in), for the resume hint
    std::string markdown_path;                // the table as Markdown; empty: none
    std::uint32_t order_seed = 0;
    std::optional<std::chrono::milliseconds> timeout;  // nullopt: the default limit (runner/run_limit.hpp)
    bool fail_unclear = false;                         // a size left unclear exits with unclear_exit_status
    std::vector<AbSizeRecord> earlier;                 // a resumed ab's sizes with their pairs (one per size)
};

// Exit statuses of `ab`.
inline constexpr int ab_no_regression = 0;
inline constexpr int ab_regressed = 1;
inline constexpr int ab_bad_input = 2;
inline constexpr int ab_run_failed = 3;

// Runs every pair; returns the exit status (0 no size regressed, 1 a size regressed, 2 a file cannot be written,
// 3 a run failed, 4 a size left unclear under fail_unclear, 130 interrupted).
int run_ab(const AbSettings &settings, std::ostream &out, std::ostream &err);

}  // namespace sweep
