// The verdict of a comparison, from a confidence interval of the ratio new/base: one rule for `ab`, `compare` and
// the matrix, so that a word means the same wherever the tool prints it.
//
// A verdict claims only what its interval shows. With the band of no change [1 - t, 1 + t]:
//  - `same`: the interval lies wholly inside the band (the change, if any, is smaller than t);
//  - `REGRESSED`: wholly above 1 + t; `improved`: wholly below 1 - t;
//  - anything else is `unclear`: the interval reaches across an edge of the band (more samples may settle it), or
//    the samples cannot carry an interval at all (too few, or levels on a single sweep).
#pragma once

#include <cstddef>
#include <string>

#include "base/exit_status.hpp"
#include "model/figures.hpp"

namespace sweep {

std::string to_string(Change change);

// The verdict a saved file's word names ("inconclusive", the word of older files, is `unclear`); unknown words are
// `unclear`.
Change change_from(const std::string &word);

// The rule above for the interval [low, high] of the ratio; `threshold` is a fraction: 0.05 is 5%. A degenerate
// interval (low == high) is judged as any other; an interval that is not one (low > high, or not finite) is unclear.
Change judge_ratio(double low, double high, double threshold);

// The reason for judge_ratio's verdict in a few words: "lies inside 0.950 to 1.050", "lies above 1.050", "reaches
// 1.501" (over one edge), "spans 0.606 to 1.501" (over both).
std::string ratio_reason(double low, double high, double threshold);

// How many of each verdict a table holds, and the exit status it gives a verb: `regressed` when something regressed
// (a size, or a slow pair of a matrix), else `unclear` when something was left unclear and the user asked for a
// verdict everywhere (--fail-unclear), else `success`.
struct VerdictCounts {
    std::size_t same = 0;
    std::size_t regressed = 0;
    std::size_t improved = 0;
    std::size_t unclear = 0;

    void add(Change change);
    std::size_t total() const { return same + regressed + improved + unclear; }
    ExitStatus exit_status(bool fail_unclear) const;
};

// "20 same, 3 unclear, 1 REGRESSED, 0 improved": every outcome counted, the ones at zero too.
std::string describe(const VerdictCounts &counts);

// The fewest samples whose median interval (statistics.hpp) reaches `confidence`: 6 for 95%.
std::size_t samples_for(double confidence);

// A coverage or confidence as a person reads it: 0.9375 is "93.8%".
std::string percent(double fraction);

}  // namespace sweep
