// The search of `steps`: a coarse sweep of the range, then each interval where the curve rises more than its course
// explains (stats/steps.hpp) narrowed by bisection to two sizes `resolution` apart (1: neighbours), and the jump
// across them judged. Every comparison is rounds of windows alternated among its sizes (each round in turn
// ascending and descending), which the caller measures in one MPI job; the search asks for one window at a time,
// so it is tested on crafted curves as the verb runs it on the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/steps_record.hpp"
#include "stats/steps.hpp"

namespace sweep {

struct StepSearchSettings {
    std::int64_t from = 0;
    std::int64_t to = std::int64_t{4} << 20;
    std::int64_t resolution = 1;  // the widest gap between the two sizes of a step named
    double threshold = default_step_threshold_us;
    int rounds = 11;        // of the coarse sweep and of each halving (three times as many when it is unclear)
    int final_rounds = 21;  // of the last comparison, whose interval names the step (three times as many when
                            // it is unclear)
    int per_octave = 8;     // sizes of the coarse sweep an octave (stats/steps.hpp search_grid)
};

// One window of `size` bytes, its latency in us; nullopt stops the search (a failed job, an interrupt).
using MeasureWindow = std::function<std::optional<double>(std::int64_t size)>;

// Rounds of the sizes, each round in turn in the order given and reversed, the figures kept in the order given.
// nullopt when a window stopped it.
std::optional<Rounds> measure_rounds(const std::vector<std::int64_t> &sizes, int rounds, const MeasureWindow &measure);

// The whole search: rises, and falls (where the protocol beyond the switch is the faster one) found as rises of
// the latencies negated. `changed` is told the search as it stands after the coarse sweep, after each candidate and at
// its end (complete).
StepSearch search_steps(const StepSearchSettings &settings, const MeasureWindow &measure,
                        const std::function<void(const StepSearch &)> &changed = {});

// The bisection of one candidate, [low, high] of the coarse sweep.
std::optional<FoundStep> narrow_step(const StepSearchSettings &settings, std::int64_t low, std::int64_t high,
                                     const MeasureWindow &measure);

}  // namespace sweep
