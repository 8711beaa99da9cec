// The `run` verb: every size, --repeats runs each, the loop count chosen per size, results printed and written
// to the files as each size completes.
#pragma once

#include "launch/launcher_family.hpp"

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
    std::optional<std::int64_t> loop;            // nullopt: chosen per size (--loop auto)
    std::int64_t skip = 10;
    std::chrono::milliseconds window{20};        // the timed window --loop auto aims at
    LaunchWords launch;
    std::string launcher_version;                // for the JSON
    std::string latency;                         // the benchmark binary
    std::string label;
    std::string csv_path;                        // empty: no CSV
    std::string json_path;                       // empty: no JSON
    bool keep_going = false;
    bool sequential = false;                     // each size's runs back to back instead of one per pass
    std::uint32_t order_seed = 0;                // shuffles the middle passes (kept in the JSON)
    std::chrono::milliseconds timeout{0};        // per run; zero: none
};

// Runs the sweep; returns the exit status (0 done, 1 a run failed, 130 interrupted).
int run_sweep(const SweepSettings &settings, std::ostream &out, std::ostream &err);

// A round trip measured at one size, in microseconds.
struct MeasuredRoundTrip {
    std::int64_t size = 0;
    double round_trip_us = 0.0;
};

// --loop auto: the round trip expected at `size` (above the sizes known), from the last one or two measured: the
// line through the last two, kept between the last figure and that figure scaled by the ratio of the sizes
// (latency grows at most in proportion to the size). 0 when nothing is known.
double predict_round_trip(const std::vector<MeasuredRoundTrip> &known, std::int64_t size);

// --loop auto: round trips for a timed window of `window`, given the time one round trip is expected to take;
// at least `min_loop`.
std::int64_t loop_for_window(double round_trip_us, std::chrono::milliseconds window, std::int64_t min_loop = 10);

}  // namespace sweep
