// The picture of a sweep's tails (run --tails, drawn by plot --tails): each size's one-way latency of single round
// trips at the 50th, 90th, 99th, 99.9th and 99.99th percentile and the slowest, against 1/(1 - p) on a log axis, one
// line per size, so that a rare slow round trip shows as the line rising at the right.
#pragma once

#include "files/saved_sweep.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// The script for `sweep`'s sizes, `label` (when not empty) first in its subtitle (`sizes` empty: every size with tails,
// or the sizes given, each of which must have them); throws InputError when there are none to draw. The slowest round
// trip is drawn at 1/(1 - p) = the round trips of a run, the rank it stands at.
std::string tails_script(const SavedSweep &sweep, const std::string &label, const std::vector<std::int64_t> &sizes,
                         const std::string &format);

}  // namespace sweep
